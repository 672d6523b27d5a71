#pragma once
// A shared object's file read as the dynamic loader would map it, without loading it. The loader
// maps every loadable segment straight from the file and reads what it maps: a file cut short
// faults inside dlopen, and a FIFO in its place blocks it for ever. So a file is refused here,
// with the reason, unless it is a regular file, an ELF shared object for this machine and holds
// every loadable segment whole. The file is outside input: every offset and size it gives is
// checked before it is followed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessiline::clap {

struct ElfNote {
    std::string owner;  // the note's name
    uint32_t type = 0;
    std::string text;  // its descriptor, up to the first NUL
};

enum class ElfStatus {
    whole,       // a shared object for this machine, every loadable segment in the file
    missing,     // nothing by that name
    unreadable,  // there, but it cannot be opened or read
    refused,     // not a regular file, not such an object, cut short or damaged
};

struct ElfFile {
    ElfStatus status = ElfStatus::whole;
    // Unless whole, what is wrong, to follow the file's name: "is not a regular file (a FIFO)".
    std::string reason;
    // The dynamic symbols it leaves undefined, for the loader to bind when it loads.
    std::vector<std::string> imports;
    std::vector<ElfNote> notes;  // from its note segments
};

// Any thread. Reads the file at `path`, never waiting on it: what is not a regular file is refused
// before it is opened. Never throws but std::bad_alloc.
ElfFile read_elf_file(const std::string& path);
// Any thread. The same reading of a file's bytes in memory.
ElfFile read_elf_bytes(std::span<const std::byte> bytes);

// The note of `owner` and `type` in `file`; null when it has none.
const ElfNote* find_elf_note(const ElfFile& file, std::string_view owner, uint32_t type);

}  // namespace tessiline::clap
