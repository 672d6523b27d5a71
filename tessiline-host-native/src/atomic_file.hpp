#pragma once
// Files written as one change: the bytes go to a temporary file beside the target under a name
// no other writer uses, and only a complete file takes the target's name. Several processes may
// write into one folder at once; none ever removes or replaces what another is writing. Any
// thread; every call blocks on the file system.
#include <chrono>
#include <cstdint>
#include <filesystem>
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
    // Takes the place of the regular file of the target's name in the same directory and
    // removes it, never making the name anew: ENOENT, with nothing changed, when no regular
    // file is there. One exchange of the two names where the file system has it, so a target
    // another writer removes meanwhile is never brought back; elsewhere a look just before
    // the rename. 0 or the errno.
    int publish_over(const std::string& target);
    // Removes the file now (nothing when it was published or never made).
    void discard();

private:
    int dir_fd_ = -1;  // not owned
    std::string name_;
    Fd fd_;
};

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
