// The ELF reader the editor library is checked with before it loads: what it reads from a whole
// object, and that a damaged one, as any file may be, is refused with the reason and never read
// beyond its bytes.
#include "tessiline-clap/src/elf_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-clap/tests/tiny_elf.hpp"

namespace tessiline::clap {
namespace {

using testing::tiny_elf;
using testing::TinyElf;

// Checks the ELF reader against a small generated x86-64 shared object in two forms, one with a
// SysV and one with a GNU symbol hash table. A whole object must give its two imports and its
// note. Each of a table of targeted damages must be refused with a reason and with nothing read.
// Every prefix and many one-byte changes must be refused, or else give no reason. read_elf_file
// must open only regular files and report missing and unreadable paths by status.
TEST(ElfFile, AWholeObjectGivesItsImportsAndNotesWithEitherHashTable) {
    // Both hash table forms must give the same imports and the same note.
    for (const bool gnu_hash : {false, true}) {
        SCOPED_TRACE(gnu_hash ? "GNU hash" : "SysV hash");
        const ElfFile file = read_elf_bytes(tiny_elf(gnu_hash).bytes);
        EXPECT_EQ(file.status, ElfStatus::whole) << file.reason;
        // A whole object carries an empty reason, and the byte-change check below relies on that
        // pairing.
        EXPECT_EQ(file.reason, "");
        EXPECT_EQ(file.imports, (std::vector<std::string>{"import_a", "import_b"}));
        // A note is found by its owner name and its type; a different type (2), or an owner that
        // is only a prefix of the name ("tessilin"), finds nothing, so matching is exact.
        const ElfNote* note = find_elf_note(file, "tessiline", 1);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text, "stamp");
        EXPECT_EQ(find_elf_note(file, "tessiline", 2), nullptr);
        EXPECT_EQ(find_elf_note(file, "tessilin", 1), nullptr);
    }
}

TEST(ElfFile, ADamagedObjectIsRefusedWithWhatIsWrong) {
    struct Case {
        const char* what;
        bool gnu_hash;
        std::function<void(TinyElf&)> damage;
        const char* reason;  // how the reason starts
    };
    // Returns a reference to the loadable segment's program header inside the object's bytes, so
    // the damage lambdas that capture it write straight into the object.
    const auto load = [](TinyElf& e) -> Elf64_Phdr& { return e.at<Elf64_Phdr>(e.load_header); };
    // Most cases use the SysV form, whose object has 520 bytes, so the cut-short reasons can name
    // that size; a case sets gnu_hash only when its damage is to the GNU table. Reasons whose
    // needed byte range depends on the damaged value are matched only up to "needs bytes ". The
    // overflow cases, such as an offset of 2^64 - 9 or a size of 2^64 - 1, must still read as cut
    // short rather than wrap around to a small range.
    const Case cases[] = {
        {"empty", false, [](TinyElf& e) { e.bytes.clear(); }, "is not an ELF shared object"},
        {"text", false, [](TinyElf& e) { std::memcpy(e.bytes.data(), "#!/bin", 6); },
         "is not an ELF shared object"},
        {"cut in the header", false, [](TinyElf& e) { e.bytes.resize(20); },
         "is cut short: it has 20 bytes, less than its ELF header"},
        {"32-bit", false, [](TinyElf& e) { e.header().e_ident[EI_CLASS] = ELFCLASS32; },
         "is not a 64-bit little-endian object, as x86-64 objects are"},
        {"big-endian", false, [](TinyElf& e) { e.header().e_ident[EI_DATA] = ELFDATA2MSB; },
         "is not a 64-bit little-endian object"},
        {"another machine", false, [](TinyElf& e) { e.header().e_machine = EM_AARCH64; },
         "is built for another machine (ELF machine 183, not x86-64)"},
        {"a program", false, [](TinyElf& e) { e.header().e_type = ET_EXEC; },
         "is not a shared object (ELF type 2)"},
        {"version", false, [](TinyElf& e) { e.header().e_version = 2; },
         "has an unknown ELF version"},
        {"extended header count", false, [](TinyElf& e) { e.header().e_phnum = PN_XNUM; },
         "has a damaged program header table"},
        {"header entry size", false, [](TinyElf& e) { e.header().e_phentsize = 32; },
         "has a damaged program header table"},
        {"headers past the end", false, [](TinyElf& e) { e.header().e_phoff = ~uint64_t{0} - 8; },
         "is cut short: it has 520 bytes, and needs bytes "},
        {"one byte short", false, [](TinyElf& e) { e.bytes.pop_back(); },
         "is cut short: it has 519 bytes, and needs bytes 0 to 520 for its loadable segment 1"},
        {"segment size overflows", false, [&](TinyElf& e) { load(e).p_filesz = ~uint64_t{0}; },
         "is cut short: it has 520 bytes, and needs bytes "},
        {"segment offset past the end", false, [&](TinyElf& e) { load(e).p_offset = 1 << 20; },
         "is cut short: it has 520 bytes, and needs bytes "},
        {"no loadable segment", false, [&](TinyElf& e) { load(e).p_type = PT_NULL; },
         "has no loadable segment"},
        {"no dynamic section", false,
         [](TinyElf& e) { e.at<Elf64_Phdr>(e.dynamic_header).p_type = PT_NULL; },
         "has no dynamic section"},
        {"dynamic past the end", false,
         [](TinyElf& e) { e.at<Elf64_Phdr>(e.dynamic_header).p_filesz = 1 << 20; },
         "is cut short: it has 520 bytes, and needs bytes "},
        {"symbols outside the segment", false,
         [](TinyElf& e) { e.entry(DT_SYMTAB).d_un.d_ptr = 1 << 30; },
         "has a damaged symbol table: it lies outside its loadable segments"},
        {"symbol entry size", false, [](TinyElf& e) { e.entry(DT_SYMENT).d_un.d_val = 16; },
         "has a damaged symbol table"},
        {"strings outside the segment", false,
         [](TinyElf& e) { e.entry(DT_STRSZ).d_un.d_val = uint64_t{1} << 40; },
         "has a damaged string table"},
        {"no hash table", false, [](TinyElf& e) { e.entry(DT_HASH).d_tag = DT_DEBUG; },
         "has no symbol hash table"},
        {"huge chain count", false, [](TinyElf& e) { e.at<uint32_t>(e.hash + 4) = 1u << 30; },
         "has a damaged symbol table"},
        {"chain count past the end", false, [](TinyElf& e) { e.at<uint32_t>(e.hash + 4) = 100; },
         "has a damaged symbol table: it lies outside its loadable segments"},
        {"name past the strings", false, [](TinyElf& e) { e.symbol(2).st_name = 500; },
         "has a damaged symbol table: a name lies beyond its strings"},
        {"unended name", false, [](TinyElf& e) { e.entry(DT_STRSZ).d_un.d_val = 14; },
         "has a damaged string table: it does not end its last name"},
        {"bloom past the end", true, [](TinyElf& e) { e.at<uint32_t>(e.hash + 8) = 0xffffffffu; },
         "has a damaged symbol hash table"},
        {"bucket before the hashed symbols", true,
         [](TinyElf& e) { e.at<uint32_t>(e.hash + 24) = 2; }, "has a damaged symbol hash table"},
        {"unended chain", true,
         [](TinyElf& e) {
             // Every word from the chain to the segment's end without the end bit.
             for (size_t o = e.hash + 28; o + 4 <= e.bytes.size(); o += 4) e.at<uint32_t>(o) = 2;
         },
         "has a damaged symbol hash table: a chain runs past its end"},
        {"note name past the end", false, [](TinyElf& e) { e.at<uint32_t>(e.note) = 1000; },
         "has a damaged note"},
        {"note text past the end", false,
         [](TinyElf& e) { e.at<uint32_t>(e.note + 4) = 0xfffffff0u; }, "has a damaged note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so no damage carries over into the next case.
        TinyElf elf = tiny_elf(c.gnu_hash);
        c.damage(elf);
        const ElfFile file = read_elf_bytes(elf.bytes);
        EXPECT_EQ(file.status, ElfStatus::refused);
        // Only the start is compared, since some reasons continue with numbers or detail that the
        // table does not list.
        EXPECT_TRUE(file.reason.starts_with(c.reason)) << file.reason;
        // A refused object yields no imports and no notes, even when its damage lies after parts
        // that read correctly.
        EXPECT_TRUE(file.imports.empty());
        EXPECT_TRUE(file.notes.empty());
    }
}

// The one segment covers the whole object, so every shorter prefix is cut short; and no byte
// changed to any of a few values makes the reader read outside the bytes (the sanitizer trees
// check that) or give a reason with a whole object.
TEST(ElfFile, EveryPrefixIsRefusedAndNoChangedByteLeadsOutside) {
    for (const bool gnu_hash : {false, true}) {
        const TinyElf elf = tiny_elf(gnu_hash);
        // Sizes run from 0 to one short of the whole object, which makes 520 prefixes for the SysV
        // object, the empty one included.
        for (size_t size = 0; size < elf.bytes.size(); ++size) {
            const std::vector<std::byte> prefix(elf.bytes.begin(),
                                                elf.bytes.begin() + static_cast<ptrdiff_t>(size));
            const ElfFile file = read_elf_bytes(prefix);
            EXPECT_EQ(file.status, ElfStatus::refused) << size << " bytes";
        }
        // Each byte of the object is set in turn to 0, 1, 0x7f, 0x80 and 0xff, the edges of signed
        // and unsigned bytes, each time on a fresh copy.
        for (size_t at = 0; at < elf.bytes.size(); ++at)
            for (const unsigned value : {0x00u, 0x01u, 0x7fu, 0x80u, 0xffu}) {
                std::vector<std::byte> changed = elf.bytes;
                changed[at] = static_cast<std::byte>(value);
                const ElfFile file = read_elf_bytes(changed);
                // A change may leave the object whole, so either status is allowed; what must hold
                // is that a reason comes exactly when the status is not whole.
                EXPECT_EQ(file.status == ElfStatus::whole, file.reason.empty()) << at;
            }
    }
}

TEST(ElfFile, OnlyARegularFileIsOpenedAndRead) {
    const tessiline::testing::ScratchDir dir("elf-file");
    const std::vector<std::byte> bytes = tiny_elf(true).bytes;
    // The GNU-hash object is written out whole, then read back below both through its own name and
    // through a link.
    std::ofstream(dir / "whole.so", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The FIFO has no writer, and a blocking open of it for reading would wait forever, so the
    // test expects it to be refused by its type.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "whole.so", dir / "link.so");

    struct Case {
        const char* name;
        ElfStatus status;
        const char* reason;
    };
    // The link is followed and read as the file it names. A missing file gets its own status with
    // no reason. A path through a regular file fails with the system's text for ENOTDIR.
    for (const Case& c :
         {Case{"whole.so", ElfStatus::whole, ""}, Case{"link.so", ElfStatus::whole, ""},
          Case{"missing.so", ElfStatus::missing, ""},
          Case{"fifo", ElfStatus::refused, "is not a regular file (a FIFO)"},
          Case{"folder", ElfStatus::refused, "is not a regular file (a folder)"},
          Case{"whole.so/inside", ElfStatus::unreadable, "cannot be read: Not a directory"}}) {
        SCOPED_TRACE(c.name);
        const ElfFile file = read_elf_file(dir.file(c.name));
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.reason, c.reason);
        // Imports are compared only where the object should be whole.
        if (c.status == ElfStatus::whole) {
            EXPECT_EQ(file.imports, (std::vector<std::string>{"import_a", "import_b"}));
        }
    }
}

}  // namespace
}  // namespace tessiline::clap
