/*
 * Tests the embedded skin art. Every image spec is checked at every scale: each is embedded as a
 * pixel-runs blob whose header size matches the generated PNG and whose decoded pixels equal the
 * PNG's. The tests also check that the art records and layout match the faceplate table, and that
 * knob and toggle frames point where the widgets assume. Rendering an OffscreenEditor must cover
 * the frame opaquely and redraw only a damaged rectangle. Helpers read the generated PNGs from
 * POLYMOBBET_SKIN_DIR, look up embedded blobs by their packed name, and parse or decode them.
 */
#include "src/src/skin.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/faceplate_layout.hpp"
#include "src/src/offscreen_editor.hpp"
#include "src/src/param_table.hpp"
#include "src/src/skin_art.hpp"
#include "tessiline-core/src/pixel_runs.hpp"
#include "tessiline-core/src/raster.hpp"

namespace polymobbet {
namespace {

using tessiline::core::ControlKind;
using tessiline::core::DeviceRect;
using tessiline::text::Pixmap;
using tessiline::text::Rgba8;

// Reads a big-endian 32-bit value, the byte order PNG uses. Callers first check that the data is
// long enough.
uint32_t be32(std::span<const unsigned char> d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file records a failure and yields an empty vector rather than stopping the test.
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PNG the art generator drew.
std::vector<unsigned char> drawn_png(const std::string& name) {
    return read_file(std::filesystem::path(POLYMOBBET_SKIN_DIR) / name);
}

struct ImageHeader {
    uint32_t width, height;
};

// The embedded image of a drawn PNG, by the PNG's name.
std::span<const unsigned char> file(const std::string& name) {
    // Embedded files are keyed by the packed name derived from the PNG name, not by the PNG name
    // itself.
    const std::string packed = skin_runs_name(name);
    for (const EmbeddedFile& f : embedded_skin_files())
        if (f.first == packed) return f.second;
    // Fails the test but returns an empty span, so the caller carries on and its own checks fail
    // too.
    ADD_FAILURE() << "no " << packed;
    return {};
}

ImageHeader header(std::span<const unsigned char> runs) {
    // Unlike PNG, the runs header stores width at offset 4 and height at offset 8, little-endian.
    EXPECT_TRUE(tessiline::core::is_pixel_runs(runs));
    const auto le32 = [&](size_t at) {
        return uint32_t{runs[at]} | uint32_t{runs[at + 1]} << 8 | uint32_t{runs[at + 2]} << 16 |
               uint32_t{runs[at + 3]} << 24;
    };
    return {le32(4), le32(8)};
}

Pixmap image(const std::string& name) {
    std::string error;
    // On failure, `error` receives the decoder's message, which is printed with the name.
    const Pixmap p = tessiline::core::decode_pixel_runs(file(name), &error);
    EXPECT_TRUE(p) << name << ": " << error;
    return p;
}

TEST(Skin, EmbedsEveryImageSpecAtEveryScale) {
    // The 84 specs times three scales give 252 files. 252 distinct names means no two files share
    // a name.
    EXPECT_EQ(SKIN_IMAGE_SPEC_COUNT, 84u);
    EXPECT_EQ(embedded_skin_files().size(), 252u);
    std::set<std::string_view> names;
    for (const EmbeddedFile& f : embedded_skin_files()) names.insert(f.first);
    EXPECT_EQ(names.size(), 252u);

    struct Expected {
        std::string name;
        int32_t w, h;
    };
    std::vector<Expected> expected;
    // For each scale, every art image at its own size, plus the faceplate and three effect pages
    // at 842×448, all scaled by skin_pixels.
    for (float s : SKIN_SCALES) {
        for (const SkinArt& art : SKIN_ARTS)
            for (uint16_t i = 0; i < art.image_count; ++i) {
                const SkinSize size = skin_image_size(art, i);
                expected.push_back({skin_file_name(art.name, i, s), skin_pixels(size.width, s),
                                    skin_pixels(size.height, s)});
            }
        for (std::string_view page :
             {FACEPLATE_IMAGE, FX_PAGE_IMAGES[0], FX_PAGE_IMAGES[1], FX_PAGE_IMAGES[2]})
            expected.push_back({skin_file_name(page, s), skin_pixels(842, s), skin_pixels(448, s)});
    }
    ASSERT_EQ(expected.size(), 252u);
    for (const Expected& e : expected) {
        const ImageHeader h = header(file(e.name));
        EXPECT_EQ(h.width, static_cast<uint32_t>(e.w)) << e.name;
        EXPECT_EQ(h.height, static_cast<uint32_t>(e.h)) << e.name;
        const std::vector<unsigned char> png = drawn_png(e.name);
        // 33 bytes is the 8-byte signature plus the IHDR chunk: length, type, 13 data bytes and
        // the CRC. Width sits at 16, height at 20, bit depth at 24 and colour type at 25.
        ASSERT_GE(png.size(), 33u) << e.name;
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(be32(png, 16), static_cast<uint32_t>(e.w)) << e.name;
        EXPECT_EQ(be32(png, 20), static_cast<uint32_t>(e.h)) << e.name;
        // Eight bits per channel.
        EXPECT_EQ(png[24], 8) << e.name;
        EXPECT_EQ(png[25], 6) << e.name;  // RGBA
    }
    // Sizes the Parts spell out.
    const auto size_of = [](const std::string& n) {
        const ImageHeader h = header(file(n));
        return std::pair{h.width, h.height};
    };
    // Example: the faceplate at 1.5x is 842 × 1.5 = 1263 by 448 × 1.5 = 672.
    EXPECT_EQ(size_of("knob_00@1.5x.png"), (std::pair{44u, 44u}));
    EXPECT_EQ(size_of("faceplate@1.5x.png"), (std::pair{1263u, 672u}));
    EXPECT_EQ(size_of("page_reverb@2x.png"), (std::pair{1684u, 896u}));
    EXPECT_EQ(size_of("fader_85_02@2x.png"), (std::pair{32u, 19u}));
}

// The art is embedded as pixel runs so that it needs no inflating; the editor shows exactly the
// pixels the PNGs decode to.
TEST(Skin, EveryEmbeddedImageHasThePixelsOfItsPng) {
    // One path per line; only the file name is used, to find both the PNG and the embedded blob.
    std::ifstream list(std::filesystem::path(POLYMOBBET_SKIN_DIR) / "files.txt");
    size_t compared = 0;
    for (std::string path; std::getline(list, path);) {
        const std::string name = std::filesystem::path(path).filename().string();
        std::string error;
        const Pixmap want = tessiline::core::decode_png(drawn_png(name), &error);
        ASSERT_TRUE(want) << name << ": " << error;
        const Pixmap got = image(name);
        ASSERT_TRUE(got);
        ASSERT_EQ(got.width(), want.width()) << name;
        ASSERT_EQ(got.height(), want.height()) << name;
        // Both pixmaps are flushed before their raw rows are read.
        want.flush();
        got.flush();
        for (int32_t y = 0; y < want.height(); ++y)
            ASSERT_EQ(std::memcmp(got.row(y), want.row(y), static_cast<size_t>(want.width()) * 4),
                      0)
                << name << " row " << y;
        ++compared;
    }
    // Guards against a short or empty list passing vacuously.
    EXPECT_EQ(compared, 252u);
}

TEST(Skin, ArtRecordsAndTheLayoutMatchTheFaceplateTable) {
    struct Count {
        const char* art;
        size_t images;
        float sweep, period;
    };
    // Only the knob has a nonzero period; the other art has a 270 sweep and no period.
    for (const Count& c : {Count{"knob", 52, 290, 360.0f / 7},
                           {"fader_85", 3, 270, 0},
                           {"selector_85", 2, 270, 0},
                           {"selector_125", 2, 270, 0},
                           {"toggle", 2, 270, 0},
                           {"toggle_3way", 3, 270, 0},
                           {"button", 2, 270, 0},
                           {"mod_matrix", 2, 270, 0},
                           {"tab_chorus", 4, 270, 0},
                           {"tab_delay", 4, 270, 0},
                           {"tab_reverb", 4, 270, 0}}) {
        const tessiline::core::Art* art = skin_art(c.art);
        ASSERT_NE(art, nullptr) << c.art;
        EXPECT_EQ(art->images.size(), c.images) << c.art;
        EXPECT_FLOAT_EQ(art->sweep, c.sweep);
        EXPECT_FLOAT_EQ(art->period, c.period);
        // Three variants per image, one for each scale.
        for (const auto& image : art->images) EXPECT_EQ(image.variants.size(), 3u);
    }
    const tessiline::core::Layout& layout = product_layout();
    ASSERT_EQ(layout.controls.size(), 73u);
    EXPECT_EQ(layout.page_groups.size(), 1u);
    EXPECT_EQ(layout.page_groups[0].pages.size(), 3u);
    for (size_t i = 0; i < layout.controls.size(); ++i) EXPECT_EQ(layout.controls[i].id, i);
    std::vector<uint16_t> tabs;
    // The page group's controls are the three tab buttons.
    for (const auto* c : layout.page_group_controls(0)) tabs.push_back(c->id);
    EXPECT_EQ(tabs, (std::vector<uint16_t>{45, 46, 47}));
    EXPECT_EQ(layout.controls[58].name, "delay_time");
    EXPECT_EQ(layout.controls[58].art, skin_art("knob"));
    EXPECT_EQ(layout.controls[34].art, skin_art("mod_matrix"));
    EXPECT_EQ(layout.controls[35].art, nullptr);
}

// Where the opaque part of an image lies, relative to its centre (positive: below, right).
std::pair<double, double> alpha_centroid(const std::string& name) {
    const Pixmap p = image(name);
    double sx = 0, sy = 0, sum = 0;
    for (int32_t y = 0; y < p.height(); ++y)
        for (int32_t x = 0; x < p.width(); ++x) {
            const double a = p.pixel(x, y).a;
            // Offsets are measured from pixel centres and weighted by alpha. Example: in a 2-wide
            // image, column 0 sits at 0.5 − 1 = −0.5.
            sx += a * (x + 0.5 - p.width() / 2.0);
            sy += a * (y + 0.5 - p.height() / 2.0);
            sum += a;
        }
    return {sx / sum, sy / sum};
}

TEST(Skin, FramesMeanWhatTheWidgetsTakeThemFor) {
    // The knob pointer points up; toggles are down at 0 and up at 1; the 3-way in between.
    EXPECT_LT(alpha_centroid("knob_00@2x.png").second, -3.0);
    EXPECT_NEAR(alpha_centroid("knob_00@2x.png").first, 0.0, 0.5);
    EXPECT_GT(alpha_centroid("toggle_00@2x.png").second, 1.0);
    EXPECT_LT(alpha_centroid("toggle_01@2x.png").second, -1.0);
    EXPECT_GT(alpha_centroid("toggle_3way_00@2x.png").second, 1.0);
    EXPECT_NEAR(alpha_centroid("toggle_3way_01@2x.png").second, 0.0, 1.0);
    EXPECT_LT(alpha_centroid("toggle_3way_02@2x.png").second, -1.0);
    // Body frames cover one period seamlessly: the step from the last frame to the first is
    // one frame's turn, like any other step, and far from half a period's.
    const auto distance = [](int a, int b) {
        // Compares the green channel only, summing absolute differences over the whole image.
        const Pixmap pa = image(skin_file_name("knob", a, 2.0f));
        const Pixmap pb = image(skin_file_name("knob", b, 2.0f));
        double sum = 0;
        for (int32_t y = 0; y < pa.height(); ++y)
            for (int32_t x = 0; x < pa.width(); ++x)
                sum += std::abs(pa.pixel(x, y).g - pb.pixel(x, y).g);
        return sum;
    };
    // 51 to 1 is the wrap step, and 1 to 26 is 25 steps apart, about half the body frames.
    const double step = distance(1, 2), wrap = distance(51, 1), half = distance(1, 26);
    EXPECT_GT(step, 0.0);
    EXPECT_LT(wrap, 1.5 * step);
    EXPECT_GT(half, 3 * step);
}

TEST(Skin, OneKnobsDamageWritesOnlyItsRectangle) {
    OffscreenEditor editor;
    editor.set_scale(2.0f);
    editor.render();
    // Cloned so the old frame survives the next render into the same pixmap.
    const Pixmap full = editor.frame().clone();
    const Rgba8 sentinel{1, 2, 3, 4};
    // The sentinel marks every pixel the next render leaves untouched.
    editor.frame().fill(sentinel);
    const auto& reso = param_table()[curves::RESO];
    // The value changes in the model without editor input, as a host edit would.
    editor.state().model().load_value(curves::RESO, reso.from_normalized(0.9f));  // as the host
    const std::vector<DeviceRect> written = editor.render();
    ASSERT_EQ(written.size(), 1u);
    const DeviceRect r = written[0];
    // One rectangle of 58×58 device pixels at scale 2.
    EXPECT_EQ(r, (DeviceRect{650, 408, 58, 58}));
    // A fresh whole render of the new state, to compare inside the rectangle.
    OffscreenEditor fresh;
    fresh.set_scale(2.0f);
    fresh.state().model().load_value(curves::RESO, reso.from_normalized(0.9f));
    fresh.render();
    int moved = 0;  // pixels the turned pointer changed
    for (int32_t y = 0; y < full.height(); ++y)
        for (int32_t x = 0; x < full.width(); ++x) {
            const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            // Outside the rectangle the sentinel must survive; inside, the pixels must match a
            // fresh full render of the new state.
            ASSERT_EQ(editor.frame().pixel(x, y), inside ? fresh.frame().pixel(x, y) : sentinel)
                << x << "," << y;
            // Counts changed pixels, showing that the rectangle really holds the turned knob and
            // not stale art.
            moved += inside && !(full.pixel(x, y) == fresh.frame().pixel(x, y));
        }
    EXPECT_GT(moved, 50);
}

// Resampled images keep solid edges: the whole frame is opaque at every zoom step.
TEST(Skin, TheFaceplateIsOpaqueAtEveryZoomStep) {
    for (float zoom : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
        OffscreenEditor editor;
        editor.set_scale(zoom);
        const std::vector<DeviceRect> written = editor.render();
        const Pixmap& f = editor.frame();
        // A first render writes the whole frame as a single rectangle.
        EXPECT_EQ(written, (std::vector<DeviceRect>{{0, 0, f.width(), f.height()}}));
        int holes = 0;
        for (int32_t y = 0; y < f.height(); ++y)
            for (int32_t x = 0; x < f.width(); ++x) holes += f.pixel(x, y).a != 255;
        EXPECT_EQ(holes, 0) << zoom;
    }
}

// Kept in the build folder to look at.
TEST(Skin, WritesTheFaceplateAtZoom1And2) {
    for (float zoom : {1.0f, 2.0f}) {
        OffscreenEditor editor;
        editor.set_scale(zoom);
        ASSERT_EQ(editor.render().size(), 1u);
        // Named from the integer zoom and written relative to the working directory.
        const std::string name = "faceplate_zoom" + std::to_string(static_cast<int>(zoom)) + ".png";
        ASSERT_EQ(cairo_surface_write_to_png(editor.frame().surface(), name.c_str()),
                  CAIRO_STATUS_SUCCESS);
        // The frame is 842 × zoom device pixels wide.
        EXPECT_EQ(editor.frame().width(), static_cast<int32_t>(842 * zoom));
        EXPECT_EQ(editor.frame().pixel(0, 0).a, 255);  // opaque everywhere
    }
}

}  // namespace
}  // namespace polymobbet
