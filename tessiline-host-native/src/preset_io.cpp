#include "tessiline-host-native/src/preset_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "tessiline-text/src/utf8.hpp"
#include "tessiline/src/file_text.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::host_native {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VENDOR_FOLDER_LEAF = "Presets";
// What a preset's temporary file names end in (leftovers of older builds end so too).
constexpr std::string_view TEMP_SUFFIX = ".preset.tmp";
// A save's temporary name does not grow with the preset's name: the name rule's limit on the
// preset's own file name is the only one a save can meet.
static_assert(TEMP_PREFIX.size() + TEMP_DIGITS + TEMP_SUFFIX.size() <= MAX_FILE_NAME_BYTES);
// Up to this many new presets are flushed one by one; more flush the whole file system once.
constexpr size_t FLUSH_ONE_BY_ONE = 8;

std::string file_name_of(std::string_view name) { return concat(name, ".", PRESET_EXTENSION); }

// A preset's version is its file's identity, word for word.
PresetVersion version_of(const FileIdentity& file) {
    return PresetVersion{
        {file.device, file.inode, file.size, static_cast<uint64_t>(file.mtime_ns)}};
}
FileIdentity identity_of(const PresetVersion& version) {
    const auto& w = version.words;
    return FileIdentity{w[0], w[1], w[2], static_cast<int64_t>(w[3])};
}

std::string read_only_message(const PresetId& id) {
    return concat(typographic_quote(id.name), " is read-only; nothing was saved");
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

// A regular file at the path itself (a link is none).
bool is_preset_file(const fs::path& path) {
    const auto st = entry_at(path);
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

// A folder directly under an open directory, never through a link.
Fd open_child_dir(int parent, const std::string& name) {
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Names in an open directory: every entry but "." and "..".
std::vector<std::string> entries_of(int dir_fd) {
    std::vector<std::string> names;
    const int fd = ::dup(dir_fd);
    if (fd < 0) return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

// Why a name on disk is no preset or folder name the store can address; none when it is one.
std::optional<std::string> name_problem(std::string_view name, bool folder) {
    if (!is_valid_utf8(name)) return std::string("its name is not valid UTF-8");
    const auto checked = folder ? check_folder_name(name) : check_preset_name(name);
    if (!checked) return checked.error();
    if (*checked != name) return std::string("its name begins or ends with white space");
    return std::nullopt;
}

std::string left_out_message(std::string_view shown, std::string_view reason) {
    return concat(typographic_quote(utf8_sanitize(shown)), ": ", reason);
}

constexpr std::string_view LINK_REASON =
    "it is a link; only files and folders inside the preset folder are read";

// The presets of one open directory (a folder, or the root), with what they leave out. In the
// root, `folders` gets the folders to list.
void scan_directory(int dir_fd, std::string_view prefix, std::vector<std::string>& presets,
                    std::vector<std::string>* folders, std::vector<std::string>& left_out) {
    const std::string ending = concat(".", PRESET_EXTENSION);
    for (const std::string& entry : entries_of(dir_fd)) {
        // Hidden entries (temporary files among them) are nobody's presets.
        if (entry.starts_with('.')) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string shown = concat(prefix, entry);
        if (S_ISDIR(st.st_mode)) {
            if (!folders) {
                left_out.push_back(left_out_message(shown, "folders inside folders are not read"));
            } else if (auto problem = name_problem(entry, true)) {
                left_out.push_back(left_out_message(shown, *problem));
            } else {
                folders->push_back(entry);
            }
            continue;
        }
        const bool named_like_a_preset = entry.size() > ending.size() && entry.ends_with(ending);
        if (!named_like_a_preset) {
            struct stat target {};
            if (S_ISLNK(st.st_mode) && folders &&
                ::fstatat(dir_fd, entry.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
                left_out.push_back(left_out_message(shown, LINK_REASON));
            continue;
        }
        const std::string_view stem =
            std::string_view(entry).substr(0, entry.size() - ending.size());
        if (S_ISLNK(st.st_mode)) {
            left_out.push_back(left_out_message(shown, LINK_REASON));
        } else if (!S_ISREG(st.st_mode)) {
            left_out.push_back(left_out_message(shown, "it is not a regular file"));
        } else if (auto problem = name_problem(stem, false)) {
            left_out.push_back(left_out_message(shown, *problem));
        } else {
            presets.emplace_back(stem);
        }
    }
}

// Renames within or between two directories, never replacing what is at the target unless
// `replace` says so.
int rename_entry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                 bool replace) {
    if (!replace) return rename_no_replace(from_dir, from, to_dir, to);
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
    if (const auto there = target_of(root_); !there || !S_ISDIR(there->st_mode)) {
        fs::path at;
        for (const fs::path& part : root_) {
            at /= part;
            if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(path_error(at, errno));
        }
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

Outcome<Fd> FilePresetStore::open_root() const {
    auto root = ensure_root();
    if (!root) return fail(root.error());
    Fd fd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(path_error(root_, errno));
    // What was opened must be the root found, whatever changed since.
    if (const auto opened = path_of_fd(fd.get()); opened && *opened != *root)
        return fail(concat(root_.string(), " is outside the preset folder ", root->string()));
    return fd;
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

std::optional<std::string> FilePresetStore::root_problem() const {
    struct stat st {};
    if (::stat(root_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return concat(root_.string(), " is a file, not a folder");
        if (::access(root_.c_str(), R_OK | X_OK) != 0) return path_error(root_, errno);
        return std::nullopt;
    }
    if (errno == ENOENT) return std::nullopt;
    if (errno == ENOTDIR) {
        // A file stands where one of the folders on the way should be: name it.
        for (fs::path at = root_.parent_path(); !at.empty() && at != at.parent_path();
             at = at.parent_path()) {
            if (const auto there = target_of(at); there && !S_ISDIR(there->st_mode))
                return concat(root_.string(), " can't be the preset folder: ", at.string(),
                              " is a file, not a folder");
        }
    }
    return path_error(root_, errno);
}

FilePresetStore::Scan FilePresetStore::scan() const {
    Scan scan;
    scan.listing.push_back(PresetFolder{std::nullopt, {}});
    // The root itself may be a link (users keep it elsewhere); nothing inside it is followed.
    const Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return scan;
    std::vector<std::string> folders;
    scan_directory(root.get(), "", scan.listing[0].names, &folders, scan.left_out);
    for (const std::string& folder : folders) {
        PresetFolder entry{folder, {}};
        const Fd dir = open_child_dir(root.get(), folder);
        if (dir.valid()) {
            scan_directory(dir.get(), concat(folder, "/"), entry.names, nullptr, scan.left_out);
        } else {
            scan.left_out.push_back(
                left_out_message(folder, concat("it can't be read: ", os_error_text(errno))));
        }
        scan.listing.push_back(std::move(entry));
    }
    sort_listing(scan.listing);
    std::sort(scan.left_out.begin(), scan.left_out.end());
    return scan;
}

std::vector<PresetFolder> FilePresetStore::list() const { return scan().listing; }

std::vector<std::string> FilePresetStore::unlisted() const { return scan().left_out; }

Outcome<StoredPreset> FilePresetStore::read(const PresetId& id) const {
    const auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    const Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return fail(no_preset_message(*checked));
    Fd folder;
    if (checked->folder) {
        folder = open_child_dir(root.get(), *checked->folder);
        if (!folder.valid()) return fail(no_preset_message(*checked));
    }
    // Non-blocking, so a FIFO named like a preset cannot hang the editor; never through a link.
    const std::string file = file_name_of(checked->name);
    const Fd fd(::openat(folder.valid() ? folder.get() : root.get(), file.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return fail(no_preset_message(*checked));
        if (errno == ELOOP) return fail(std::string(LINK_REASON));
        return fail(concat("it can't be read: ", os_error_text(errno)));
    }
    // Taken before the read: a change made while it reads then shows as another version.
    const std::optional<RegularFile> file_read = regular_file(fd.get());
    FileText read = read_text_file(fd.get(), MAX_LIBRARY_BYTES);
    switch (read.fault) {
        case FileText::Fault::None:
            if (!file_read) return fail("it is not a regular file");
            return StoredPreset{std::move(read.text), version_of(file_read->identity)};
        case FileText::Fault::System:
            return fail(concat("it can't be read: ", os_error_text(read.error)));
        case FileText::Fault::Directory:
        case FileText::Fault::NotRegular:
            return fail("it is not a regular file");
        case FileText::Fault::TooLarge:
            return fail(concat("it is larger than ", std::to_string(MAX_LIBRARY_BYTES >> 20),
                               " MiB, the most a preset may hold"));
        case FileText::Fault::NotUtf8:
            break;
    }
    return fail("it is not valid UTF-8 text");
}

Outcome<SaveResult> FilePresetStore::write(const PresetId& id, std::string_view text,
                                           SaveMode how) {
    using Kind = SaveMode::Kind;
    const SaveResult gone{SaveResult::Kind::Gone, {}};
    auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    // Nothing to replace: not even the root or the folder is made for it. The write itself
    // looks again.
    if (how.kind == Kind::Over && !is_preset_file(preset_path(*checked))) return gone;
    // The folder is a child of the very directory opened as the root, so nothing this writes
    // can land outside the root.
    auto opened_root = open_root();
    if (!opened_root) return fail(opened_root.error());
    const Fd root_fd = std::move(*opened_root);
    fs::path dir = root_;
    Fd folder_fd;
    if (checked->folder) {
        dir = root_ / *checked->folder;
        folder_fd = open_child_dir(root_fd.get(), *checked->folder);
        // A folder that has gone took the preset with it.
        if (!folder_fd.valid() && errno == ENOENT && how.kind == Kind::Over) return gone;
        if (!folder_fd.valid() && errno == ENOENT) {
            // Another writer may create it at the same moment: that one is as good as ours.
            if (Status created = create_folder(*checked->folder); !created && !entry_at(dir))
                return fail(created.error());
            folder_fd = open_child_dir(root_fd.get(), *checked->folder);
        }
        if (!folder_fd.valid()) {
            if (errno == ENOENT) return fail(no_folder_message(*checked->folder));
            if (errno == ENOTDIR || errno == ELOOP)
                return fail(concat("\"", *checked->folder, "\" is not a folder"));
            return fail(path_error(dir, errno));
        }
    }
    const int dfd = checked->folder ? folder_fd.get() : root_fd.get();
    const std::string file = file_name_of(checked->name);
    // A preset replaced keeps its permissions, and one no one may write is never written.
    std::optional<RegularFile> old;
    if (how.kind != Kind::New) {
        old = regular_file_at(dfd, file);
        if (old && old->read_only()) return fail(read_only_message(*checked));
        if (how.kind == Kind::Over) {
            if (!old) return gone;
            if (version_of(old->identity) != how.version)
                return SaveResult{SaveResult::Kind::Changed, version_of(old->identity)};
        }
    }
    // What writers that stopped left behind goes, once per folder; a fresh temporary file may
    // be another writer's save in progress and stays.
    if (swept_.insert(checked->folder).second) remove_stale_temps(dfd, TEMP_SUFFIX);

    TempFile temp;
    if (const int error = temp.create(dfd, TEMP_SUFFIX); error != 0)
        return fail(path_error(dir / concat(TEMP_PREFIX, "…", TEMP_SUFFIX), error));
    int error = temp.write(text);
    if (error == 0 && old && ::fchmod(temp.fd(), static_cast<mode_t>(old->mode)) != 0)
        error = errno;
    // The written file's identity is the new version: a rename keeps it.
    const std::optional<RegularFile> written = error == 0 ? regular_file(temp.fd()) : std::nullopt;
    if (error == 0 && !written) error = EIO;
    // A replaced preset's old text is at stake, so its new text is on the disk before the
    // rename; a new preset replaces nothing and is flushed with the others later.
    const bool replace = how.kind != Kind::New;
    if (error == 0) error = temp.finish(replace);
    if (error != 0) return fail(path_error(dir / temp.name(), error));
    if (how.kind == Kind::Over) {
        const OverOutcome over = temp.publish_over(file, identity_of(how.version));
        switch (over.kind) {
            case OverOutcome::Kind::Replaced:
                break;
            case OverOutcome::Kind::Gone:
                return gone;
            case OverOutcome::Kind::Changed:
                return SaveResult{SaveResult::Kind::Changed, version_of(over.found)};
            case OverOutcome::Kind::Failed:
                return fail(path_error(dir / file, over.error));
        }
    } else if (const int published = temp.publish(file, replace); published != 0) {
        if (!replace && published == EEXIST) return SaveResult{SaveResult::Kind::Taken, {}};
        return fail(path_error(dir / file, published));
    }
    if (replace) {
        ::fsync(dfd);
    } else if (!many_unflushed_) {
        unflushed_.push_back(std::move(*checked));
        if (unflushed_.size() > FLUSH_ONE_BY_ONE) {
            many_unflushed_ = true;
            unflushed_.clear();
        }
    }
    return SaveResult{SaveResult::Kind::Saved, version_of(written->identity)};
}

Status FilePresetStore::flush() {
    const bool whole = std::exchange(many_unflushed_, false);
    const std::vector<PresetId> presets = std::exchange(unflushed_, {});
    if (!whole && presets.empty()) return {};
    const Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return fail(path_error(root_, errno));
    if (whole) {
        if (::syncfs(root.get()) != 0) return fail(path_error(root_, errno));
        return {};
    }
    for (const PresetId& id : presets) {
        Fd folder;
        if (id.folder) folder = open_child_dir(root.get(), *id.folder);
        const int dir = folder.valid() ? folder.get() : root.get();
        const Fd file(::openat(dir, file_name_of(id.name).c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A preset that went meanwhile needs no flush.
        if (file.valid() && ::fsync(file.get()) != 0)
            return fail(path_error(preset_path(id), errno));
        ::fsync(dir);
    }
    return {};
}

Status FilePresetStore::delete_preset(const PresetId& id) {
    auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    const fs::path path = preset_path(*checked);
    if (!is_preset_file(path)) return fail(no_preset_message(*checked));
    auto dir_fd = open_dir_inside(*this, folder_path(checked->folder));
    if (!dir_fd) return fail(dir_fd.error());
    if (::unlinkat(dir_fd->get(), file_name_of(checked->name).c_str(), 0) != 0)
        return fail(path_error(path, errno));
    return {};
}

Status FilePresetStore::create_folder(std::string_view name) {
    auto checked = check_folder_name(name);
    if (!checked) return fail(checked.error());
    auto root_fd = open_root();
    if (!root_fd) return fail(root_fd.error());
    const fs::path path = root_ / *checked;
    if (struct stat st{};
        ::fstatat(root_fd->get(), checked->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return fail(concat("\"", *checked,
                               "\" is a link; presets are kept only in real folders inside the "
                               "preset folder (rename or remove the link)"));
        return fail(folder_exists_message(*checked));
    }
    if (::mkdirat(root_fd->get(), checked->c_str(), 0777) != 0)
        return fail(errno == EEXIST ? folder_exists_message(*checked) : path_error(path, errno));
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
        return fail(error == EEXIST || error == ENOTEMPTY ? folder_exists_message(*target)
                                                          : path_error(*old_path, error));
    return {};
}

Status FilePresetStore::delete_folder(std::string_view name) {
    auto folder = listed_folder_name(name);
    if (!folder) return fail(folder.error());
    auto path = check_folder(*folder);
    if (!path) return fail(path.error());
    auto dir_fd = open_dir_inside(*this, *path);
    if (!dir_fd) return fail(dir_fd.error());
    auto root_fd = open_dir_inside(*this, root_);
    if (!root_fd) return fail(root_fd.error());
    // A root that cannot take changes could not let the folder go either: find out before any
    // preset is removed, so a refused delete loses nothing.
    {
        TempFile probe;
        if (const int error = probe.create(root_fd->get(), TEMP_SUFFIX); error != 0)
            return fail(path_error(*path, error));
    }
    // What interrupted saves left goes too; a save in progress keeps the folder.
    remove_stale_temps(dir_fd->get(), TEMP_SUFFIX);
    std::vector<std::string> presets, ignored_left_out;
    scan_directory(dir_fd->get(), "", presets, nullptr, ignored_left_out);
    std::vector<std::string> files;
    for (const std::string& preset : presets) files.push_back(file_name_of(preset));
    for (const std::string& file : files)
        if (::unlinkat(dir_fd->get(), file.c_str(), 0) != 0 && errno != ENOENT)
            return fail(path_error(*path / file, errno));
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
    if (!is_preset_file(source)) return fail(no_preset_message(from));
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
        return fail(error == EEXIST ? preset_exists_message(to) : path_error(source, error));
    return {};
}

// ---- importing and exporting through the native file dialogs ----

namespace {

constexpr std::string_view LIBRARY_EXTENSION = "presetbank";

bool is_control_char(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// A name's characters that a file name cannot hold become "_"; leading dots go.
std::string safe_stem(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const char32_t c = text::next_code_point(name, i);
        if (c == U'/' || c == U'\\' || c == U':' || is_control_char(c))
            out += '_';
        else
            text::append_utf8(out, c);
    }
    const size_t first = out.find_first_not_of('.');
    out.erase(0, first == std::string::npos ? out.size() : first);
    return out.empty() ? std::string("Preset") : out;
}

// The text written beside the file, then renamed over it.
Status write_export_file(const fs::path& path, std::string_view text) {
    auto out = ReplacingWrite::open(path);
    Status done =
        out ? out->write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            : Status(fail(out.error()));
    if (done) done = out->commit();
    if (done) return done;
    // The user has just chosen the file: the status names the reason only.
    const std::string prefix = path.string() + ": ";
    std::string message = done.error();
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    return fail(std::move(message));
}

}  // namespace

std::string export_file_name(std::string_view suggested) {
    const std::string clean = utf8_sanitize(suggested);
    const std::string_view name = clean;
    for (const std::string_view extension : {LIBRARY_EXTENSION, PRESET_EXTENSION}) {
        const std::string ending = concat(".", extension);
        if (name.size() >= ending.size() && name.ends_with(ending))
            return safe_stem(name.substr(0, name.size() - ending.size())) + ending;
    }
    return safe_stem(name);
}

FileDialogRequest export_request(std::string_view suggested_name) {
    FileDialogRequest request;
    request.save = true;
    request.file_name = export_file_name(suggested_name);
    const size_t dot = request.file_name.rfind('.');
    const bool library = dot != std::string::npos &&
                         std::string_view(request.file_name).substr(dot + 1) == LIBRARY_EXTENSION;
    request.title = library ? "Export User Presets" : "Export Preset";
    request.filter_name = library ? "Preset library" : "Preset";
    request.extensions = {std::string(library ? LIBRARY_EXTENSION : PRESET_EXTENSION)};
    return request;
}

FileDialogRequest import_request() {
    FileDialogRequest request;
    request.title = "Import Presets";
    request.filter_name = "Preset or library";
    request.extensions = {std::string(PRESET_EXTENSION), std::string(LIBRARY_EXTENSION)};
    return request;
}

NativePresetIo::NativePresetIo(ParentWindow parent, EnvLookup env)
    : parent_(std::move(parent)), env_(env ? std::move(env) : EnvLookup(process_env)) {}

NativePresetIo::~NativePresetIo() { close(); }

void NativePresetIo::close() {
    closed_ = true;
    if (pending_) pending_->dialog.end();
    pending_.reset();
    events_.clear();
}

void NativePresetIo::export_text(std::string_view suggested_name, std::string_view text) {
    start(export_request(suggested_name), std::string(text));
}

void NativePresetIo::import() { start(import_request(), std::nullopt); }

Status NativePresetIo::share(std::string_view) { return fail("sharing isn't available here"); }

void NativePresetIo::failed(bool is_export, std::string_view message) {
    events_.push_back({PresetIoEvent::Kind::Failed,
                       concat(is_export ? "Couldn't export: " : "Couldn't import: ", message)});
}

void NativePresetIo::start(FileDialogRequest request, std::optional<std::string> export_text) {
    // One dialog at a time: a second request while one is open is dropped.
    if (closed_ || pending_) return;
    const bool is_export = export_text.has_value();
    Outcome<DialogProgram> program = find_dialog_program(env_);
    if (!program) return failed(is_export, program.error());
    const std::optional<uint32_t> parent =
        parent_ && !attach_refused_ ? parent_() : std::optional<uint32_t>();
    Outcome<FileDialog> dialog = FileDialog::start(std::move(*program), std::move(request), parent,
                                                   usable_dir(env_, "HOME"));
    if (!dialog) return failed(is_export, dialog.error());
    pending_.emplace(Pending{std::move(*dialog), std::move(export_text)});
}

void NativePresetIo::finish(Pending& done, std::optional<fs::path> path) {
    if (!path) return;  // cancelled: no event
    if (!done.export_text) {
        Outcome<std::string> text = read_preset_file(path->string());
        if (!text) return failed(false, text.error());
        events_.push_back({PresetIoEvent::Kind::Imported, std::move(*text)});
        return;
    }
    if (Status written = write_export_file(*path, *done.export_text); !written)
        return failed(true, written.error());
    std::string name = utf8_sanitize(path->filename().string());
    if (name.empty()) name = utf8_sanitize(path->string());
    events_.push_back({PresetIoEvent::Kind::Exported, std::move(name)});
}

std::optional<PresetIoEvent> NativePresetIo::poll() {
    if (pending_) {
        if (std::optional<FileDialog::Result> result = pending_->dialog.poll()) {
            attach_refused_ = attach_refused_ || pending_->dialog.attach_refused();
            Pending done = std::move(*pending_);
            pending_.reset();
            if (*result)
                finish(done, std::move(**result));
            else
                failed(done.export_text.has_value(), result->error());
        }
    }
    if (events_.empty()) return std::nullopt;
    PresetIoEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace tessiline::host_native
