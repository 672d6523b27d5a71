#pragma once
// The product's skin and faceplate as the editor core sees them: the embedded images as image
// specs and art records, the Layout of the 73 controls with its page group, and the version
// badge. Main (GUI) thread; the records are made once.
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-core/src/raster.hpp"

namespace polymobbet {

using EmbeddedFile = std::pair<std::string_view, std::span<const unsigned char>>;

// The images the art generator drew, as pixel runs, by file name ("knob_00@2x.runs").
std::span<const EmbeddedFile> embedded_skin_files();
// The embedded file of a PNG the art generator drew ("knob_00@2x.png" is "knob_00@2x.runs").
std::string skin_runs_name(std::string_view png_name);

// The art record of that name (null when none).
const tessiline::core::Art* skin_art(std::string_view name);
const tessiline::core::ImageSpec& faceplate_image();
const tessiline::core::Layout& product_layout();

// "v0.1.7 " and the build stamp: the short commit id and the build time ("unknown" for the
// commit outside a git checkout).
std::string badge_text();

}  // namespace polymobbet
