/*
 * Computes logical image sizes, pixel sizes and PNG file names for the skin's art records, as the
 * skin loader looks them up.
 */
#include "src/src/skin_art.hpp"

#include <cmath>

#include "tessiline-base/src/number_text.hpp"

namespace polymobbet {

SkinSize skin_image_size(const SkinArt& art, uint16_t image) {
    // Only the last image of an art with a cap takes the cap size: fader_85 has 3 images, so image
    // 2 is 16 x 9.6.
    if (art.cap_width > 0 && image + 1 == art.image_count) return {art.cap_width, art.cap_height};
    return {art.width, art.height};
}

int32_t skin_pixels(float logical, float scale) {
    return static_cast<int32_t>(std::round(logical * scale));
}

std::string skin_file_name(std::string_view art, int image, float scale) {
    std::string name(art);
    // Indices under 10 get a leading zero: image 7 gives knob_07.
    name += image < 10 ? "_0" : "_";
    name += std::to_string(image);
    return name + "@" + tessiline::base::shortest_text(scale) + "x.png";
}

std::string skin_file_name(std::string_view image, float scale) {
    return std::string(image) + "@" + tessiline::base::shortest_text(scale) + "x.png";
}

}  // namespace polymobbet
