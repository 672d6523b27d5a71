// The preset text reader. Rules: a text reads or names its error; what it reads holds only
// finite values and UTF-8 fields; writing what was read and reading that again gives the same
// preset, so saving a loaded preset changes nothing; the values it applies stay in range.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "src/src/param_table.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/utf8.hpp"

namespace {

using namespace polymobbet;

bool utf8(const std::optional<std::string>& field) {
    return !field || tessiline::is_valid_utf8(*field);
}

// The preset as the writer stores its fields: each cleaned (line breaks become spaces), and an
// empty one left out like a missing one.
tessiline::Preset cleaned(tessiline::Preset p) {
    p.name = tessiline::clean_preset_field(p.name);
    for (std::optional<std::string>* field :
         {&p.product, &p.version, &p.category, &p.author, &p.comment}) {
        if (*field) *field = tessiline::clean_preset_field(**field);
        if (*field && field->value().empty()) field->reset();
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto preset = tessiline::read_preset_text(text);
    if (!preset) {
        if (preset.error().empty()) fuzz::fail("a refused text has no reason");
        return 0;
    }
    for (const auto& [id, value] : preset->params)
        if (!std::isfinite(value)) fuzz::fail("a read value is not finite");
    if (!tessiline::is_valid_utf8(preset->name) || !utf8(preset->product) ||
        !utf8(preset->version) || !utf8(preset->category) || !utf8(preset->author) ||
        !utf8(preset->comment))
        fuzz::fail("a read field is not UTF-8");

    const auto table = param_table();
    const std::string written = tessiline::write_preset_text(*preset, table);
    const auto again = tessiline::read_preset_text(written);
    if (!again) fuzz::fail("a written preset does not read");
    if (!(*again == cleaned(*preset))) fuzz::fail("a written preset reads as another preset");

    const std::vector<float> values = tessiline::preset_values(*preset, table);
    for (size_t i = 0; i < table.size(); ++i)
        if (!(values[i] >= table[i].min && values[i] <= table[i].max))
            fuzz::fail("an applied value is outside its range");
    return 0;
}
