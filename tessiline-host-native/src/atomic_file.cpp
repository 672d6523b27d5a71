/*
 * Writes files so that a target only ever changes to a complete new file. A TempFile is created
 * exclusively beside the target under a random name, filled, flushed and closed, then renamed onto
 * the target. publish_over swaps it in only while the target is still the file expected, using an
 * atomic exchange where the file system has one and a set-aside sequence otherwise.
 * rename_no_replace falls back from a no-replace rename, to a hard link, to an exclusive
 * placeholder. ReplacingWrite drives create, write, finish and publish for one path, following
 * links and writing character devices directly. The process-wide name counter and the test seams
 * are the only shared state.
 */
#include "tessiline-host-native/src/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "tessiline/src/text_lines.hpp"

namespace tessiline::host_native {

namespace fs = std::filesystem;

std::string path_error(const fs::path& path, int error) {
    return concat(path.string(), ": ", os_error_text(error));
}

// The self-move check keeps reset from closing the very descriptor about to be taken.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Setting -1 makes a second reset, or the destructor after a release, a no-op.
void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// TEMP_DIGITS hex digits no other writer draws: a counter through a bijective mix, keyed once
// per process by the kernel's random bytes (else the process, the clock and the address space).
std::string random_hex() {
    // The key is computed once per process. If getrandom cannot fill all 8 bytes without blocking,
    // the key is mixed instead from the pid, the clock and a stack address.
    static const uint64_t key = [] {
        uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            bits = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
                   (static_cast<uint64_t>(now.tv_sec) << 20) ^ reinterpret_cast<uintptr_t>(&now);
        }
        return bits;
    }();
    // An atomic counter gives every call in every thread its own value.
    static std::atomic<uint64_t> counter{0};
    // Counter + 1 times an odd constant plus the key, then xor-shift and multiply-by-odd steps,
    // each invertible on 64 bits. Distinct counter values in one process therefore always yield
    // distinct digits.
    uint64_t bits = key + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    static constexpr char DIGITS[] = "0123456789abcdef";
    static_assert(TEMP_DIGITS * 4 == 64);
    std::string hex(TEMP_DIGITS, '0');
    // Digits are taken lowest nibble first; 16 digits of 4 bits use every bit.
    for (size_t i = 0; i < TEMP_DIGITS; ++i) hex[i] = DIGITS[(bits >> (4 * i)) & 15];
    return hex;
}

// A fresh name for a temporary file: the prefix, the digits and the suffix.
std::string temp_name(std::string_view suffix) { return concat(TEMP_PREFIX, random_hex(), suffix); }

// Anything but a regular file yields none. mtime is folded into nanoseconds, so 3 s plus 5 ns
// becomes 3000000005.
std::optional<RegularFile> regular(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    const FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                static_cast<uint64_t>(st.st_size),
                                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                    static_cast<int64_t>(st.st_mtim.tv_nsec)};
    return RegularFile{identity, static_cast<uint32_t>(st.st_mode & 07777)};
}

void seam(PublishMoment moment, int dir_fd, const std::string& old_name) {
    // Calls the test hook only when one is set.
    if (const auto& at = publish_seams().at) at(moment, dir_fd, old_name);
}

// Loops because write may store fewer bytes than asked. EINTR retries; any other failure returns
// its errno with some bytes possibly already written.
int write_fully(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

std::optional<RegularFile> regular_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return regular(st);
}

// AT_SYMLINK_NOFOLLOW makes a link at the name report as no regular file.
std::optional<RegularFile> regular_file_at(int dir_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return regular(st);
}

PublishSeams& publish_seams() {
    static PublishSeams seams;
    return seams;
}

// ---- TempFile ----

TempFile::TempFile(TempFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      name_(std::exchange(other.name_, {})),
      fd_(std::move(other.fd_)) {}

// Discarding first removes any temporary file this object still holds before taking the other's.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        dir_fd_ = std::exchange(other.dir_fd_, -1);
        name_ = std::exchange(other.name_, {});
        fd_ = std::move(other.fd_);
    }
    return *this;
}

// O_EXCL with O_NOFOLLOW fails on any existing entry, link or not, so only a new file is opened.
// Only a name clash retries, up to 16 times; any other errno returns at once.
int TempFile::create(int dir_fd, std::string_view suffix) {
    discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = temp_name(suffix);
        const int fd = ::openat(dir_fd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            dir_fd_ = dir_fd;
            name_ = std::move(name);
            fd_ = Fd(fd);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int TempFile::write(std::span<const uint8_t> bytes) {
    // Fails with EBADF before create and after finish or discard.
    if (!fd_.valid()) return EBADF;
    return write_fully(fd_.get(), bytes.data(), bytes.size());
}

int TempFile::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The fsync makes the bytes durable before any rename exposes them. release hands the descriptor
// to close so Fd will not close it again. name_ stays so publish can still rename the file.
int TempFile::finish(bool flush) {
    if (!fd_.valid()) return EBADF;
    if (flush && ::fsync(fd_.get()) != 0) return errno;
    return ::close(fd_.release()) == 0 ? 0 : errno;
}

// name_ is cleared only on success, so a later discard never removes the published file. On
// failure the temporary file stays, for discard to remove.
int TempFile::publish(const std::string& target, bool replace) {
    if (name_.empty()) return ENOENT;
    if (replace) {
        if (::renameat(dir_fd_, name_.c_str(), dir_fd_, target.c_str()) != 0) return errno;
    } else if (const int error = rename_no_replace(dir_fd_, name_, dir_fd_, target); error != 0) {
        return error;
    }
    name_.clear();
    return 0;
}

// Checks identity first, then lets the exchange re-check the file that came out. ENOENT from the
// exchange means the target went after the look. EINVAL or ENOSYS means the file system has no
// exchange, so the set-aside path runs instead.
OverOutcome TempFile::publish_over(const std::string& target, const FileIdentity& expected) {
    using Kind = OverOutcome::Kind;
    if (name_.empty()) return {Kind::Failed, ENOENT, {}};
    const std::optional<RegularFile> there = regular_file_at(dir_fd_, target);
    if (!there) return {Kind::Gone, 0, {}};
    if (there->identity != expected) return {Kind::Changed, 0, there->identity};
    seam(PublishMoment::Looked, dir_fd_, target);
    if (!publish_seams().without_exchange) {
        if (::renameat2(dir_fd_, name_.c_str(), dir_fd_, target.c_str(), RENAME_EXCHANGE) == 0)
            return after_exchange(target, expected);
        if (errno == ENOENT) return {Kind::Gone, 0, {}};
        if (errno != EINVAL && errno != ENOSYS) return {Kind::Failed, errno, {}};
    }
    return set_aside_and_publish(target, expected);
}

OverOutcome TempFile::after_exchange(const std::string& target, const FileIdentity& expected) {
    using Kind = OverOutcome::Kind;
    // The old file now has the temporary name. Only the one expected may go.
    seam(PublishMoment::OldAside, dir_fd_, name_);
    struct stat st {};
    // The old file is read by name, without following links, to compare it with the expected
    // identity.
    if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        // Another writer's sweep of stale temporary files took it: the save is in place.
        if (error == ENOENT) {
            name_.clear();
            return {Kind::Replaced, 0, {}};
        }
        undo_exchange(target);
        return {Kind::Failed, error, {}};
    }
    if (const std::optional<RegularFile> old = regular(st); !old || old->identity != expected) {
        undo_exchange(target);
        if (!old) return {Kind::Gone, 0, {}};
        return {Kind::Changed, 0, old->identity};
    }
    // ENOENT here means a sweep removed the old file first, which still counts as replaced.
    if (::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        undo_exchange(target);
        return {Kind::Failed, error, {}};
    }
    name_.clear();
    return {Kind::Replaced, 0, {}};
}

void TempFile::undo_exchange(const std::string& target) {
    if (::renameat2(dir_fd_, name_.c_str(), dir_fd_, target.c_str(), RENAME_EXCHANGE) == 0) return;
    // Our file has left the target too: the other one takes the free name, never replacing.
    // Either way it is no longer ours to remove.
    rename_no_replace(dir_fd_, name_, dir_fd_, target);
    name_.clear();
}

OverOutcome TempFile::set_aside_and_publish(const std::string& target,
                                            const FileIdentity& expected) {
    using Kind = OverOutcome::Kind;
    // The old file leaves the name first, so one another writer removes meanwhile is not there
    // to move and stays removed.
    const std::string aside =
        temp_name(std::string_view(name_).substr(TEMP_PREFIX.size() + TEMP_DIGITS));
    // ENOENT means the target is already gone, so nothing was moved.
    if (const int error = rename_no_replace(dir_fd_, target, dir_fd_, aside); error != 0)
        return error == ENOENT ? OverOutcome{Kind::Gone, 0, {}}
                               : OverOutcome{Kind::Failed, error, {}};
    seam(PublishMoment::OldAside, dir_fd_, aside);
    struct stat st {};
    // errno is read right after the failed fstatat, before any other call can change it.
    const bool swept = ::fstatat(dir_fd_, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    if (swept && errno != ENOENT) {
        const int error = errno;
        rename_no_replace(dir_fd_, aside, dir_fd_, target);
        return {Kind::Failed, error, {}};
    }
    if (!swept) {
        if (const std::optional<RegularFile> old = regular(st); !old || old->identity != expected) {
            // Not the file looked at: it goes back, never over what took the name since.
            rename_no_replace(dir_fd_, aside, dir_fd_, target);
            if (!old) return {Kind::Gone, 0, {}};
            return {Kind::Changed, 0, old->identity};
        }
    }
    // The new file takes the target only while the name is free, so a file another writer put
    // there meanwhile is never overwritten.
    if (const int error = rename_no_replace(dir_fd_, name_, dir_fd_, target); error != 0) {
        if (error != EEXIST) {
            rename_no_replace(dir_fd_, aside, dir_fd_, target);
            return {Kind::Failed, error, {}};
        }
        // Another writer took the free name meanwhile: its file stays, and the old one goes as
        // it would have.
        ::unlinkat(dir_fd_, aside.c_str(), 0);
        const std::optional<RegularFile> now = regular_file_at(dir_fd_, target);
        // When the new occupant is no regular file, `found` is the all-zero identity.
        return {Kind::Changed, 0, now ? now->identity : FileIdentity{}};
    }
    name_.clear();
    // In place; an old file another writer's sweep took first is gone already.
    ::unlinkat(dir_fd_, aside.c_str(), 0);
    return {Kind::Replaced, 0, {}};
}

void TempFile::discard() {
    fd_.reset();
    // After a successful publish name_ is empty, so the published file is kept.
    if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
    name_.clear();
}

// ---- renaming without replacing ----

int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to,
                      NoReplaceWay first) {
    // Link and Claim start later in the chain, skipping the no-replace rename.
    if (first == NoReplaceWay::Rename) {
        if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
    }
    struct stat st {};
    // The entry must exist (ENOENT otherwise), and its type chooses between a folder and a file
    // placeholder.
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && first != NoReplaceWay::Claim) {
        // Folders skip this step because directories cannot be hard-linked. linkat fails with
        // EEXIST on a taken name, which is returned.
        if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
            // Both names lead to the file now; dropping the old one completes the move.
            if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
                const int error = errno;
                ::unlinkat(to_dir, to.c_str(), 0);
                return error;
            }
            return 0;
        }
        // Only these errors mean the file system lacks hard links; any other errno ends the call.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
    }
    // The exclusive placeholder takes the name from every other writer; the rename then
    // replaces only it.
    if (folder) {
        // mkdirat or O_EXCL fails with EEXIST on a taken name, so the name is claimed only while
        // it is free.
        if (::mkdirat(to_dir, to.c_str(), 0700) != 0) return errno;
    } else {
        const int fd = ::openat(to_dir, to.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        ::close(fd);
    }
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(to_dir, to.c_str(), folder ? AT_REMOVEDIR : 0);
        return error;
    }
    return 0;
}

void remove_stale_temps(int dir_fd, std::string_view suffix, std::chrono::seconds age) {
    // fdopendir takes ownership of the descriptor it is given, and closedir closes it. Working on
    // a dup keeps the caller's dir_fd open.
    const int fd = ::dup(dir_fd);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    ::rewinddir(dir);
    // An age of 5 minutes moves the cutoff 300 s back from now. Files whose mtime, in whole
    // seconds, is older are removed.
    const time_t cutoff = ::time(nullptr) - static_cast<time_t>(age.count());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // A name must start with "." and be at least two characters longer than the suffix: with
        // ".tmp", ".x.tmp" is the shortest that is checked.
        if (name.size() <= suffix.size() + 1 || !name.starts_with('.') || !name.ends_with(suffix))
            continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Links and folders are skipped because fstatat here does not follow links.
        if (S_ISREG(st.st_mode) && st.st_mtime < cutoff) ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// ---- ReplacingWrite ----

Outcome<ReplacingWrite> ReplacingWrite::open(const fs::path& target) {
    ReplacingWrite out;
    out.target_ = target;
    fs::path real = target;
    struct stat st {};
    // When the target is a link, canonical resolves it. If that fails, the link path is kept and
    // stat below follows it.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        if (fs::path resolved = fs::canonical(target, ec); !ec) real = std::move(resolved);
    }
    // A missing target leaves mode_ at -1, so the new file keeps the permissions create gave it.
    if (::stat(real.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(path_error(target, EISDIR));
        if (S_ISCHR(st.st_mode)) {
            // O_NOCTTY keeps a terminal device from becoming the controlling terminal. A device
            // gets no temporary file.
            out.device_ = Fd(::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
            if (!out.device_.valid()) return fail(path_error(target, errno));
            return out;
        }
        if (!S_ISREG(st.st_mode))
            return fail(concat(target.string(), ": it is not a regular file"));
        out.mode_ = static_cast<int>(st.st_mode & 07777);
    }
    out.leaf_ = real.filename().string();
    // Names such as "." or ".." cannot be a file's name in a directory.
    if (out.leaf_.empty() || out.leaf_ == "." || out.leaf_ == "..")
        return fail(path_error(target, EISDIR));
    const fs::path dir = real.has_parent_path() ? real.parent_path() : fs::path(".");
    // The directory is opened first, so every later step works relative to it even if the path
    // changes.
    out.dir_ = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.dir_.valid()) return fail(path_error(dir, errno));
    if (const int error = out.temp_.create(out.dir_.get(), ".tmp"); error != 0)
        return fail(path_error(target, error));
    // Copies the old file's permission bits onto the new one; a failure here is ignored.
    if (out.mode_ >= 0) ::fchmod(out.temp_.fd(), static_cast<mode_t>(out.mode_));
    return out;
}

Status ReplacingWrite::write(std::span<const uint8_t> bytes) {
    const int error = device_.valid() ? write_fully(device_.get(), bytes.data(), bytes.size())
                                      : temp_.write(bytes);
    if (error == 0) return {};
    // Discarding closes and removes the temporary file. A later commit then fails with EBADF
    // rather than publishing partial bytes.
    temp_.discard();
    return fail(path_error(target_, error));
}

Status ReplacingWrite::commit() {
    if (device_.valid()) {
        return ::close(device_.release()) == 0 ? Status{} : fail(path_error(target_, errno));
    }
    // The order is fsync and close first, then rename over the leaf. Readers of the target see
    // either the old file or the complete new one.
    int error = temp_.finish(true);
    if (error == 0) error = temp_.publish(leaf_, true);
    if (error != 0) {
        temp_.discard();
        return fail(path_error(target_, error));
    }
    ::fsync(dir_.get());
    return {};
}

}  // namespace tessiline::host_native
