// The module as hosts load it, in a program that links none of the plug-in (nor cairo), so the
// libraries the module brings come and go with it as they do in a host that scans plug-ins.
// Built twice: as it is, measuring the heap through glibc, and with LeakSanitizer
// (POLYMOBBET_LEAK_CHECK), which sees every allocation in the process, the module's included.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#ifdef POLYMOBBET_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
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

private:
    host::FakeHost host_;
    const clap_plugin* plugin_ = nullptr;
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
    const fs::path editor = fs::path(POLYMOBBET_MODULE_PATH).parent_path() / EDITOR_FILE;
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
        std::string errors;
        for (const host::LogEntry& e : instance.host().log_entries())
            if (e.severity == CLAP_LOG_ERROR) errors += e.message + "\n";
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
