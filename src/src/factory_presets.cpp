/*
 * Pairs each fixed (category, name) row with the embedded preset text whose file name is the row's
 * name plus ".preset", and serves lookup by name and generation of a preset from a row and a seed.
 * The table is built once, on first use, by table(), which factory_presets() and
 * find_factory_preset() share. make_factory_preset does not touch that table: it starts from the
 * parameter defaults with Gain set to FACTORY_GAIN, draws a random patch from a hashed seed, and
 * keeps only the values that differ from the defaults.
 */
#include "src/src/factory_presets.hpp"

#include <span>
#include <string>
#include <utility>

#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/unicode.hpp"

namespace polymobbet {

// Every assets/factory/{category}/{name}.preset, named "{name}.preset" (names are unique).
extern const std::pair<std::string_view, std::span<const unsigned char>> EMBEDDED_FACTORY_TEXTS[];
extern const std::size_t EMBEDDED_FACTORY_TEXTS_COUNT;

namespace {

// A row's position here is its index in FACTORY_ROWS and in the table that factory_presets()
// returns.
constexpr FactoryRow rows[] = {
    {"Bass", "Eerie Muffin"},     {"Bass", "Estival Padlock"},
    {"Bass", "Faded Bun"},        {"Bass", "Feral Griddle"},
    {"Bass", "Fervid Doughnut"},  {"Bass", "Furtive Custard"},
    {"Bass", "Perky Noodle"},     {"Bass", "Rocky Gate"},
    {"Bass", "Steamy Paperclip"}, {"Bass", "Uppity Stool"},
    {"Brass", "Blissful Puddle"}, {"Brass", "Calm Mirror"},
    {"Brass", "Civil Toast"},     {"Brass", "Dendritic Mattress"},
    {"Brass", "Dour Spoon"},      {"Brass", "Fabled Eggcup"},
    {"Brass", "Frugal Fridge"},   {"Brass", "Handy Windmill"},
    {"Brass", "Magic Pebble"},    {"Brass", "Olive Pear"},
    {"FX", "Alert Plughole"},     {"FX", "Dotty Grater"},
    {"FX", "Flat Boot"},          {"FX", "Giddy Bean"},
    {"FX", "Kindly Sandwich"},    {"FX", "Late Mirror"},
    {"FX", "Lucky Teacake"},      {"FX", "Merry Crumble"},
    {"FX", "Peckish Stamp"},      {"FX", "Tumid Seesaw"},
    {"Keys", "Cheery Potato"},    {"Keys", "Curly Bathmat"},
    {"Keys", "Liminal Walnut"},   {"Keys", "Mellow Porridge"},
    {"Keys", "Murine Lightbulb"}, {"Keys", "Novel Mop"},
    {"Keys", "Spicy Bottle"},     {"Keys", "Spiky Doughnut"},
    {"Keys", "Spindly Sieve"},    {"Keys", "Terrene Sardine"},
    {"Lead", "Chewy Parsnip"},    {"Lead", "Dazed Colander"},
    {"Lead", "Dusky Teaspoon"},   {"Lead", "Fustian Gherkin"},
    {"Lead", "Musky Umbrella"},   {"Lead", "Quaint Bowl"},
    {"Lead", "Sharp Jug"},        {"Lead", "Slow Button"},
    {"Lead", "Swift Dumpling"},   {"Lead", "Wiry Kipper"},
    {"Pad", "Amiable Doughnut"},  {"Pad", "Fuzzy Pear"},
    {"Pad", "Keen Cabbage"},      {"Pad", "Lanky Saucer"},
    {"Pad", "Ribald Bean"},       {"Pad", "Rotund Ladder"},
    {"Pad", "Scratchy Slipper"},  {"Pad", "Smug Napkin"},
    {"Pad", "Snug Marrow"},       {"Pad", "Sugary Teatowel"},
    {"Pluck", "Algid Mirror"},    {"Pluck", "Austere Bookcase"},
    {"Pluck", "Brash Funnel"},    {"Pluck", "Brittle Spatula"},
    {"Pluck", "Dizzy Hat"},       {"Pluck", "Fragile Cabbage"},
    {"Pluck", "Frosty Envelope"}, {"Pluck", "Labile Toast"},
    {"Pluck", "Level Bobbin"},    {"Pluck", "Sporty Eggcup"},
    {"Poly", "Dulcet Teacup"},    {"Poly", "Fluvial Eraser"},
    {"Poly", "Gentle Handbag"},   {"Poly", "Lush Handbag"},
    {"Poly", "Risky Skillet"},    {"Poly", "Rosy Spanner"},
    {"Poly", "Spumous Parsnip"},  {"Poly", "Steady Glove"},
    {"Poly", "Trim Pillow"},      {"Poly", "Wan Cardigan"},
};
// Adding or removing a row without changing FACTORY_PRESET_COUNT stops the build here.
static_assert(std::size(rows) == FACTORY_PRESET_COUNT);

// Each row with its text; a row without one (before the factory search tool first wrote the
// texts) has an empty text, which the tests refuse.
std::array<tessiline::FactoryPreset, FACTORY_PRESET_COUNT> make_table() {
    // Value-initialised, so a row with no matching file keeps an empty text.
    std::array<tessiline::FactoryPreset, FACTORY_PRESET_COUNT> table{};
    for (size_t r = 0; r < FACTORY_PRESET_COUNT; ++r) {
        table[r] = {rows[r].category, rows[r].name, {}};
        const std::string file = std::string(rows[r].name) + ".preset";
        // Every row scans every embedded text, a cost of rows times texts that is paid once; if
        // two names matched, the later text would win.
        for (size_t t = 0; t < EMBEDDED_FACTORY_TEXTS_COUNT; ++t) {
            const auto& [name, bytes] = EMBEDDED_FACTORY_TEXTS[t];
            if (name == file)
                table[r].text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
        }
    }
    return table;
}

const std::array<tessiline::FactoryPreset, FACTORY_PRESET_COUNT>& table() {
    // A function-local static, so make_table runs on the first call only, and C++ makes that
    // initialisation thread-safe.
    static const std::array<tessiline::FactoryPreset, FACTORY_PRESET_COUNT> rows_with_texts =
        make_table();
    return rows_with_texts;
}

}  // namespace

// constinit forces constant initialisation, so the row copy is ready before any dynamic
// initialiser that might read it.
constinit const std::array<FactoryRow, FACTORY_PRESET_COUNT> FACTORY_ROWS = [] {
    std::array<FactoryRow, FACTORY_PRESET_COUNT> out{};
    for (size_t r = 0; r < FACTORY_PRESET_COUNT; ++r) out[r] = rows[r];
    return out;
}();

std::span<const tessiline::FactoryPreset> factory_presets() { return table(); }

tessiline::Preset make_factory_preset(const FactoryRow& row, uint32_t seed) {
    const auto params = param_table();
    const std::vector<float> defaults = tessiline::model::default_values(params);
    std::vector<float> current = defaults;
    // Gain starts at FACTORY_GAIN rather than its default, so it differs from the defaults before
    // the patch is drawn.
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == "Gain") current[i] = FACTORY_GAIN;
    // The same seed always hashes to the same starting state, so a row and seed reproduce the same
    // preset.
    uint64_t state = tessiline::splitmix_hash(seed);
    const tessiline::RandomPatch patch = generate_random_patch(state, current, defaults);
    tessiline::Preset preset;
    preset.name = std::string(row.name);
    preset.category = std::string(row.category);
    preset.author = std::string(FACTORY_AUTHOR);
    // For example, with seed 42 the comment is the patch's comment followed by ", seed " and the
    // text seed_text gives for 42.
    preset.comment = *patch.comment + ", seed " + tessiline::seed_text(seed);
    // Floats are compared exactly: a parameter the patch leaves at its default is left out of the
    // preset, and loading the preset then gives it its default.
    for (size_t i = 0; i < params.size(); ++i)
        if (patch.values[i] != defaults[i])
            preset.params.emplace_back(params[i].id, patch.values[i]);
    return preset;
}

const tessiline::FactoryPreset* find_factory_preset(std::string_view name) {
    // An exact match is tried first, so it wins over any other name that merely lower-cases to the
    // same form.
    for (const tessiline::FactoryPreset& preset : table())
        if (preset.name == name) return &preset;
    // Names compare as the preset lists compare them: by their lower-case forms.
    const std::string wanted = tessiline::unicode_lower(name);
    for (const tessiline::FactoryPreset& preset : table())
        if (tessiline::unicode_lower(preset.name) == wanted) return &preset;
    // No preset matched either exactly or by lower-case form.
    return nullptr;
}

}  // namespace polymobbet
