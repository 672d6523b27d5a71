/*
 * Tests how ScaledImage picks a variant of an ImageSpec for a scale and resamples it to the spec's
 * size times that scale. It also checks that only the two most recent scales are cached and that
 * decodes of embedded bytes are shared across the process. While a variant is missing, the image
 * falls back to a background colour or another asset, and bad bytes or scales are reported as
 * RuleError. KnobImages supplies three solid variants whose colours reveal which one was used.
 * ArtSheetRegistry is checked for handing out one shared sheet per Art.
 */
#include "tessiline-core/src/raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/assets.hpp"
#include "tessiline-core/tests/test_images.hpp"

namespace tessiline::core {
namespace {

using testing::embedded_spec;
using testing::solid_png;

// The knob's three variants, each its own colour so the chosen one shows.
struct KnobImages {
    // Each variant's size is 29 times its scale, rounded, so 43.5 becomes 44.
    std::vector<unsigned char> at1 = solid_png(29, 29, {255, 0, 0, 255});
    std::vector<unsigned char> at15 = solid_png(44, 44, {0, 255, 0, 255});
    std::vector<unsigned char> at2 = solid_png(58, 58, {0, 0, 255, 255});
    ImageSpec spec = embedded_spec(29, 29, {{1.0f, &at1}, {1.5f, &at15}, {2.0f, &at2}});
};

TEST(Raster, PreferredVariantIsTheSmallestAtOrAboveTheScale) {
    const KnobImages k;
    struct Case {
        float scale, chosen;
    };
    // The smallest scale at or above the target wins, so 1.25 takes 1.5. Above every variant, the
    // largest, 2.0, is used. Equal scales keep the first listed, and an empty list gives nullptr.
    const Case cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f},  {1.25f, 1.5f},
                          {1.5f, 1.5f}, {1.75f, 2.0f}, {2.5f, 2.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(preferred_variant(k.spec.variants, c.scale)->scale, c.chosen) << c.scale;
    const std::vector<ImageVariant> ties = {
        {2.0f, {}, "first"}, {2.0f, {}, "second"}, {1.0f, {}, "small"}};
    EXPECT_EQ(preferred_variant(ties, 1.5f)->name, "first");
    EXPECT_EQ(preferred_variant({}, 1.0f), nullptr);
}

TEST(Raster, PixmapsComeFromThePreferredVariantAtTheTargetSize) {
    KnobImages k;
    struct Case {
        float scale;
        int32_t size;
        Rgba8 colour;
    };
    // The target size is 29 times the scale, rounded to nearest: 36.25 gives 36, 72.5 gives 73,
    // and 21.75 gives 22. At 2.5 no variant is large enough, so the 2.0 image is enlarged.
    const Case cases[] = {{1.25f, 36, {0, 255, 0, 255}},
                          {2.5f, 73, {0, 0, 255, 255}},
                          {1.5f, 44, {0, 255, 0, 255}},
                          {0.75f, 22, {255, 0, 0, 255}}};
    for (const Case& c : cases) {
        ScaledImage image(&k.spec);
        const Pixmap p = image.pixmap(c.scale);
        EXPECT_EQ(p.width(), c.size) << c.scale;
        EXPECT_EQ(p.height(), c.size) << c.scale;
        // A solid image stays solid through the resampling, edges included.
        for (auto [x, y] : {std::pair{0, 0}, {c.size / 2, c.size / 2}, {c.size - 1, c.size - 1}})
            EXPECT_EQ(p.pixel(x, y), c.colour) << c.scale << " at " << x << "," << y;
        // Here a decoded embedded variant is never provisional.
        EXPECT_FALSE(image.is_provisional(c.scale));
    }
}

TEST(Raster, CacheKeepsTheTwoMostRecentScales) {
    KnobImages k;
    ScaledImage image(&k.spec);
    const Pixmap first = image.pixmap(1.0f);
    image.pixmap(1.5f);
    EXPECT_EQ(image.pixmap(1.0f).surface(), first.surface());  // no new decode
    EXPECT_EQ(image.decode_count(), 2u);
    // Scales are listed least recently used first; touching 1.0 after 1.5 moved it to the end.
    EXPECT_EQ(image.cached_scales(), (std::vector<float>{1.5f, 1.0f}));
    image.pixmap(2.0f);  // drops 1.5, the least recently used
    EXPECT_EQ(image.cached_scales(), (std::vector<float>{1.0f, 2.0f}));
    image.pixmap(1.5f);
    image.pixmap(1.0f);  // was dropped by 1.5: decoded again
    // Five decodes: 1.0, 1.5 and 2.0, then 1.5 and 1.0 again, each after it had been evicted.
    EXPECT_EQ(image.decode_count(), 5u);
}

// A second editor, another instance or a zoom back to a scale finds the images decoded already:
// the same pixels, even from another copy of the same bytes.
TEST(Raster, EmbeddedImagesAreDecodedOncePerProcess) {
    KnobImages k;
    const std::vector<unsigned char> copy = k.at15;
    const ImageSpec twin = embedded_spec(29, 29, {{1.5f, &copy}});
    const Pixmap first = ScaledImage(&k.spec).pixmap(1.5f);
    EXPECT_EQ(ScaledImage(&k.spec).pixmap(1.5f).surface(), first.surface());
    EXPECT_EQ(ScaledImage(&twin).pixmap(1.5f).surface(), first.surface());
    EXPECT_NE(ScaledImage(&k.spec).pixmap(2.0f).surface(), first.surface());
    // forget_decoded_images empties the process-wide store, so the next request decodes afresh
    // into a new surface.
    forget_decoded_images();
    EXPECT_NE(ScaledImage(&k.spec).pixmap(1.5f).surface(), first.surface());
}

TEST(Raster, MissingVariantsGiveTheBackgroundColour) {
    const ImageSpec none{ImageSpec::Kind::Embedded, {}, 842, 448};
    ScaledImage faceplate(&none, {32, 32, 36, 255});
    const Pixmap p = faceplate.pixmap(1.5f);
    // 842 x 448 at 1.5 is 1263 x 672. With no variant at all, the image is filled with the
    // background colour and stays provisional.
    EXPECT_EQ(p.width(), 1263);
    EXPECT_EQ(p.height(), 672);
    EXPECT_EQ(p.pixel(600, 300), (Rgba8{32, 32, 36, 255}));
    EXPECT_TRUE(faceplate.is_provisional(1.5f));
    // Without a background colour the fill is transparent black.
    ScaledImage art(&none);
    EXPECT_EQ(art.pixmap(1.0f).pixel(0, 0), (Rgba8{0, 0, 0, 0}));
    const ImageSpec tiny{ImageSpec::Kind::Embedded, {}, 0.1f, 0.0f};
    EXPECT_EQ(ScaledImage(&tiny).pixmap(1.0f).width(), 1);  // never below 1 x 1
}

TEST(Raster, NamedImagesStayProvisionalUntilTheirAssetArrives) {
    // The default AssetCache receives the names that prepare asks for and the pixmaps that provide
    // delivers.
    AssetCache& assets = AssetCache::thread_default();
    ImageSpec spec{ImageSpec::Kind::Named, {{1.0f, {}, "lamp@1"}, {2.0f, {}, "lamp@2"}}, 10, 10};
    ScaledImage image(&spec, {1, 2, 3, 255});
    // Preparing 2.0 queues lamp@2, the name preferred for that scale. Later pixmap calls must not
    // queue it a second time.
    image.prepare(2.0f);
    EXPECT_EQ(std::count(assets.queue().begin(), assets.queue().end(), "lamp@2"), 1);
    const Pixmap placeholder = image.pixmap(2.0f);
    EXPECT_TRUE(image.is_provisional(2.0f));
    EXPECT_EQ(placeholder.pixel(3, 3), (Rgba8{1, 2, 3, 255}));
    EXPECT_EQ(image.pixmap(2.0f).surface(), placeholder.surface());  // same generation: kept
    EXPECT_EQ(std::count(assets.queue().begin(), assets.queue().end(), "lamp@2"), 1);  // asked once

    Pixmap lamp(20, 20);
    lamp.fill({9, 9, 9, 255});
    // Once lamp@2 is provided, the next pixmap at 2.0 replaces the placeholder with the resampled
    // asset.
    assets.provide("lamp@2", lamp);
    const Pixmap real = image.pixmap(2.0f);
    EXPECT_FALSE(image.is_provisional(2.0f));
    EXPECT_EQ(real.pixel(3, 3), (Rgba8{9, 9, 9, 255}));
    // At 1.0 the preferred name is missing, but the 2.0 asset stands in, provisionally.
    EXPECT_EQ(image.pixmap(1.0f).pixel(3, 3), (Rgba8{9, 9, 9, 255}));
    EXPECT_TRUE(image.is_provisional(1.0f));
}

TEST(Raster, BadInputIsARuleError) {
    const std::vector<unsigned char> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    std::vector<unsigned char> cut = solid_png(8, 8, {1, 2, 3, 255});
    cut.resize(cut.size() / 2);
    // std::as_const makes both elements const pointers, so the initializer list has a single type.
    for (const std::vector<unsigned char>* bytes : {&junk, &std::as_const(cut)}) {
        const ImageSpec spec = embedded_spec(8, 8, {{1.5f, bytes}});
        ScaledImage image(&spec);
        try {
            image.pixmap(1.0f);
            ADD_FAILURE() << "decoded a broken PNG";
        } catch (const base::RuleError& e) {
            // rfind from position 0 checks that the message starts with the prefix. The scale
            // named is 1.5, the only variant, which is the one chosen for a request at 1.0.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "faceplate PNG for scale 1.5 (embedded) is corrupt: ", 0),
                      0u)
                << e.what();
        }
    }
    KnobImages k;
    ScaledImage image(&k.spec);
    // Zero, negative, NaN and infinite scales are refused by both calls, and none of them leaves a
    // scale in the cache.
    for (float bad : {0.0f, -1.0f, NAN, std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(image.pixmap(bad), base::RuleError) << bad;
        EXPECT_THROW(image.prepare(bad), base::RuleError) << bad;
    }
    EXPECT_TRUE(image.cached_scales().empty());
}

TEST(Raster, ControlsWithTheSameArtShareOneSheet) {
    KnobImages k;
    Art knob{"knob", {k.spec, k.spec}, 290, 360.0f / 7};
    Art other{"other", {k.spec}, 270, 0};
    ArtSheetRegistry registry;
    // Looking up the same Art pointer returns the same sheet, and another Art gets its own. The
    // sheet holds one image per spec of its Art.
    const auto a = registry.lookup(&knob);
    EXPECT_EQ(registry.lookup(&knob), a);
    EXPECT_NE(registry.lookup(&other), a);
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(a->images.size(), 2u);
    // A sheet starts unprepared, and prepare records the scale it was readied for.
    EXPECT_FALSE(a->prepared_scale);
    a->prepare(1.5f);
    EXPECT_EQ(a->prepared_scale, 1.5f);
}

}  // namespace
}  // namespace tessiline::core
