/*
 * Builds the product's skin once, on first use: art records and image specs whose variants point
 * at the embedded pixel-run files, the faceplate and effect page images, and the Layout of
 * controls with its single effects page group. Each public getter reads that one static record, so
 * the Art and ImageSpec pointers the layout holds stay valid as long as it lives.
 */
#include "src/src/skin.hpp"

#include <memory>
#include <vector>

#include "src/src/faceplate_layout.hpp"
#include "src/src/plugin_definition.hpp"
#include "src/src/skin_art.hpp"
#include "tessiline-base/src/rule_error.hpp"

#ifndef POLYMOBBET_BUILD_STAMP
// The fallback when the build passes no stamp, so badge_text still has one.
#define POLYMOBBET_BUILD_STAMP "unknown 00:00"
#endif

namespace polymobbet {

// Written by the build (tools/artgen, then tools/embed).
extern const EmbeddedFile SKIN_FILES[];
extern const std::size_t SKIN_FILES_COUNT;

using tessiline::base::RuleError;
using tessiline::core::Art;
using tessiline::core::ControlSpec;
using tessiline::core::ImageSpec;
using tessiline::core::ImageVariant;
using tessiline::core::Layout;

std::span<const EmbeddedFile> embedded_skin_files() { return {SKIN_FILES, SKIN_FILES_COUNT}; }

std::string skin_runs_name(std::string_view png_name) {
    std::string name(png_name);
    if (name.ends_with(".png")) name.resize(name.size() - 4);
    return name + ".runs";
}

namespace {

// Linear search over the embedded files by packed name; a missing image throws RuleError naming
// the PNG, which stops make_skin.
std::span<const unsigned char> file_bytes(const std::string& name) {
    const std::string packed = skin_runs_name(name);
    for (const EmbeddedFile& f : embedded_skin_files())
        if (f.first == packed) return f.second;
    throw RuleError("the skin has no image " + name);
}

template <typename NameAt>
ImageSpec embedded_image(float width, float height, NameAt name_at) {
    ImageSpec spec;
    spec.kind = ImageSpec::Kind::Embedded;
    spec.width = width;
    spec.height = height;
    // One variant per scale in SKIN_SCALES, each read from the file that name_at gives for that
    // scale.
    for (float scale : SKIN_SCALES)
        spec.variants.push_back(ImageVariant{scale, file_bytes(name_at(scale)), {}});
    return spec;
}

struct Skin {
    std::vector<Art> arts;
    ImageSpec faceplate;
    std::vector<ImageSpec> pages;
    Layout layout;
};

std::unique_ptr<Skin> make_skin() {
    auto skin = std::make_unique<Skin>();
    for (const SkinArt& row : SKIN_ARTS) {
        Art art;
        art.name = std::string(row.name);
        art.sweep = row.sweep;
        art.period = row.period;
        // The cap, when the art has one, is the last image and takes its own size from
        // skin_image_size.
        for (uint16_t i = 0; i < row.image_count; ++i) {
            const SkinSize size = skin_image_size(row, i);
            art.images.push_back(embedded_image(
                size.width, size.height, [&](float s) { return skin_file_name(row.name, i, s); }));
        }
        skin->arts.push_back(std::move(art));
    }
    const auto full = [](std::string_view name) {
        return embedded_image(FACEPLATE_WIDTH, FACEPLATE_HEIGHT,
                              [&](float s) { return skin_file_name(name, s); });
    };
    skin->faceplate = full(FACEPLATE_IMAGE);
    for (std::string_view page : FX_PAGE_IMAGES) skin->pages.push_back(full(page));

    Layout& layout = skin->layout;
    layout.width = FACEPLATE_WIDTH;
    layout.height = FACEPLATE_HEIGHT;
    tessiline::core::PageGroup fx{std::string(FX_GROUP_NAME), {}, FX_GROUP_RECT};
    // The group holds pointers into skin->pages, which stay valid because pages is complete and is
    // not changed after this.
    for (const ImageSpec& page : skin->pages) fx.pages.push_back(&page);
    layout.page_groups.push_back(std::move(fx));
    for (size_t i = 0; i < FACEPLATE_CONTROLS.size(); ++i) {
        const FaceplateControl& row = FACEPLATE_CONTROLS[i];
        ControlSpec c;
        c.rect = row.rect;
        c.name = std::string(row.name);
        c.kind = row.kind;
        // A control's id is its row index in FACEPLATE_CONTROLS, so ids such as SCOPE name rows by
        // position.
        c.id = static_cast<tessiline::core::ControlId>(i);
        if (!row.art.empty()) {
            // The pointer points into skin->arts, already complete; with duplicate names the last
            // match wins.
            for (const Art& art : skin->arts)
                if (art.name == row.art) c.art = &art;
            if (c.art == nullptr)
                throw RuleError("control " + c.name + " names no skin art " + std::string(row.art));
        }
        if (row.tab >= 0) {
            c.group_index = static_cast<uint16_t>(row.tab);
            c.group_name = std::string(FX_GROUP_NAME);
        }
        // The condition always names group 0, the only page group pushed above.
        if (row.page >= 0)
            c.page = tessiline::core::PageCondition{0, static_cast<uint16_t>(row.page)};
        layout.controls.push_back(std::move(c));
    }
    return skin;
}

const Skin& skin() {
    // Built on the first call; every later call returns the same record.
    static const std::unique_ptr<Skin> s = make_skin();
    return *s;
}

}  // namespace

// Gives null for an unknown name, whereas a faceplate row naming an unknown art throws while the
// skin is built.
const Art* skin_art(std::string_view name) {
    for (const Art& art : skin().arts)
        if (art.name == name) return &art;
    return nullptr;
}

const ImageSpec& faceplate_image() { return skin().faceplate; }

const Layout& product_layout() { return skin().layout; }

std::string badge_text() {
    return std::string("v") + PLUGIN_VERSION + " " + POLYMOBBET_BUILD_STAMP;
}

}  // namespace polymobbet
