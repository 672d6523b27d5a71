#include "tessiline-host-native/src/preset_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::host_native {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VENDOR_FOLDER_LEAF = "Presets";
constexpr std::string_view TEMP_SUFFIX = ".tmp";
// A preset is a few kilobytes; anything far beyond that is no preset of ours.
constexpr size_t MAX_PRESET_FILE_BYTES = 64u << 20;

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::string path_error(const fs::path& path, int error) {
    return concat(path.string(), ": ", system_error_text(error));
}

std::string file_name_of(std::string_view name) { return concat(name, ".", PRESET_EXTENSION); }

std::string temp_name_of(std::string_view name) {
    return concat(".", name, ".", PRESET_EXTENSION, TEMP_SUFFIX);
}

// lstat: what is at the path itself, links not followed.
std::optional<struct stat> entry_at(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// stat: what the path leads to.
std::optional<struct stat> target_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool is_existing_file(const fs::path& path) {
    const auto st = target_of(path);
    return st && S_ISREG(st->st_mode);
}

bool same_entry(const fs::path& a, const fs::path& b) {
    const auto sa = entry_at(a);
    const auto sb = entry_at(b);
    return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

bool lies_inside(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    const std::string& r = root.native();
    if (p == r) return true;
    if (r == "/") return !p.empty() && p.front() == '/';
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// The path an open descriptor stands for, when the system can say.
std::optional<fs::path> path_of_fd(int fd) {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return path;
}

// Names in a directory: every entry but "." and "..".
std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

// The preset name of a directory entry, when it is one: an existing file (links count by what
// they lead to) named "{name}.preset" whose name is valid, clean and not hidden.
std::optional<std::string> preset_name_of(const fs::path& dir, std::string_view entry) {
    const std::string ending = concat(".", PRESET_EXTENSION);
    if (entry.size() <= ending.size() || !entry.ends_with(ending)) return std::nullopt;
    const std::string_view stem = entry.substr(0, entry.size() - ending.size());
    if (!is_valid_utf8(stem) || stem.front() == '.') return std::nullopt;
    const auto checked = check_preset_name(stem);
    if (!checked || *checked != stem) return std::nullopt;
    if (!is_existing_file(dir / std::string(entry))) return std::nullopt;
    return std::string(stem);
}

std::vector<std::string> preset_names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const std::string& entry : entries_of(dir))
        if (auto name = preset_name_of(dir, entry)) names.push_back(std::move(*name));
    return names;
}

// A whole file, written and flushed; the descriptor is closed either way.
int write_all(Fd fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd.get(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd.get()) != 0) return errno;
    return ::close(fd.release()) == 0 ? 0 : errno;
}

// Renames within or between two directories, never replacing what is at the target unless
// `replace` says so.
int rename_entry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                 bool replace) {
    if (!replace) {
        if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // File systems without the flag: the caller has just seen the target free.
        if (errno != EINVAL && errno != ENOSYS) return errno;
    }
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

const char* process_env(const char* name) { return std::getenv(name); }

// An environment value that names a directory: set, not empty, absolute.
std::optional<fs::path> usable_dir(const EnvLookup& env, const char* name) {
    const char* value = env(name);
    if (!value || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::string system_error_text(int error) {
    return concat(std::generic_category().message(error), " (os error ", std::to_string(error),
                  ")");
}

std::optional<fs::path> preset_root(std::string_view vendor, std::string_view product,
                                    const EnvLookup& env_in) {
    const EnvLookup env = env_in ? env_in : EnvLookup(process_env);
    std::optional<fs::path> data = usable_dir(env, "APPDATA");
    if (!data) data = usable_dir(env, "XDG_DATA_HOME");
    if (!data) {
        if (auto home = usable_dir(env, "HOME")) data = *home / ".local" / "share";
    }
    if (!data) return std::nullopt;
    return *data / std::string(vendor) / std::string(product) / std::string(VENDOR_FOLDER_LEAF);
}

std::unique_ptr<PresetStore> open_user_preset_store(std::string_view vendor,
                                                    std::string_view product,
                                                    const EnvLookup& env) {
    if (auto root = preset_root(vendor, product, env))
        return std::make_unique<FilePresetStore>(std::move(*root));
    return std::make_unique<MemoryPresetStore>();
}

// ---- FilePresetStore ----

FilePresetStore::FilePresetStore(fs::path root) : root_(std::move(root)) {}

fs::path FilePresetStore::folder_path(const std::optional<std::string>& folder) const {
    return folder ? root_ / *folder : root_;
}

fs::path FilePresetStore::preset_path(const PresetId& id) const {
    return folder_path(id.folder) / file_name_of(id.name);
}

Outcome<fs::path> FilePresetStore::ensure_root() const {
    // Each missing level in turn, so a file in the way is reported as such.
    fs::path at;
    for (const fs::path& part : root_) {
        at /= part;
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return fail(path_error(at, errno));
    }
    const auto st = target_of(root_);
    if (!st) return fail(path_error(root_, errno));
    if (!S_ISDIR(st->st_mode)) return fail(path_error(root_, ENOTDIR));
    std::error_code ec;
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return fail(path_error(root_, ec.value()));
    return canonical;
}

Outcome<fs::path> FilePresetStore::check_inside(const fs::path& path) const {
    auto root = ensure_root();
    if (!root) return root;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(path_error(path, ec.value()));
    if (!lies_inside(canonical, *root))
        return fail(concat(path.string(), " is outside the preset folder ", root->string()));
    return canonical;
}

Outcome<fs::path> FilePresetStore::check_folder(std::string_view folder) const {
    const fs::path path = root_ / std::string(folder);
    const auto st = entry_at(path);
    if (!st) return fail(no_folder_message(folder));
    if (!S_ISDIR(st->st_mode)) return fail(concat("\"", folder, "\" is not a folder"));
    auto inside = check_inside(path);
    if (!inside) return inside;
    return path;
}

Outcome<std::string> FilePresetStore::listed_folder_name(std::string_view name) const {
    // Refuses "", ".", ".." and separators, so only a direct child of the root is ever touched.
    auto checked = check_folder_name(name);
    if (!checked) return checked;
    if (*checked != name) return fail(no_folder_message(name));
    return checked;
}

namespace {

// A directory opened for changes, after its path was found inside the root.
Outcome<Fd> open_dir_inside(const FilePresetStore& store, const fs::path& dir) {
    auto canonical = store.check_inside(dir);
    if (!canonical) return fail(canonical.error());
    Fd fd(::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail(path_error(dir, errno));
    // The directory actually opened must still be inside, whatever changed since the check.
    const auto root = store.ensure_root();
    if (!root) return fail(root.error());
    if (const auto opened = path_of_fd(fd.get()); opened && !lies_inside(*opened, *root))
        return fail(concat(dir.string(), " is outside the preset folder ", root->string()));
    return fd;
}

}  // namespace

std::vector<PresetFolder> FilePresetStore::list() const {
    std::vector<PresetFolder> listing;
    listing.push_back(PresetFolder{std::nullopt, preset_names_in(root_)});
    for (const std::string& entry : entries_of(root_)) {
        const fs::path path = root_ / entry;
        const auto st = entry_at(path);
        if (!st || !S_ISDIR(st->st_mode) || !is_valid_utf8(entry)) continue;
        const auto checked = check_folder_name(entry);
        if (!checked || *checked != entry) continue;
        listing.push_back(PresetFolder{entry, preset_names_in(path)});
    }
    sort_listing(listing);
    return listing;
}

std::optional<std::string> FilePresetStore::load(const PresetId& id) const {
    const auto checked = check_preset_id(id);
    if (!checked) return std::nullopt;
    // Non-blocking, so a FIFO named like a preset cannot hang the editor.
    Fd fd(::open(preset_path(*checked).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<uint64_t>(st.st_size) > MAX_PRESET_FILE_BYTES) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > MAX_PRESET_FILE_BYTES) return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

Status FilePresetStore::save(const PresetId& id, std::string_view text) {
    auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    if (auto root = ensure_root(); !root) return fail(root.error());
    fs::path dir = root_;
    if (checked->folder) {
        if (!entry_at(root_ / *checked->folder)) {
            if (Status created = create_folder(*checked->folder); !created) return created;
        }
        auto folder = check_folder(*checked->folder);
        if (!folder) return fail(folder.error());
        dir = *folder;
    }
    auto dir_fd = open_dir_inside(*this, dir);
    if (!dir_fd) return fail(dir_fd.error());
    const int dfd = dir_fd->get();

    const std::string temp = temp_name_of(checked->name);
    const fs::path temp_path = dir / temp;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd out(::openat(dfd, temp.c_str(), flags, 0666));
    if (!out.valid() && errno == EEXIST) {
        // A leftover of an interrupted save: replace it, and never write through a link.
        if (::unlinkat(dfd, temp.c_str(), 0) != 0) return fail(path_error(temp_path, errno));
        out = Fd(::openat(dfd, temp.c_str(), flags, 0666));
    }
    if (!out.valid()) return fail(path_error(temp_path, errno));
    if (const int error = write_all(std::move(out), text); error != 0) {
        ::unlinkat(dfd, temp.c_str(), 0);
        return fail(path_error(temp_path, error));
    }
    const std::string file = file_name_of(checked->name);
    if (::renameat(dfd, temp.c_str(), dfd, file.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dfd, temp.c_str(), 0);
        return fail(path_error(dir / file, error));
    }
    ::fsync(dfd);
    return {};
}

Status FilePresetStore::delete_preset(const PresetId& id) {
    auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    const fs::path path = preset_path(*checked);
    if (!is_existing_file(path)) return fail(no_preset_message(*checked));
    auto dir_fd = open_dir_inside(*this, folder_path(checked->folder));
    if (!dir_fd) return fail(dir_fd.error());
    if (::unlinkat(dir_fd->get(), file_name_of(checked->name).c_str(), 0) != 0)
        return fail(path_error(path, errno));
    return {};
}

Status FilePresetStore::create_folder(std::string_view name) {
    auto checked = check_folder_name(name);
    if (!checked) return fail(checked.error());
    if (auto root = ensure_root(); !root) return fail(root.error());
    const fs::path path = root_ / *checked;
    if (entry_at(path)) return fail(folder_exists_message(*checked));
    auto root_fd = open_dir_inside(*this, root_);
    if (!root_fd) return fail(root_fd.error());
    if (::mkdirat(root_fd->get(), checked->c_str(), 0777) != 0)
        return fail(path_error(path, errno));
    return {};
}

Status FilePresetStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto target = check_folder_name(new_name);
    if (!target) return fail(target.error());
    auto source = listed_folder_name(old_name);
    if (!source) return fail(source.error());
    auto old_path = check_folder(*source);
    if (!old_path) return fail(old_path.error());
    if (*source == *target) return {};
    const fs::path new_path = root_ / *target;
    // A case-only rename may find its own folder under the new name on a case-insensitive
    // file system; any other entry there is a clash.
    const bool same_folder = equals_ascii_case(*source, *target) && same_entry(*old_path, new_path);
    if (entry_at(new_path) && !same_folder) return fail(folder_exists_message(*target));
    auto root_fd = open_dir_inside(*this, root_);
    if (!root_fd) return fail(root_fd.error());
    if (const int error =
            rename_entry(root_fd->get(), *source, root_fd->get(), *target, same_folder);
        error != 0)
        return fail(path_error(*old_path, error));
    return {};
}

Status FilePresetStore::delete_folder(std::string_view name) {
    auto folder = listed_folder_name(name);
    if (!folder) return fail(folder.error());
    auto path = check_folder(*folder);
    if (!path) return fail(path.error());
    auto dir_fd = open_dir_inside(*this, *path);
    if (!dir_fd) return fail(dir_fd.error());
    std::vector<std::string> files;
    for (const std::string& preset : preset_names_in(*path)) files.push_back(file_name_of(preset));
    for (const std::string& entry : entries_of(*path)) {
        const bool ours =
            entry.starts_with('.') && entry.ends_with(concat(".", PRESET_EXTENSION, TEMP_SUFFIX));
        const auto st = entry_at(*path / entry);
        if (ours && st && S_ISREG(st->st_mode)) files.push_back(entry);
    }
    for (const std::string& file : files)
        if (::unlinkat(dir_fd->get(), file.c_str(), 0) != 0 && errno != ENOENT)
            return fail(path_error(*path / file, errno));
    auto root_fd = open_dir_inside(*this, root_);
    if (!root_fd) return fail(root_fd.error());
    if (::unlinkat(root_fd->get(), folder->c_str(), AT_REMOVEDIR) != 0)
        return fail(path_error(*path, errno));
    return {};
}

bool FilePresetStore::exists(const PresetId& id) const {
    const auto checked = check_preset_id(id);
    return checked && entry_at(preset_path(*checked)).has_value();
}

Status FilePresetStore::rename_preset(const PresetId& id, std::string_view new_name) {
    auto from = check_preset_id(id);
    if (!from) return fail(from.error());
    auto to = check_preset_id(PresetId(from->folder, std::string(new_name)));
    if (!to) return fail(to.error());
    return move_file(*from, *to);
}

Status FilePresetStore::move_preset(const PresetId& id, const std::optional<std::string>& folder) {
    auto from = check_preset_id(id);
    if (!from) return fail(from.error());
    auto to = check_preset_id(PresetId(folder, from->name));
    if (!to) return fail(to.error());
    return move_file(*from, *to);
}

Status FilePresetStore::move_file(const PresetId& from, const PresetId& to) {
    if (from == to) return {};
    const fs::path source = preset_path(from);
    const fs::path target = preset_path(to);
    if (!is_existing_file(source)) return fail(no_preset_message(from));
    // A case-only rename may find its own file under the new name on a case-insensitive file
    // system; any other entry there is a clash.
    const bool same_file = from.folder == to.folder && equals_ascii_case(from.name, to.name) &&
                           same_entry(source, target);
    if (entry_at(target) && !same_file) return fail(preset_exists_message(to));
    if (to.folder) {
        if (auto folder = check_folder(*to.folder); !folder) return fail(folder.error());
    }
    auto from_fd = open_dir_inside(*this, folder_path(from.folder));
    if (!from_fd) return fail(from_fd.error());
    auto to_fd = open_dir_inside(*this, folder_path(to.folder));
    if (!to_fd) return fail(to_fd.error());
    if (const int error = rename_entry(from_fd->get(), file_name_of(from.name), to_fd->get(),
                                       file_name_of(to.name), same_file);
        error != 0)
        return fail(path_error(source, error));
    return {};
}

}  // namespace tessiline::host_native
