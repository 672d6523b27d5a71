#pragma once
// Skin art as data and its rendering at the window's device scale: images with variants at a
// few scales, chosen and resampled per device scale with a two-entry cache; art sheets shared by
// the controls that use the same art; the faceplate source; and the raster widgets that draw
// controls from their art. GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-core/src/widget.hpp"

namespace tessiline::core {

struct ImageVariant {
    float scale = 1.0f;
    std::span<const unsigned char> bytes;  // embedded images: a PNG, or pixel runs
    std::string name;                      // named images (through the AssetCache)
};

struct ImageSpec {
    enum class Kind : uint8_t { Embedded, Named };
    Kind kind = Kind::Embedded;
    std::vector<ImageVariant> variants;
    float width = 0.0f, height = 0.0f;  // logical points
};

struct Art {
    std::string name;
    std::vector<ImageSpec> images;  // their order gives their roles
    float sweep = 270.0f;           // degrees
    float period = 0.0f;            // degrees; 0 unless a rotating knob body
};

// Refuses (RuleError) a device scale that is not finite and positive, before any size is
// computed from it.
void check_device_scale(float scale);

// Decodes a PNG into a premultiplied pixmap; null with the decoder's message on failure.
text::Pixmap decode_png(std::span<const unsigned char> png, std::string* error);
// Resamples with a bicubic (Catmull-Rom) filter, widened when shrinking.
text::Pixmap resample_bicubic(const text::Pixmap& source, int32_t width, int32_t height);

class ScaledImage {
public:
    explicit ScaledImage(const ImageSpec* spec, Rgba8 background = {});

    // Makes sure the variant preferred at the scale can be had (requests a named one).
    void prepare(float scale);
    // The image at a device scale, from the cache or made now.
    text::Pixmap pixmap(float scale);
    // Whether the last pixmap(scale) result for this scale is a stand-in.
    bool is_provisional(float scale) const;
    std::pair<float, float> size() const;

    // The cached device scales, least recently used first.
    std::vector<float> cached_scales() const;
    // How often a variant was decoded, or taken from the process's decoded images (for the
    // cache's tests).
    size_t decode_count() const { return decodes_; }

private:
    struct Entry {
        text::Pixmap pixmap;
        float scale;
        bool provisional;
        uint64_t generation;
    };
    const ImageSpec* spec_;
    Rgba8 background_;
    std::vector<Entry> cache_;
    size_t decodes_ = 0;
};

// The preferred variant at a scale: the smallest scale >= s, else the largest; the first of
// equal scales. Null when there are none.
const ImageVariant* preferred_variant(std::span<const ImageVariant> variants, float scale);

struct ArtSheet {
    const Art* art = nullptr;
    std::vector<ScaledImage> images;
    std::optional<float> prepared_scale;

    // Prepares every image once per new device scale.
    void prepare(float scale);
};

// One sheet per Art record, shared by every control that names it.
class ArtSheetRegistry {
public:
    std::shared_ptr<ArtSheet> lookup(const Art* art);
    size_t size() const { return sheets_.size(); }

private:
    std::vector<std::shared_ptr<ArtSheet>> sheets_;
};

// The compositor's view of the background image.
class FaceplateSource {
public:
    virtual ~FaceplateSource() = default;
    virtual std::pair<float, float> size() const = 0;
    virtual text::Pixmap pixmap(float scale) = 0;

    // The product's background image, with (32, 32, 36) where no variant is available.
    static std::unique_ptr<FaceplateSource> create(const ImageSpec* background);
};

// The widget for a control: a raster widget drawing its art, or the built-in vector one.
std::unique_ptr<Widget> make_widget(const ControlSpec& control, ArtSheetRegistry& registry);

}  // namespace tessiline::core
