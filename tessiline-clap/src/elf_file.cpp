/*
 * Checks a shared object's bytes, from a file or from memory, as the dynamic loader would map
 * them, and reports whether the object is whole, with its undefined dynamic symbols and its notes.
 * An ObjectReader walks a Source in a fixed order: the ELF header and program headers, then the
 * extents of the loadable, dynamic and note segments, then the dynamic section's symbol and string
 * tables, then the note segments. A failed check throws a Refused, which read() turns into a
 * refused status with its reason. A read error the source recorded overrides that status as
 * unreadable. read_elf_file opens only regular files and closes its descriptor on every path out.
 */
#include "tessiline-clap/src/elf_file.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace tessiline::clap {
namespace {

// The objects this build loads, as their ELF header names them.
#if defined(__x86_64__)
constexpr uint16_t THIS_MACHINE = EM_X86_64;
constexpr const char* THIS_MACHINE_NAME = "x86-64";
#else
#error "name this machine's ELF machine code"
#endif
// Headers are copied byte for byte into the Elf64 structs, with no byte swapping, so this build
// must share the objects' word size and byte order.
static_assert(sizeof(void*) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the reader reads 64-bit little-endian objects in place");

// No table of a shared object comes near this: a larger one is damage, not data to allocate for.
constexpr uint64_t MAX_TABLE_BYTES = uint64_t{64} << 20;

// The subtraction comes only after offset is known to be in range, so nothing overflows: fits(10,
// 5, 12) is false because 5 > 12 - 10 = 2, while fits(12, 0, 12) is true, an empty range at the
// very end.
bool fits(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

// offset + count, or the largest value where that overflows.
uint64_t end_of(uint64_t offset, uint64_t count) {
    return count > UINT64_MAX - offset ? UINT64_MAX : offset + count;
}

// Where the bytes come from: a file, or memory.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // False unless all `count` bytes at `offset` lie in the source and were read.
    virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
    // The reason a read inside the source failed; empty when none did.
    virtual std::string read_error() const { return {}; }
};

// Reads from a span the caller owns, which must outlive the reader.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t count) const override {
        // A zero-length read at the end still succeeds, and an empty span's data pointer is never
        // handed to memcpy.
        if (!fits(offset, count, bytes_.size())) return false;
        if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
        return true;
    }

private:
    std::span<const std::byte> bytes_;
};

// Reads with pread at explicit offsets, so the descriptor's own position is neither used nor
// moved. The size is the one fstat measured, so a file that shrinks afterwards shows up as a pread
// that returns 0.
class FileSource final : public Source {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t count) const override {
        if (!fits(offset, count, size_)) return false;
        auto* at = static_cast<char*>(out);
        while (count > 0) {
            const ssize_t n = ::pread(fd_, at, count, static_cast<off_t>(offset));
            // An interrupted read is retried at the same place.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Shorter than when it was measured, or the disk failed.
                error_ = n < 0 ? std::system_category().message(errno)
                               : std::string("it grew shorter while it was read");
                return false;
            }
            // pread may return fewer bytes than asked for; the loop advances past them and asks
            // for the rest.
            at += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    std::string read_error() const override { return error_; }

private:
    int fd_;
    uint64_t size_;
    // Mutable because read() is const. Once set it is never cleared, and ObjectReader::read checks
    // it once, after parsing.
    mutable std::string error_;
};

// A refusal, as the reader builds it.
struct Refused {
    std::string why;
};

class ObjectReader {
public:
    // Holds the source by reference, so the source must outlive the reader. read_header fills
    // header_ and segments_, and every later step works from them.
    explicit ObjectReader(const Source& source) : source_(source) {}

    ElfFile read() {
        ElfFile file;
        // The order matters: read_segments checks the segment extents that read_dynamic and
        // read_notes then follow.
        try {
            read_header();
            read_segments();
            read_dynamic(file);
            read_notes(file);
        } catch (const Refused& refused) {
            file.status = ElfStatus::refused;
            file.reason = refused.why;
            // A refused file exposes no imports or notes gathered before the refusal.
            file.imports.clear();
            file.notes.clear();
        }
        // A failing pread makes Source::read return false, which the parser turns into a refusal,
        // but the true cause is the I/O error, so that error replaces the reason.
        if (const std::string error = source_.read_error(); !error.empty()) {
            file.status = ElfStatus::unreadable;
            file.reason = "cannot be read: " + error;
        }
        return file;
    }

private:
    [[noreturn]] static void refuse(std::string why) { throw Refused{std::move(why)}; }

    std::string size_text() const { return std::to_string(source_.size()) + " bytes"; }

    // For example, with 100 bytes, offset 64 and count 56, this gives "is cut short: it has 100
    // bytes, and needs bytes 64 to 120 for its program headers".
    std::string cut_short(const std::string& part, uint64_t offset, uint64_t count) const {
        return "is cut short: it has " + size_text() + ", and needs bytes " +
               std::to_string(offset) + " to " + std::to_string(end_of(offset, count)) + " for " +
               part;
    }

    template <typename T>
    std::vector<T> read_array(uint64_t offset, uint64_t count, const char* what) const {
        // The count is capped before the vector is sized, so a damaged count cannot allocate more
        // than 64 MiB. For 56-byte program headers the cap is 1198372 entries, and out.size() *
        // sizeof(T) cannot overflow.
        if (count > MAX_TABLE_BYTES / sizeof(T)) refuse(std::string("has a damaged ") + what);
        std::vector<T> out(static_cast<size_t>(count));
        if (!source_.read(offset, out.data(), out.size() * sizeof(T)))
            refuse(std::string("has a damaged ") + what + ": it lies beyond the file's end");
        return out;
    }

    void read_header() {
        const uint64_t size = source_.size();
        unsigned char magic[SELFMAG] = {};
        // The magic is read first, so a short file that is not ELF at all gets "is not an ELF
        // shared object" rather than a cut-short message.
        if (!source_.read(0, magic, SELFMAG) || std::memcmp(magic, ELFMAG, SELFMAG) != 0)
            refuse("is not an ELF shared object");
        if (!source_.read(0, &header_, sizeof header_))
            refuse("is cut short: it has " + size_text() + ", less than its ELF header");
        const unsigned char* ident = header_.e_ident;
        if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB)
            refuse(std::string("is not a 64-bit little-endian object, as ") + THIS_MACHINE_NAME +
                   " objects are");
        if (ident[EI_VERSION] != EV_CURRENT || header_.e_version != EV_CURRENT)
            refuse("has an unknown ELF version");
        if (header_.e_machine != THIS_MACHINE)
            refuse("is built for another machine (ELF machine " +
                   std::to_string(header_.e_machine) + ", not " + THIS_MACHINE_NAME + ")");
        if (header_.e_type != ET_DYN)
            refuse("is not a shared object (ELF type " + std::to_string(header_.e_type) + ")");
        // The entry size must match so that entries can be copied in place. PN_XNUM means the real
        // count is kept elsewhere, and such a file is refused.
        if (header_.e_phentsize != sizeof(Elf64_Phdr) || header_.e_phnum == 0 ||
            header_.e_phnum == PN_XNUM)
            refuse("has a damaged program header table");
        // At most 65535 × 56 bytes, so this cannot overflow.
        const uint64_t bytes = uint64_t{header_.e_phnum} * sizeof(Elf64_Phdr);
        // Checked here so the message can name the byte range; read_array would give only the
        // generic message.
        if (!fits(header_.e_phoff, bytes, size))
            refuse(cut_short("its program headers", header_.e_phoff, bytes));
        segments_ =
            read_array<Elf64_Phdr>(header_.e_phoff, header_.e_phnum, "program header table");
    }

    // The loader maps each loadable segment from the file and touches it: all of it must be there.
    void read_segments() {
        const uint64_t size = source_.size();
        int loads = 0;
        for (const Elf64_Phdr& segment : segments_) {
            if (segment.p_type == PT_LOAD) {
                // Loadable segments are numbered from 1 in the message, counting only PT_LOAD
                // entries.
                ++loads;
                if (!fits(segment.p_offset, segment.p_filesz, size))
                    refuse(cut_short("its loadable segment " + std::to_string(loads),
                                     segment.p_offset, segment.p_filesz));
            } else if (segment.p_type == PT_DYNAMIC || segment.p_type == PT_NOTE) {
                // read_dynamic and read_notes read these segments by file offset, so their extents
                // are checked too.
                if (!fits(segment.p_offset, segment.p_filesz, size))
                    refuse(cut_short(
                        segment.p_type == PT_DYNAMIC ? "its dynamic section" : "its notes",
                        segment.p_offset, segment.p_filesz));
            }
        }
        if (loads == 0) refuse("has no loadable segment");
    }

    // Where the object's address `address` lies in the file: the offset, and how many bytes of
    // the same loadable segment's file part follow it. None outside every segment's file part.
    struct Place {
        uint64_t offset;
        uint64_t room;
    };
    // Takes the first loadable segment whose file part covers the address; a segment's memory-only
    // tail past p_filesz has no place. For example, with vaddr 0x1000, offset 0x800 and filesz
    // 0x200, address 0x1100 maps to offset 0x900 with room 0x100.
    std::optional<Place> locate(uint64_t address) const {
        for (const Elf64_Phdr& segment : segments_) {
            // This also keeps the subtraction below from wrapping.
            if (segment.p_type != PT_LOAD || address < segment.p_vaddr) continue;
            const uint64_t into = address - segment.p_vaddr;
            if (into < segment.p_filesz)
                return Place{segment.p_offset + into, segment.p_filesz - into};
        }
        return std::nullopt;
    }

    // The file offset of `count` bytes the object addresses at `address`, all in one loadable
    // segment's file part; refused when they lie elsewhere.
    uint64_t file_offset(uint64_t address, uint64_t count, const char* what) const {
        const std::optional<Place> place = locate(address);
        // A table that starts in one segment's file part but runs past it is refused.
        if (!place || count > place->room)
            refuse(std::string("has a damaged ") + what +
                   ": it lies outside its loadable segments");
        return place->offset;
    }

    void read_dynamic(ElfFile& file) {
        const auto dynamic =
            std::find_if(segments_.begin(), segments_.end(),
                         [](const Elf64_Phdr& s) { return s.p_type == PT_DYNAMIC; });
        if (dynamic == segments_.end()) refuse("has no dynamic section: it is no shared library");
        // The division drops a partial entry at the end of the segment.
        const std::vector<Elf64_Dyn> entries = read_array<Elf64_Dyn>(
            dynamic->p_offset, dynamic->p_filesz / sizeof(Elf64_Dyn), "dynamic section");
        std::optional<uint64_t> symtab, strtab, strsz, hash, gnu_hash;
        for (const Elf64_Dyn& entry : entries) {
            // Entries after DT_NULL are ignored.
            if (entry.d_tag == DT_NULL) break;
            switch (entry.d_tag) {
                case DT_SYMTAB:
                    symtab = entry.d_un.d_ptr;
                    break;
                case DT_STRTAB:
                    strtab = entry.d_un.d_ptr;
                    break;
                case DT_STRSZ:
                    strsz = entry.d_un.d_val;
                    break;
                case DT_HASH:
                    hash = entry.d_un.d_ptr;
                    break;
                case DT_GNU_HASH:
                    gnu_hash = entry.d_un.d_ptr;
                    break;
                case DT_SYMENT:
                    if (entry.d_un.d_val != sizeof(Elf64_Sym)) refuse("has a damaged symbol table");
                    break;
                default:
                    break;
            }
        }
        if (!symtab || !strtab) return;  // no dynamic symbols: nothing to bind
        if (!strsz) refuse("has a damaged string table");
        if (!hash && !gnu_hash) refuse("has no symbol hash table");
        // The dynamic section gives no symbol count, so it is taken from a hash table, the SysV
        // one when both are present.
        const uint64_t count = hash ? hash_count(*hash) : gnu_hash_count(*gnu_hash);
        // Capping here keeps count * sizeof(Elf64_Sym) from overflowing before file_offset sees
        // it.
        if (count > MAX_TABLE_BYTES / sizeof(Elf64_Sym)) refuse("has a damaged symbol table");
        const std::vector<Elf64_Sym> symbols = read_array<Elf64_Sym>(
            file_offset(*symtab, count * sizeof(Elf64_Sym), "symbol table"), count, "symbol table");
        const std::vector<char> strings =
            read_array<char>(file_offset(*strtab, *strsz, "string table"), *strsz, "string table");
        // Index 0 is the reserved null symbol.
        for (size_t i = 1; i < symbols.size(); ++i) {
            const Elf64_Sym& symbol = symbols[i];
            const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
            // Only named, undefined symbols with global or weak binding count as imports.
            if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0 ||
                (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            std::string name = string_at(strings, symbol.st_name);
            if (!name.empty()) file.imports.push_back(std::move(name));
        }
    }

    // `at` indexes the table; for "\0foo\0", at 1 gives "foo". A name is refused when its start
    // lies past the end, or when no NUL ends it.
    static std::string string_at(const std::vector<char>& strings, uint64_t at) {
        if (at >= strings.size())
            refuse("has a damaged symbol table: a name lies beyond its strings");
        const auto begin = strings.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = std::find(begin, strings.end(), '\0');
        if (end == strings.end())
            refuse("has a damaged string table: it does not end its last name");
        return std::string(begin, end);
    }

    // The symbol count of a SysV hash table: its chain count.
    uint64_t hash_count(uint64_t address) const {
        uint32_t words[2] = {};
        if (!source_.read(file_offset(address, sizeof words, "symbol hash table"), words,
                          sizeof words))
            refuse("has a damaged symbol hash table");
        // The header holds the bucket count and then the chain count, which equals the number of
        // symbols.
        return words[1];
    }

    // The symbol count of a GNU hash table: one past the end of the chain that starts last.
    uint64_t gnu_hash_count(uint64_t address) const {
        uint32_t head[4] = {};  // buckets, first hashed symbol, bloom words, bloom shift
        if (!source_.read(file_offset(address, sizeof head, "symbol hash table"), head,
                          sizeof head))
            refuse("has a damaged symbol hash table");
        // The buckets follow the 16-byte header and head[2] bloom words of 8 bytes each.
        const uint64_t buckets_at = address + sizeof head + uint64_t{head[2]} * sizeof(uint64_t);
        // The sum can wrap only if the address is damaged.
        if (buckets_at < address) refuse("has a damaged symbol hash table");
        const std::vector<uint32_t> buckets = read_array<uint32_t>(
            file_offset(buckets_at, uint64_t{head[0]} * sizeof(uint32_t), "symbol hash table"),
            head[0], "symbol hash table");
        const uint32_t last =
            buckets.empty() ? 0 : *std::max_element(buckets.begin(), buckets.end());
        // With every bucket empty, no symbol is hashed, and the count is the index of the first
        // hashed symbol.
        if (last == 0) return head[1];
        // A bucket holds a symbol index, and hashed symbols start at head[1], so a lower value is
        // damage.
        if (last < head[1]) refuse("has a damaged symbol hash table");
        // The chain of the last bucket runs on until a value with its low bit set ends it.
        const uint64_t chains_at = buckets_at + uint64_t{head[0]} * sizeof(uint32_t);
        const std::optional<Place> place =
            locate(chains_at + uint64_t{last - head[1]} * sizeof(uint32_t));
        if (!place) refuse("has a damaged symbol hash table");
        // The scan is bounded both by the segment's room and by the table cap. Each chunk of 1024
        // words is a 4 KiB buffer on the stack.
        const uint64_t words = std::min(place->room, MAX_TABLE_BYTES) / sizeof(uint32_t);
        constexpr uint64_t CHUNK = 1024;
        uint32_t chunk[CHUNK];
        for (uint64_t done = 0; done < words;) {
            const uint64_t n = std::min(CHUNK, words - done);
            // A failed read falls through to the refusal, and ObjectReader::read replaces that
            // reason when the cause was an I/O error.
            if (!source_.read(place->offset + done * sizeof(uint32_t), chunk, n * sizeof(uint32_t)))
                break;
            for (uint64_t i = 0; i < n; ++i)
                if (chunk[i] & 1u) return uint64_t{last} + done + i + 1;
            done += n;
        }
        refuse("has a damaged symbol hash table: a chain runs past its end");
    }

    void read_notes(ElfFile& file) {
        for (const Elf64_Phdr& segment : segments_) {
            if (segment.p_type != PT_NOTE) continue;
            const std::vector<char> bytes =
                read_array<char>(segment.p_offset, segment.p_filesz, "note");
            // Names and descriptors start at offsets aligned as the segment is (4, or 8).
            const uint64_t align = segment.p_align == 8 ? 8 : 4;
            const auto aligned = [align](uint64_t n) { return (n + align - 1) / align * align; };
            uint64_t at = 0;
            // `at` is always below bytes.size(), so the subtraction cannot wrap. A tail too short
            // for a header ends the scan.
            while (bytes.size() - at >= sizeof(Elf64_Nhdr)) {
                Elf64_Nhdr head{};
                std::memcpy(&head, bytes.data() + at, sizeof head);
                const uint64_t name_at = at + sizeof head;
                // For example, at 0 with namesz 10 and descsz 9, aligned to 4: the name starts at
                // 12, the descriptor at 24, and the next note at 36.
                const uint64_t desc_at = aligned(name_at + head.n_namesz);
                const uint64_t next = aligned(desc_at + head.n_descsz);
                // Sizes are 32-bit: no sum here comes near overflowing.
                if (!fits(name_at, head.n_namesz, bytes.size()) ||
                    !fits(desc_at, head.n_descsz, bytes.size()))
                    refuse("has a damaged note");
                ElfNote note;
                // strnlen stops at the first NUL or at the given size, so an unterminated name or
                // descriptor stays inside the note.
                note.owner.assign(bytes.data() + name_at,
                                  strnlen(bytes.data() + name_at, head.n_namesz));
                note.type = head.n_type;
                note.text.assign(bytes.data() + desc_at,
                                 strnlen(bytes.data() + desc_at, head.n_descsz));
                file.notes.push_back(std::move(note));
                if (next >= bytes.size()) break;
                at = next;
            }
        }
    }

    const Source& source_;
    Elf64_Ehdr header_{};
    std::vector<Elf64_Phdr> segments_;
};

// Names the file's kind for the refusal message; any other kind of file that is not regular falls
// to the last case.
std::string file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

ElfFile read_elf_bytes(std::span<const std::byte> bytes) {
    // The temporary MemorySource lives until the end of the full expression, which covers the
    // whole read.
    return ObjectReader(MemorySource(bytes)).read();
}

ElfFile read_elf_file(const std::string& path) {
    ElfFile file;
    // A missing file gets no reason text; the caller words that case itself.
    const auto fail = [&file](int error) {
        file.status = error == ENOENT ? ElfStatus::missing : ElfStatus::unreadable;
        if (error != ENOENT)
            file.reason = "cannot be read: " + std::system_category().message(error);
        return file;
    };
    const auto not_regular = [&file](mode_t mode) {
        file.status = ElfStatus::refused;
        file.reason = "is not a regular file (" + file_kind(mode) + ")";
        return file;
    };
    // Only a regular file is opened: opening a FIFO or a device may wait or act.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return fail(errno);
    if (!S_ISREG(before.st_mode)) return not_regular(before.st_mode);
    // O_NONBLOCK keeps open from waiting even if a FIFO took the path's place after stat. The
    // fstat below then checks what was actually opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return not_regular(opened.st_mode);
    }
    try {
        // The size comes from the opened descriptor, not from the earlier stat of the path.
        file = ObjectReader(FileSource(fd, static_cast<uint64_t>(opened.st_size))).read();
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return file;
}

// Returns the first match in segment order.
const ElfNote* find_elf_note(const ElfFile& file, std::string_view owner, uint32_t type) {
    for (const ElfNote& note : file.notes)
        if (note.owner == owner && note.type == type) return &note;
    return nullptr;
}

}  // namespace tessiline::clap
