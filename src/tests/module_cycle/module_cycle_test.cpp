// The module as hosts load it, in a program that links none of the plug-in (nor cairo), so the
// libraries the module brings come and go with it as they do in a host that scans plug-ins.
// Built twice: as it is, measuring the heap through glibc, and with LeakSanitizer
// (POLYMOBBET_LEAK_CHECK), which sees every allocation in the process, the module's included.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef POLYMOBBET_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-clap/src/editor_library.hpp"
#include "tessiline-clap/src/runtime_probe.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/fake_host.hpp"

namespace polymobbet::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* MODULE_FILE = "PolyMobbet.clap";
constexpr const char* EDITOR_FILE = "PolyMobbet-editor.so";

fs::path built_editor() { return fs::path(POLYMOBBET_MODULE_PATH).parent_path() / EDITOR_FILE; }

// The bytes the program holds on the heap now (the main thread's arena and mapped chunks). Chunks
// in the allocator's per-thread cache count as held: the test runs with that cache off.
int64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// The files this process has mapped whose names start with one of `prefixes`, by file name.
std::set<std::string> mapped_files(std::initializer_list<const char*> prefixes) {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (const char* prefix : prefixes)
            if (name.starts_with(prefix)) found.insert(name);
    }
    return found;
}

// The editor's libraries this process has mapped, by file name.
std::set<std::string> mapped_editor_libraries() {
    return mapped_files({"libcairo", "libpixman", "libxcb", "libxkbcommon", "libX11", "libpng",
                         "libfreetype", EDITOR_FILE});
}

bool module_mapped() { return !mapped_files({MODULE_FILE}).empty(); }

// An instance through the factory, as a host makes one; destroyed at the end.
class Instance {
public:
    explicit Instance(host::ClapModule& module)
        : host_(host::FakeHostOptions{host::HOST_EXT_ALL, nullptr}) {
        plugin_ = module.factory().create_plugin(&module.factory(), host_.clap(),
                                                 module.descriptor(0)->id);
        if (plugin_ && !plugin_->init(plugin_)) {
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
        host_.attach(plugin_);
    }
    ~Instance() {
        if (plugin_) plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin* get() const { return plugin_; }
    host::FakeHost& host() { return host_; }
    const clap_plugin_gui* gui() const {
        return static_cast<const clap_plugin_gui*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    }
    // gui.create and gui.destroy: the first loads the editor library, nothing opens a window.
    bool create_editor() const {
        const bool created = gui()->create(plugin_, CLAP_WINDOW_API_X11, false);
        if (created) gui()->destroy(plugin_);
        return created;
    }

    // The errors the instance logged since the last call, a line each.
    std::string new_errors() {
        std::string errors;
        const std::vector<host::LogEntry> entries = host_.log_entries();
        for (size_t i = errors_seen_; i < entries.size(); ++i)
            if (entries[i].severity == CLAP_LOG_ERROR) errors += entries[i].message + "\n";
        errors_seen_ = entries.size();
        return errors;
    }

private:
    host::FakeHost host_;
    const clap_plugin* plugin_ = nullptr;
    size_t errors_seen_ = 0;
};

// What a host does with an instance it plays without showing the editor.
void use_without_editor(const clap_plugin* p) {
    ASSERT_TRUE(p->activate(p, 48000, 1, 256));
    const auto* params =
        static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
    ASSERT_NE(params, nullptr);
    clap_param_info info{};
    ASSERT_TRUE(params->get_info(p, 0, &info));
    double value = 0.0;
    ASSERT_TRUE(params->get_value(p, info.id, &value));
    char text[64];
    EXPECT_TRUE(params->value_to_text(p, info.id, value, text, sizeof text));
    // A host asks about the editor before it opens one: none of that loads it.
    const auto* gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->get_size(p, &w, &h));
    p->deactivate(p);
}

void one_cycle(int i, bool with_editor) {
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    if (i % 10 != 0) return;
    Instance instance(*module);
    ASSERT_NE(instance.get(), nullptr);
    ASSERT_TRUE(instance.get()->activate(instance.get(), 48000, 1, 256));
    instance.get()->deactivate(instance.get());
    if (with_editor && i % 100 == 0) {
        ASSERT_TRUE(instance.create_editor());
    }
}

// The heap's growth over a thousand cycles, after a hundred that let the loader's own bookkeeping
// (and the editor's libraries, which stay) reach their size.
int64_t growth_over_cycles(bool with_editor) {
    int64_t before = 0;
    for (int i = 0; i < 1100; ++i) {
        if (i == 100) before = heap_in_use();
        one_cycle(i, with_editor);
        if (::testing::Test::HasFatalFailure()) return 0;
    }
    return heap_in_use() - before;
}

TEST(ModuleCycle, AnInstanceUsedWithoutItsEditorLoadsNoneOfTheEditorsLibraries) {
    ASSERT_EQ(mapped_editor_libraries(), std::set<std::string>{});
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    {
        Instance instance(*module);
        ASSERT_NE(instance.get(), nullptr);
        use_without_editor(instance.get());
        if (HasFatalFailure()) return;
        EXPECT_EQ(mapped_editor_libraries(), std::set<std::string>{});
    }
    module.reset();
    EXPECT_EQ(mapped_editor_libraries(), std::set<std::string>{});
}

TEST(ModuleCycle, TheEditorLibraryLoadsOnTheFirstGuiCreateAndStays) {
    {
        auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
        Instance instance(*module);
        ASSERT_NE(instance.get(), nullptr);
        ASSERT_TRUE(instance.create_editor());
        const std::set<std::string> loaded = mapped_editor_libraries();
        EXPECT_EQ(loaded.count(EDITOR_FILE), 1u);
        EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(),
                                [](const std::string& n) { return n.starts_with("libcairo"); }));
    }
    // Unloading the module leaves them in place: loading them again would cost a host every
    // time, and some of them allocate at every load and never free. The module stays with them,
    // as the editor library runs on its code; a host that loads it again gets it back as it left
    // it after its last deinit, and its editor opens again.
    EXPECT_EQ(mapped_editor_libraries().count(EDITOR_FILE), 1u);
    EXPECT_TRUE(module_mapped());
    auto again = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    Instance instance(*again);
    ASSERT_NE(instance.get(), nullptr);
    EXPECT_TRUE(instance.create_editor());
}

// Hosts scan and reload modules: a thousand load, init, deinit and unload cycles of the real
// module, an instance made, activated and destroyed in every tenth, leave the heap as they found
// it (and nothing for LeakSanitizer), and the module goes each time. Once an editor has opened
// the module stays, with its editor library: a thousand cycles more, the editor created in every
// hundredth, leave the heap as it was too. Before the editor's libraries stayed loaded,
// libpixman's constructor left 12 KB a cycle.
TEST(ModuleCycle, ThousandLoadsAndUnloadsLeaveTheHeapAsItWas) {
    const int64_t without_editor = growth_over_cycles(false);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(module_mapped());
    const int64_t with_editor = growth_over_cycles(true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(module_mapped());
#ifdef POLYMOBBET_LEAK_CHECK
    static_cast<void>(without_editor);
    static_cast<void>(with_editor);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks reported above";
#else
    std::printf("heap growth over 1000 cycles: %lld bytes without the editor, %lld with it\n",
                static_cast<long long>(without_editor), static_cast<long long>(with_editor));
    EXPECT_LT(without_editor, 16 * 1024);
    EXPECT_LT(with_editor, 16 * 1024);
#endif
}

// What one gui.create gave in a child process.
struct Attempt {
    bool created = false;
    bool plays = false;               // the instance activates after it
    bool editor_mapped = false;       // the editor file of the module's folder is loaded
    bool module_file_mapped = false;  // the module file there now is (a copy, once replaced)
    std::string errors;               // what the instance logged as errors meanwhile
};

// A gui.create on `instance`, whose module lies beside `editor`; then an activation, as a host
// goes on with a plug-in whose editor did not open.
Attempt attempt_editor(Instance& instance, const fs::path& editor) {
    Attempt a;
    a.created = instance.create_editor();
    const clap_plugin* p = instance.get();
    a.plays = p->activate(p, 48000, 1, 256);
    if (a.plays) p->deactivate(p);
    // A file the process mapped and that was replaced since shows as "NAME (deleted)".
    const auto mapped = [](const fs::path& file) {
        const std::string name = file.string();
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with(name) && line.size() > name.size() &&
                line[line.size() - name.size() - 1] == ' ')
                return true;
        return false;
    };
    a.editor_mapped = mapped(editor);
    a.module_file_mapped = mapped(editor.parent_path() / MODULE_FILE);
    a.errors = instance.new_errors();
    return a;
}

// What a child process reported: its attempts, or how it ended without a report.
struct ChildReport {
    std::string failure;  // empty when the child reported
    std::vector<Attempt> attempts;
};

// Long beyond any load, even of a loaded machine; only a child that hangs comes near it.
constexpr auto CHILD_DEADLINE = std::chrono::seconds(60);

// Runs `body` in a child process, so that a fault or a hang inside the module fails the test
// instead of ending or blocking the run. The child writes its attempts to a pipe and ends; one
// that has not ended it by CHILD_DEADLINE is killed.
ChildReport run_in_child(const std::function<std::vector<Attempt>()>& body) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {"no pipe: " + std::string(strerror(errno)), {}};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return {"no child: " + std::string(strerror(errno)), {}};
    if (child == 0) {
        close(pipe_ends[0]);
        std::string out;
        try {
            for (const Attempt& a : body())
                out += std::string(a.created ? "1" : "0") + (a.plays ? "1" : "0") +
                       (a.editor_mapped ? "1" : "0") + (a.module_file_mapped ? "1" : "0") +
                       std::to_string(a.errors.size()) + "\n" + a.errors;
        } catch (const std::exception& e) {
            out = std::string("!") + e.what();
        }
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(pipe_ends[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(3);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + CHILD_DEADLINE;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait_for{pipe_ends[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&wait_for, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            close(pipe_ends[0]);
            return {
                "the child hung: no report within " + std::to_string(CHILD_DEADLINE.count()) + " s",
                {}};
        }
        char chunk[4096];
        const ssize_t n = read(pipe_ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return {"the child was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                    strsignal(WTERMSIG(status)) + ")",
                {}};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the child ended with status " + std::to_string(WEXITSTATUS(status)), {}};
    if (text.starts_with("!")) return {"the child failed: " + text.substr(1), {}};
    ChildReport report;
    for (size_t at = 0; at < text.size();) {
        const size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos || line_end - at < 5) return {"a broken report", {}};
        Attempt a;
        a.created = text[at] == '1';
        a.plays = text[at + 1] == '1';
        a.editor_mapped = text[at + 2] == '1';
        a.module_file_mapped = text[at + 3] == '1';
        const size_t size = std::stoul(text.substr(at + 4, line_end - at - 4));
        a.errors = text.substr(line_end + 1, size);
        report.attempts.push_back(a);
        at = line_end + 1 + size;
    }
    return report;
}

// One attempt in a child on the module `module` loads from `module_path`.
ChildReport attempt_in_child(const fs::path& module_path,
                             const std::function<void()>& before = {}) {
    return run_in_child([&] {
        if (before) before();
        auto module = host::ClapModule::load(module_path.string());
        Instance instance(*module);
        if (!instance.get()) throw std::runtime_error("no instance");
        return std::vector<Attempt>{
            attempt_editor(instance, module_path.parent_path() / EDITOR_FILE)};
    });
}

// `file` put at `to` as `install` does it: copied beside, then renamed over what was there, so
// a process that mapped the old file keeps it whole.
void install(const fs::path& file, const fs::path& to) {
    const fs::path beside = to.parent_path() / "installing";
    fs::copy_file(file, beside);
    fs::rename(beside, to);
}

// In a child: two gui.create of one instance of the module copied into `dir`, the first with
// `first_editor` as its editor file, the second once the built one is installed in its place.
ChildReport attempts_around_installing(const fs::path& dir, const fs::path& first_editor) {
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / MODULE_FILE);
    const fs::path editor = dir / EDITOR_FILE;
    fs::copy_file(first_editor, editor);
    return run_in_child([&] {
        auto module = host::ClapModule::load((dir / MODULE_FILE).string());
        Instance instance(*module);
        if (!instance.get()) throw std::runtime_error("no instance");
        std::vector<Attempt> attempts{attempt_editor(instance, editor)};
        install(built_editor(), editor);
        attempts.push_back(attempt_editor(instance, editor));
        return attempts;
    });
}

// The editor library's loadable segments, from its program headers.
std::vector<Elf64_Phdr> loadable_segments(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    Elf64_Ehdr header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    std::vector<Elf64_Phdr> loads;
    for (int i = 0; in && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (in && segment.p_type == PT_LOAD) loads.push_back(segment);
    }
    return loads;
}

// An editor file cut short (an interrupted copy, a full disk) or a FIFO in its place is refused
// with a message that names it and what is wrong, before the loader maps it: mapped, a file cut
// short faults the host (SIGBUS) wherever a page lies past its end, and a FIFO blocks it for
// ever. The instance plays on.
TEST(ModuleCycle, AnEditorFileCutShortOrNotAFileIsRefusedBeforeItLoads) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    const std::vector<Elf64_Phdr> loads = loadable_segments(built_editor());
    ASSERT_GE(loads.size(), 2u);
    const Elf64_Phdr& code = loads[1];
    const Elf64_Phdr& last = loads.back();
    struct Case {
        const char* folder;
        uintmax_t size;  // 0: a FIFO
        const char* error;
    };
    for (const Case& c :
         {Case{"4KiB", 4096, " is cut short: it has 4096 bytes, and needs bytes "},
          Case{"inside-a-segment", code.p_offset + code.p_filesz / 2, " is cut short: it has "},
          Case{"one-byte-short", last.p_offset + last.p_filesz - 1, " is cut short: it has "},
          Case{"fifo", 0, " is not a regular file (a FIFO)"}}) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        fs::copy_file(POLYMOBBET_MODULE_PATH, folder / MODULE_FILE);
        const fs::path editor = folder / EDITOR_FILE;
        if (c.size == 0) {
            ASSERT_EQ(mkfifo(editor.c_str(), 0600), 0) << strerror(errno);
        } else {
            fs::copy_file(built_editor(), editor);
            fs::resize_file(editor, c.size);
        }
        const ChildReport report = attempt_in_child(folder / MODULE_FILE);
        EXPECT_EQ(report.failure, "");
        if (report.attempts.size() != 1) continue;
        const Attempt& a = report.attempts[0];
        EXPECT_FALSE(a.created);
        EXPECT_TRUE(a.plays);
        EXPECT_FALSE(a.editor_mapped);
        EXPECT_NE(a.errors.find(editor.string() + c.error), std::string::npos) << a.errors;
    }
}

// The loader binds each name the editor library imports to the first definition it finds, in
// the global scope (the program, libraries loaded RTLD_GLOBAL) before the module. A library in
// the global scope that defines any one name the library imports from the module would take
// those calls to its own code: the editor file is refused, unloaded, with the library named.
TEST(ModuleCycle, AnImportAGlobalLibraryDefinesRefusesTheEditorBeforeItLoads) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / MODULE_FILE);
    fs::copy_file(built_editor(), dir / EDITOR_FILE);
    const ChildReport report = attempt_in_child(dir / MODULE_FILE, [] {
        if (!dlopen(POLYMOBBET_CAPTURING_LIBRARY, RTLD_NOW | RTLD_GLOBAL))
            throw std::runtime_error(dlerror());
    });
    ASSERT_EQ(report.failure, "");
    ASSERT_EQ(report.attempts.size(), 1u);
    const Attempt& a = report.attempts[0];
    EXPECT_FALSE(a.created);
    EXPECT_TRUE(a.plays);
    EXPECT_FALSE(a.editor_mapped);
    EXPECT_NE(a.errors.find((dir / EDITOR_FILE).string() + " is bound to another module, " +
                            POLYMOBBET_CAPTURING_LIBRARY + ", not to this one"),
              std::string::npos)
        << a.errors;
}

// An editor file of another build is refused without being loaded, so once the right file is
// installed in its place (as `install` does: a new file renamed over the old) the next
// gui.create of the same instance opens the editor, with no restart of the host.
TEST(ModuleCycle, AnEditorFileRefusedAsAnotherBuildGivesWayToTheRightOne) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    const fs::path editor = dir / EDITOR_FILE;
    const ChildReport report =
        attempts_around_installing(dir.path(), POLYMOBBET_OTHER_BUILD_EDITOR);
    ASSERT_EQ(report.failure, "");
    ASSERT_EQ(report.attempts.size(), 2u);
    const Attempt& refused = report.attempts[0];
    EXPECT_FALSE(refused.created);
    EXPECT_FALSE(refused.editor_mapped);
    EXPECT_NE(refused.errors.find(editor.string() +
                                  " comes from another build (another build, the module is "),
              std::string::npos)
        << refused.errors;
    const Attempt& installed = report.attempts[1];
    EXPECT_TRUE(installed.created);
    EXPECT_TRUE(installed.editor_mapped);
    EXPECT_EQ(installed.errors, "");
}

// A host that loads the module by a relative path and then changes its working folder still
// finds the editor beside the module, also beside the file a relative symbolic link names: the
// module's place is fixed when it loads.
TEST(ModuleCycle, AModuleLoadedByARelativePathFindsItsEditorAfterTheWorkingFolderChanges) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    for (const char* folder : {"plain", "linked", "elsewhere"})
        fs::create_directories(dir / folder);
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / "plain" / MODULE_FILE);
    fs::copy_file(built_editor(), dir / "plain" / EDITOR_FILE);
    fs::create_symlink(fs::path("..") / "plain" / MODULE_FILE, dir / "linked" / MODULE_FILE);
    struct Case {
        const char* working_folder;  // in the scratch folder
        const char* module;          // as the host names it there
    };
    for (const Case& c : {Case{"plain", MODULE_FILE}, Case{".", "plain/PolyMobbet.clap"},
                          Case{"linked", MODULE_FILE}}) {
        SCOPED_TRACE(std::string(c.working_folder) + " " + c.module);
        const ChildReport report = run_in_child([&] {
            if (chdir((dir / c.working_folder).c_str()) != 0)
                throw std::runtime_error(strerror(errno));
            auto module = host::ClapModule::load(c.module);
            Instance instance(*module);
            if (!instance.get()) throw std::runtime_error("no instance");
            if (chdir((dir / "elsewhere").c_str()) != 0) throw std::runtime_error(strerror(errno));
            return std::vector<Attempt>{attempt_editor(instance, dir / "plain" / EDITOR_FILE)};
        });
        ASSERT_EQ(report.failure, "");
        ASSERT_EQ(report.attempts.size(), 1u);
        EXPECT_TRUE(report.attempts[0].created);
        EXPECT_TRUE(report.attempts[0].editor_mapped);
        EXPECT_EQ(report.attempts[0].errors, "");
    }
}

// A file whose build shows only once it is loaded (its note claims this build, its table
// another) cannot be unloaded after: the message says so and that the host must restart, and
// says it again, the loaded library still in the way, after the right file is installed.
TEST(ModuleCycle, AnEditorFileRefusedOnlyOnceLoadedAsksForARestart) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    const fs::path editor = dir / EDITOR_FILE;
    const ChildReport report = attempts_around_installing(dir.path(), POLYMOBBET_DISGUISED_EDITOR);
    ASSERT_EQ(report.failure, "");
    ASSERT_EQ(report.attempts.size(), 2u);
    for (const Attempt& a : report.attempts) {
        EXPECT_FALSE(a.created);
        EXPECT_NE(a.errors.find(editor.string() +
                                " comes from another build (another build, the module is "),
                  std::string::npos)
            << a.errors;
        EXPECT_NE(a.errors.find(". It stays loaded until the host restarts: restart the host to "
                                "open the editor"),
                  std::string::npos)
            << a.errors;
    }
}

// A module file replaced since the host loaded the module (a new version installed while the
// host runs) is another file: the editor library, which names the module file beside it, would
// load it as a second copy of the module and bind to that, and then stay loaded. It is refused
// before it loads, with the fix: restart the host. Where the host loaded the module by the very
// path the library names, the loader binds the library to the module it holds: the editor opens.
TEST(ModuleCycle, AModuleFileReplacedSinceItLoadedAsksForARestartBeforeTheEditorLoads) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    struct Case {
        const char* folder;
        bool relative;  // loaded from the folder as "PolyMobbet.clap"
        bool opens;
    };
    for (const Case& c : {Case{"relative", true, false}, Case{"absolute", false, true}}) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        fs::copy_file(POLYMOBBET_MODULE_PATH, folder / MODULE_FILE);
        fs::copy_file(built_editor(), folder / EDITOR_FILE);
        const ChildReport report = run_in_child([&] {
            if (c.relative && chdir(folder.c_str()) != 0) throw std::runtime_error(strerror(errno));
            auto module = host::ClapModule::load(c.relative ? fs::path(MODULE_FILE).string()
                                                            : (folder / MODULE_FILE).string());
            Instance instance(*module);
            if (!instance.get()) throw std::runtime_error("no instance");
            install(POLYMOBBET_MODULE_PATH, folder / MODULE_FILE);
            return std::vector<Attempt>{attempt_editor(instance, folder / EDITOR_FILE)};
        });
        ASSERT_EQ(report.failure, "");
        ASSERT_EQ(report.attempts.size(), 1u);
        const Attempt& a = report.attempts[0];
        EXPECT_EQ(a.created, c.opens);
        EXPECT_EQ(a.editor_mapped, c.opens);
        EXPECT_FALSE(a.module_file_mapped);
        if (c.opens) {
            EXPECT_EQ(a.errors, "");
        } else {
            EXPECT_NE(a.errors.find((folder / MODULE_FILE).string() +
                                    " is another file than the one the host loaded this module "
                                    "from (it was replaced since): restart the host"),
                      std::string::npos)
                << a.errors;
        }
    }
}

// A module copied without its editor library still plays; asking for the editor fails with a
// message through the host's log that names the file and where it belongs, and so does an
// editor library of another build beside it, or a module renamed (the library finds the module by
// its name). A module reached through a symbolic link finds the library beside the file the link
// names. A second copy of the module with its library, loaded beside the first, opens its own
// editor: its library binds to the module beside it, not to the first. Where the host made the
// first copy global, the loader binds the second copy's library to it: that is refused.
TEST(ModuleCycle, TheEditorLibraryIsFoundBesideTheModuleOrRefused) {
    const tessiline::testing::ScratchDir dir("module-cycle");
    for (const char* folder : {"alone", "linked", "other", "renamed", "copy", "global"})
        fs::create_directories(dir / folder);
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / "alone" / MODULE_FILE);
    fs::create_symlink(fs::absolute(POLYMOBBET_MODULE_PATH), dir / "linked" / MODULE_FILE);
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / "other" / MODULE_FILE);
    fs::copy_file(POLYMOBBET_OTHER_BUILD_EDITOR, dir / "other" / EDITOR_FILE);
    const fs::path editor = built_editor();
    fs::copy_file(POLYMOBBET_MODULE_PATH, dir / "renamed" / "Renamed.clap");
    fs::copy_file(editor, dir / "renamed" / EDITOR_FILE);
    for (const char* folder : {"copy", "global"}) {
        fs::copy_file(POLYMOBBET_MODULE_PATH, dir / folder / MODULE_FILE);
        fs::copy_file(editor, dir / folder / EDITOR_FILE);
    }

    struct Case {
        const char* folder;
        const char* error;  // null: the editor opens
        const char* module = MODULE_FILE;
    };
    for (const Case& c :
         {Case{"alone",
               " is missing. Install it from the same build beside the "
               "module, in "},
          Case{"linked", nullptr},
          Case{"other",
               " comes from another build (another build, the module "
               "is "},
          Case{"renamed", "/PolyMobbet-editor.so works with the module only as ", "Renamed.clap"},
          Case{"copy", nullptr},
          Case{"global", "/PolyMobbet-editor.so is bound to another module, "}}) {
        SCOPED_TRACE(c.folder);
        if (std::string(c.folder) == "global") {
            // The module of "linked" stayed with its editor library.
            ASSERT_NE(dlopen(POLYMOBBET_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL),
                      nullptr);
        }
        auto module = host::ClapModule::load((dir / c.folder / c.module).string());
        Instance instance(*module);
        ASSERT_NE(instance.get(), nullptr);
        ASSERT_TRUE(instance.get()->activate(instance.get(), 48000, 1, 256));
        instance.get()->deactivate(instance.get());
        EXPECT_EQ(instance.create_editor(), c.error == nullptr);
        const std::string errors = instance.new_errors();
        if (!c.error) {
            EXPECT_EQ(errors, "");
            continue;
        }
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_NE(errors.find((dir / c.folder).string()), std::string::npos) << errors;
    }
}

// The file the code at `address` lies in; empty when unknown.
fs::path file_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

// The module and its editor library run on one C++ runtime, the process's: an exception thrown
// in the one and caught in the other leaves std::uncaught_exceptions() at 0 on both sides (and in
// the host), and the error code it carries compares equal to its errc where it is caught. The
// probe's functions come from the editor library's table, the module's as the library binds
// them; each lies in the file it stands for.
TEST(ModuleCycle, AnExceptionCrossesBetweenTheModuleAndItsEditorLibraryOnOneRuntime) {
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    Instance instance(*module);
    ASSERT_NE(instance.get(), nullptr);
    ASSERT_TRUE(instance.create_editor());
    const fs::path editor_path = fs::path(POLYMOBBET_MODULE_PATH).parent_path() / EDITOR_FILE;
    void* editor = dlopen(editor_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(editor, nullptr) << "the editor library is not loaded";
    using LibraryEntry = const tessiline::clap::EditorLibrary* (*)();
    const auto entry =
        reinterpret_cast<LibraryEntry>(dlsym(editor, tessiline::clap::EDITOR_LIBRARY_SYMBOL));
    dlclose(editor);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry()->runtime_probes, nullptr);
    const tessiline::clap::RuntimeProbes& probes = *entry()->runtime_probes;

    const struct {
        const tessiline::clap::RuntimeProbe& probe;
        fs::path file;
    } sides[] = {{probes.module, POLYMOBBET_MODULE_PATH}, {probes.editor, editor_path}};
    for (const auto& side : sides) {
        for (const void* function :
             {reinterpret_cast<const void*>(side.probe.throw_error),
              reinterpret_cast<const void*>(side.probe.catch_from),
              reinterpret_cast<const void*>(side.probe.uncaught_exceptions)}) {
            const fs::path file = file_of(function);
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(fs::equivalent(file, side.file)) << file << " is not " << side.file;
        }
    }
    if (HasFailure()) return;

    struct Case {
        const char* name;
        const tessiline::clap::RuntimeProbe& thrower;
        const tessiline::clap::RuntimeProbe& catcher;
    };
    for (const Case& c :
         {Case{"thrown in the module, caught in the editor library", probes.module, probes.editor},
          Case{"thrown in the editor library, caught in the module", probes.editor,
               probes.module}}) {
        SCOPED_TRACE(c.name);
        const tessiline::clap::ProbeCatch caught = c.catcher.catch_from(c.thrower.throw_error);
        EXPECT_TRUE(caught.caught);
        EXPECT_TRUE(caught.code_matches) << "the error code compares unequal to its errc";
        EXPECT_EQ(probes.module.uncaught_exceptions(), 0) << "in the module";
        EXPECT_EQ(probes.editor.uncaught_exceptions(), 0) << "in the editor library";
        EXPECT_EQ(std::uncaught_exceptions(), 0) << "in the host";
    }
}

}  // namespace
}  // namespace polymobbet::testing
