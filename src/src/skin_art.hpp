#pragma once
// The product's skin: every image the faceplate needs, as names and logical sizes. The art
// generator draws them at each scale and the module embeds the PNGs it writes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace polymobbet {

inline constexpr std::array<float, 3> SKIN_SCALES = {1.0f, 1.5f, 2.0f};

// One art record: image_count images of width x height points, except that the last image of
// a fader or selector art is its cap, of cap_width x cap_height.
struct SkinArt {
    std::string_view name;
    uint16_t image_count;
    float width, height;
    float cap_width, cap_height;  // 0: no cap
    float sweep;                  // degrees
    float period;                 // degrees; 0 unless a rotating knob body
};

inline constexpr float KNOB_PERIOD = 360.0f / 7.0f;

inline constexpr std::array<SkinArt, 11> SKIN_ARTS = {{
    {"knob", 52, 29, 29, 0, 0, 290, KNOB_PERIOD},
    {"fader_85", 3, 16, 84.81f, 16, 9.6f, 270, 0},
    {"selector_85", 2, 16, 84.81f, 16, 9.6f, 270, 0},
    {"selector_125", 2, 16, 124.52f, 16, 9.6f, 270, 0},
    {"toggle", 2, 17, 35, 0, 0, 270, 0},
    {"toggle_3way", 3, 17, 35, 0, 0, 270, 0},
    {"button", 2, 13, 13, 0, 0, 270, 0},
    {"mod_matrix", 2, 60, 22, 0, 0, 270, 0},
    {"tab_chorus", 4, 82, 14, 0, 0, 270, 0},
    {"tab_delay", 4, 82, 14, 0, 0, 270, 0},
    {"tab_reverb", 4, 82, 14, 0, 0, 270, 0},
}};

// The background and the three pages of the effects group, each the faceplate's size.
inline constexpr std::string_view FACEPLATE_IMAGE = "faceplate";
inline constexpr std::array<std::string_view, 3> FX_PAGE_IMAGES = {"page_chorus", "page_delay",
                                                                   "page_reverb"};

// Logical size of image i of an art.
struct SkinSize {
    float width, height;
};
SkinSize skin_image_size(const SkinArt& art, uint16_t image);

// Pixel size at a scale: logical size x scale, rounded halves away from zero.
int32_t skin_pixels(float logical, float scale);

// "knob_07@1.5x.png", "faceplate@2x.png".
std::string skin_file_name(std::string_view art, int image, float scale);
std::string skin_file_name(std::string_view image, float scale);

// 84 image specs, three scales each.
inline constexpr size_t SKIN_IMAGE_SPEC_COUNT = [] {
    size_t n = 1 + FX_PAGE_IMAGES.size();
    for (const SkinArt& a : SKIN_ARTS) n += a.image_count;
    return n;
}();

}  // namespace polymobbet
