#pragma once
// The smallest shared object the ELF reader reads whole, built in memory: one loadable segment
// over the whole file, a dynamic section, four dynamic symbols (two imports, "import_a" and the
// weak "import_b", one export, "export_c"), a SysV or GNU hash table and one note ("tessiline",
// type 1, "stamp"). Tests damage it through the offsets it keeps.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessiline::clap::testing {

struct TinyElf {
    std::vector<std::byte> bytes;
    // Where each part starts in the file (and at the same address: the one segment maps it at 0).
    size_t load_header = 0;  // the loadable segment's program header
    size_t dynamic_header = 0;
    size_t note_header = 0;
    size_t dynamic = 0;
    size_t symbols = 0;
    size_t strings = 0;
    size_t strings_size = 0;
    size_t hash = 0;
    size_t note = 0;

    template <typename T>
    T& at(size_t offset) {
        return *reinterpret_cast<T*>(bytes.data() + offset);
    }
    Elf64_Ehdr& header() { return at<Elf64_Ehdr>(0); }
    // The dynamic entry of `tag`.
    Elf64_Dyn& entry(int64_t tag) {
        for (size_t o = dynamic;; o += sizeof(Elf64_Dyn))
            if (at<Elf64_Dyn>(o).d_tag == tag) return at<Elf64_Dyn>(o);
    }
    Elf64_Sym& symbol(size_t index) { return at<Elf64_Sym>(symbols + index * sizeof(Elf64_Sym)); }
};

inline TinyElf tiny_elf(bool gnu_hash) {
    TinyElf elf;
    const auto align8 = [](size_t n) { return (n + 7) / 8 * 8; };
    const char names[] = "\0import_a\0import_b\0export_c";  // with its final NUL
    elf.load_header = sizeof(Elf64_Ehdr);
    elf.dynamic_header = elf.load_header + sizeof(Elf64_Phdr);
    elf.note_header = elf.dynamic_header + sizeof(Elf64_Phdr);
    elf.dynamic = elf.note_header + sizeof(Elf64_Phdr);
    elf.symbols = elf.dynamic + 6 * sizeof(Elf64_Dyn);
    elf.strings = elf.symbols + 4 * sizeof(Elf64_Sym);
    elf.strings_size = sizeof names;
    elf.hash = align8(elf.strings + elf.strings_size);
    const size_t hash_size = gnu_hash ? 16 + 8 + 4 + 4 : (2 + 1 + 4) * 4;
    elf.note = align8(elf.hash + hash_size);
    const size_t size = elf.note + 12 + 12 + 8;
    elf.bytes.assign(size, std::byte{0});

    Elf64_Ehdr& h = elf.header();
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_DYN;
    h.e_machine = EM_X86_64;
    h.e_version = EV_CURRENT;
    h.e_phoff = elf.load_header;
    h.e_ehsize = sizeof(Elf64_Ehdr);
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_phnum = 3;

    const auto segment = [&](size_t header, uint32_t type, size_t offset, size_t bytes,
                             uint64_t align) {
        Elf64_Phdr& p = elf.at<Elf64_Phdr>(header);
        p.p_type = type;
        p.p_offset = p.p_vaddr = p.p_paddr = offset;
        p.p_filesz = p.p_memsz = bytes;
        p.p_align = align;
    };
    segment(elf.load_header, PT_LOAD, 0, size, 0x1000);
    segment(elf.dynamic_header, PT_DYNAMIC, elf.dynamic, 6 * sizeof(Elf64_Dyn), 8);
    segment(elf.note_header, PT_NOTE, elf.note, size - elf.note, 4);

    const Elf64_Dyn entries[6] = {{gnu_hash ? DT_GNU_HASH : DT_HASH, {elf.hash}},
                                  {DT_SYMTAB, {elf.symbols}},
                                  {DT_STRTAB, {elf.strings}},
                                  {DT_STRSZ, {elf.strings_size}},
                                  {DT_SYMENT, {sizeof(Elf64_Sym)}},
                                  {DT_NULL, {0}}};
    std::memcpy(elf.bytes.data() + elf.dynamic, entries, sizeof entries);

    elf.symbol(1) = {1, ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), 0, SHN_UNDEF, 0, 0};
    elf.symbol(2) = {10, ELF64_ST_INFO(STB_WEAK, STT_FUNC), 0, SHN_UNDEF, 0, 0};
    elf.symbol(3) = {19, ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 1, 0x100, 0};
    std::memcpy(elf.bytes.data() + elf.strings, names, sizeof names);

    if (gnu_hash) {
        // One bucket holding the one hashed symbol, the export: its chain ends at once.
        const uint32_t head[4] = {1, 3, 1, 0};
        std::memcpy(elf.bytes.data() + elf.hash, head, sizeof head);
        elf.at<uint64_t>(elf.hash + 16) = ~uint64_t{0};
        elf.at<uint32_t>(elf.hash + 24) = 3;
        elf.at<uint32_t>(elf.hash + 28) = 0x1234567u | 1u;
    } else {
        const uint32_t table[7] = {1, 4, 3, 0, 0, 0, 0};
        std::memcpy(elf.bytes.data() + elf.hash, table, sizeof table);
    }

    const uint32_t note_head[3] = {10, 6, 1};
    std::memcpy(elf.bytes.data() + elf.note, note_head, sizeof note_head);
    std::memcpy(elf.bytes.data() + elf.note + 12, "tessiline", 10);
    std::memcpy(elf.bytes.data() + elf.note + 24, "stamp", 6);
    return elf;
}

}  // namespace tessiline::clap::testing
