// The preset library reader and its import. Rules: a file reads or names its error; importing
// what it read into a store never fails as a whole and accounts for every preset; exporting
// that store gives a library that reads, holds every stored preset and imports into a fresh
// store as the same listing with the same texts.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/presets.hpp"

namespace {

using namespace polymobbet;

size_t preset_count(const tessiline::PresetStore& store) {
    size_t n = 0;
    for (const tessiline::PresetFolder& folder : store.list()) n += folder.names.size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto library = tessiline::read_preset_library(text);
    if (!library) {
        if (library.error().empty()) fuzz::fail("a refused library has no reason");
        return 0;
    }
    const tessiline::ProductIdentity identity{PRODUCT_NAME, PLUGIN_VERSION};
    tessiline::MemoryPresetStore store;
    const tessiline::ImportReport report =
        tessiline::import_preset_library(store, *library, identity);
    if (report.imported > library->sections.size()) fuzz::fail("more presets imported than read");
    if (report.imported + report.skipped.size() < library->sections.size())
        fuzz::fail("a preset was neither imported nor skipped");
    if (preset_count(store) != report.imported) fuzz::fail("the store does not hold the imports");

    const auto exported = tessiline::write_preset_library(store, identity);
    if (!exported) fuzz::fail("a small store does not export");
    if (exported->count != report.imported) fuzz::fail("the export left presets out");
    const auto reread = tessiline::read_preset_library(exported->text);
    if (!reread) fuzz::fail("an exported library does not read");
    tessiline::MemoryPresetStore copy;
    const tessiline::ImportReport again = tessiline::import_preset_library(copy, *reread, identity);
    if (!again.skipped.empty() || again.renamed != 0)
        fuzz::fail("an exported library does not import cleanly");
    if (copy.list() != store.list()) fuzz::fail("an exported library imports as another listing");
    for (const tessiline::PresetFolder& folder : store.list())
        for (const std::string& name : folder.names) {
            const tessiline::PresetId id(folder.folder, name);
            // The export may trim white space at the end of a text: the preset it reads as
            // must stay the same.
            const auto before = store.load(id);
            const auto after = copy.load(id);
            if (!before || !after) fuzz::fail("a listed preset does not load");
            const auto read_before = tessiline::read_preset_text(*before);
            const auto read_after = tessiline::read_preset_text(*after);
            if (!read_before || !read_after || !(*read_before == *read_after))
                fuzz::fail("an exported preset reads as another preset");
        }
    return 0;
}
