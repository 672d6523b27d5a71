#pragma once
// Files written as one change: the bytes go to a temporary file beside the target under a name
// no other writer uses, and only a complete file takes the target's name. Several processes may
// write into one folder at once; none ever removes or replaces what another is writing. Any
// thread; every call blocks on the file system.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tessiline/src/file_text.hpp"  // os_error_text, which every message here uses
#include "tessiline/src/outcome.hpp"

namespace tessiline::host_native {

// "{path}: {system message} (os error {errno})".
std::string path_error(const std::filesystem::path& path, int error);

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }
    void reset();

private:
    int fd_;
};

// What tells one file at a name from another: its device, inode, size and modification time to
// the nanosecond. A rename keeps it; a write, or another file put at the name, changes it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity and the permission bits of the regular file an open descriptor leads to, or of
// the entry at a name in an open directory (never through a link); none for anything else.
struct RegularFile {
    FileIdentity identity;
    uint32_t mode = 0;  // the permission bits

    // No one may write it: none of the write bits is set.
    bool read_only() const { return (mode & 0222) == 0; }
};
std::optional<RegularFile> regular_file(int fd);
std::optional<RegularFile> regular_file_at(int dir_fd, const std::string& name);

// What TempFile::publish_over did: Replaced, or why not. Gone: no regular file at the name (or
// it went meanwhile). Changed: another file than the one expected is there (`found`). Failed:
// `error` is the errno.
struct OverOutcome {
    enum class Kind : uint8_t { Replaced, Gone, Changed, Failed };
    Kind kind = Kind::Failed;
    int error = 0;
    FileIdentity found;
};

// Every temporary name begins so: hidden, and never a preset's file name.
inline constexpr std::string_view TEMP_PREFIX = ".save-";
// The random hex digits after the prefix.
inline constexpr size_t TEMP_DIGITS = 16;
// A temporary file this old was left by a writer that stopped; a live save takes milliseconds.
inline constexpr std::chrono::minutes STALE_TEMP_AGE{5};

// A new file in an open directory, created exclusively under a fresh random name
// (TEMP_PREFIX, TEMP_DIGITS hex digits, then the suffix), so it always fits where a short file
// name fits. It is removed when it goes unless it was published. The directory must stay open
// meanwhile.
class TempFile {
public:
    TempFile() = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // 0, or the errno of the failure. Never follows a link and never opens an existing file.
    int create(int dir_fd, std::string_view suffix);
    const std::string& name() const { return name_; }
    int fd() const { return fd_.get(); }

    // The whole buffer, however many writes it takes; 0 or the errno.
    int write(std::span<const uint8_t> bytes);
    int write(std::string_view text);
    // Flushes to the disk when asked, then closes; 0 or the errno.
    int finish(bool flush);
    // Gives the file the target's name in the same directory. Without `replace` a taken name
    // gives EEXIST and changes nothing. 0 or the errno; the file is gone from its temporary name
    // only on success.
    int publish(const std::string& target, bool replace);
    // Takes the place of the file of the target's name in the same directory and removes it,
    // only while it is the one expected, and never makes the name anew. Where the file system
    // has it, the two names are exchanged in one step and the file that came out is checked
    // (anything else goes back), so the name never stands empty. Elsewhere the old file first
    // leaves the name for a name of its own, is checked (anything else goes back, never over
    // what took the name since), and the new one takes the name without replacing. Either way
    // a target another writer removes or replaces meanwhile is never brought back nor
    // overwritten. An old file that another writer's sweep of stale temporary files takes
    // first still counts as replaced. On success the file is gone from its temporary name.
    OverOutcome publish_over(const std::string& target, const FileIdentity& expected);
    // Removes the file now (nothing when it was published or never made).
    void discard();

private:
    OverOutcome after_exchange(const std::string& target, const FileIdentity& expected);
    OverOutcome set_aside_and_publish(const std::string& target, const FileIdentity& expected);
    // After an exchange: the file that came to the target meanwhile gets its name back.
    void undo_exchange(const std::string& target);

    int dir_fd_ = -1;  // not owned
    std::string name_;
    Fd fd_;
};

// ---- test seams ----
// Where publish_over lets a test change the folder: after its look at the target, and once the
// old file has left the target's name for `old_name` (by the exchange, or set aside without it)
// but before it is checked.
enum class PublishMoment : uint8_t { Looked, OldAside };
// Inert unless a test sets them; the product never does. Set on the thread that publishes, only
// while no other thread publishes.
struct PublishSeams {
    std::function<void(PublishMoment, int dir_fd, const std::string& old_name)> at;
    // Publishes as where the file system has no exchange (renameat2 gives EINVAL).
    bool without_exchange = false;
};
PublishSeams& publish_seams();

// The three ways to rename without replacing, in the order they are tried: renameat2 with
// RENAME_NOREPLACE; a hard link then unlinking the old name (a file system without the flag);
// claiming the target with an exclusive placeholder (a file, or an empty folder for a folder)
// and renaming over it (one without hard links either).
enum class NoReplaceWay : uint8_t { Rename, Link, Claim };

// Renames from/to relative to two open directories, never replacing what is at the target:
// EEXIST when the name is taken. 0 or the errno. `first` lets tests start with a later way.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to,
                      NoReplaceWay first = NoReplaceWay::Rename);

// Removes regular files (never links) in the directory whose names begin with "." and end in
// `suffix` and which were last changed more than `age` ago: what interrupted writers left.
void remove_stale_temps(int dir_fd, std::string_view suffix,
                        std::chrono::seconds age = STALE_TEMP_AGE);

// One whole file written as one change. `open` creates the temporary file beside the target at
// once, so a caller learns before any long work that the file can be written; `commit` flushes
// it and renames it over the target. Until then the old file stays as it was; a failure, or
// dropping it without commit, removes the temporary file. A target that is a link is written
// where the link leads; a replaced file keeps its permission bits. A character device (such as
// /dev/null) is written in place; other targets that are no regular file are refused.
class ReplacingWrite {
public:
    static Outcome<ReplacingWrite> open(const std::filesystem::path& target);

    ReplacingWrite(ReplacingWrite&&) noexcept = default;
    ReplacingWrite& operator=(ReplacingWrite&&) noexcept = default;

    Status write(std::span<const uint8_t> bytes);
    Status commit();

private:
    ReplacingWrite() = default;

    std::filesystem::path target_;  // the path messages name
    std::string leaf_;              // the target's name in its directory
    Fd dir_;
    TempFile temp_;
    Fd device_;  // set instead of temp_ for a character device
    int mode_ = -1;
};

}  // namespace tessiline::host_native
