// The ELF reader the editor library's file is checked with before it loads. Rules: any bytes
// read without a fault (the sanitizers watch every access); an object is whole exactly when no
// reason is given; a refused one gives neither imports nor notes; every import has a name.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.hpp"
#include "tessiline-clap/src/elf_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessiline::clap;
    const ElfFile file = read_elf_bytes(std::as_bytes(std::span(data, size)));
    if ((file.status == ElfStatus::whole) != file.reason.empty())
        polymobbet::fuzz::fail("a reason goes with every refusal, and only with one");
    if (file.status != ElfStatus::whole && file.status != ElfStatus::refused)
        polymobbet::fuzz::fail("bytes in memory are neither missing nor unreadable");
    if (file.status != ElfStatus::whole && (!file.imports.empty() || !file.notes.empty()))
        polymobbet::fuzz::fail("a refused object gives what it read");
    for (const std::string& name : file.imports)
        if (name.empty()) polymobbet::fuzz::fail("an import without a name");
    return 0;
}
