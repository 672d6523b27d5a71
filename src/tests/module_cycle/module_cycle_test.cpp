// The module as hosts load it, in a program that links none of the plug-in nor its libraries
// (cairo, xcb, xkbcommon), so whatever the module loads comes and goes with it as in a host that
// scans plug-ins. Built twice: as it is, measuring the heap through glibc, the open descriptors
// and the threads, and with LeakSanitizer (POLYMOBBET_LEAK_CHECK), which sees every allocation
// in the process, the module's included. Each test runs on an X server of its own (Xvfb); the
// host's window lives in a helper process, so no X library is loaded here but by the module.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef POLYMOBBET_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-base/tests/mapped_library.hpp"
#include "tessiline-base/tests/scoped_env.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/fake_host.hpp"

extern char** environ;

namespace polymobbet::testing {
namespace {

namespace fs = std::filesystem;

// The bytes the program holds on the heap now (the main thread's arena and mapped chunks). Chunks
// in the allocator's per-thread cache count as held: the test runs with that cache off.
int64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// Entries of a folder of /proc/self.
int entries(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// The bytes of the process's address space (VmSize) outside the allocator's arenas and chunks,
// whose free space it keeps as it likes: the libraries, and the pages the editor's large images
// and frames take straight from the system.
int64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("VmSize:")) continue;
        const struct mallinfo2 m = mallinfo2();
        return std::stoll(line.substr(7)) * 1024 - static_cast<int64_t>(m.arena + m.hblkhd);
    }
    return -1;
}

// What the process holds: heap bytes, address space, open descriptors, threads.
struct Held {
    int64_t heap = 0;
    int64_t mapped = 0;
    int descriptors = 0;
    int threads = 0;
};

Held held_now() {
    Held h;
    h.threads = entries("/proc/self/task");
    h.descriptors = entries("/proc/self/fd") - 1;  // less the one reading the folder
    h.mapped = mapped_bytes();
    h.heap = heap_in_use();
    return h;
}

// Whether the file at `path` is mapped into this process.
bool mapped(const fs::path& path) {
    const std::string name = fs::absolute(path).lexically_normal().string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + name) || line.ends_with(" " + name + " (deleted)")) return true;
    return false;
}

// The heap a scan may hold above what the process held before the module loaded: the loader's
// records of the module and its libraries, pixman's tables and the factory take about 64 KB.
// Decoding the editor's font (a copy of its 61 KB) or its skin (megabytes) would pass it.
constexpr int64_t SCAN_HEAP_BOUND = 96 * 1024;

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
    void activate_once() const {
        ASSERT_TRUE(plugin_->activate(plugin_, 48000, 1, 256));
        plugin_->deactivate(plugin_);
    }
    // Opens the editor in the host's window `parent`, as a Linux host does, and lets its timer
    // tick a few times (it draws), then calls `while_open` and closes the editor.
    void open_and_close_editor(uint32_t parent, const std::function<void()>& while_open = {}) {
        const clap_plugin_gui* g = gui();
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->create(plugin_, CLAP_WINDOW_API_X11, false));
        const clap_window window{CLAP_WINDOW_API_X11, {.x11 = parent}};
        const bool opened = g->set_parent(plugin_, &window) && g->show(plugin_);
        if (opened)
            for (int i = 0; i < 3; ++i) host_.fire_timers();
        if (opened && while_open) while_open();
        g->hide(plugin_);
        g->destroy(plugin_);
        ASSERT_TRUE(opened) << errors();
        EXPECT_EQ(errors(), "");
    }
    // The errors the instance logged, a line each.
    std::string errors() const {
        std::string text;
        for (const host::LogEntry& e : host_.log_entries())
            if (e.severity >= CLAP_LOG_ERROR) text += e.message + "\n";
        return text;
    }

private:
    host::FakeHost host_;
    const clap_plugin* plugin_ = nullptr;
};

// A host's top-level window, served by the helper program in a process of its own until the
// window goes.
class HostWindowProcess {
public:
    HostWindowProcess() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("no pipe: ") + strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(POLYMOBBET_HOST_WINDOW), nullptr};
        const int spawned =
            posix_spawn(&pid_, POLYMOBBET_HOST_WINDOW, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_child_ = in[1];
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error(std::string("cannot start the host window: ") +
                                     strerror(spawned));
        }
        // Its one line once the window is mapped.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("window ", 0) != 0)
            throw std::runtime_error("the host window did not open: \"" + line + "\"");
        id_ = static_cast<uint32_t>(std::stoul(line.substr(7)));
    }
    ~HostWindowProcess() {
        close(to_child_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    HostWindowProcess(const HostWindowProcess&) = delete;
    HostWindowProcess& operator=(const HostWindowProcess&) = delete;

    uint32_t id() const { return id_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    uint32_t id_ = 0;
};

// An X display of the test's own that no X server serves: a listening socket where an X client
// connects for DISPLAY=":n" first (the abstract socket "/tmp/.X11-unix/Xn"). A thread accepts
// and counts each connection and closes it at once, so a client that connects fails instead of
// waiting for an answer.
class ListeningDisplay {
public:
    ListeningDisplay() {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error(std::string("no socket: ") + strerror(errno));
        for (int n = 9000 + getpid() % 500; n < 9900; ++n) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto size =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
                display_ = ":" + std::to_string(n);
                break;
            }
        }
        if (display_.empty() || listen(listener_, 8) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("no listening display: ") + strerror(errno));
        accepting_ = std::thread([this] {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
                if (fds[1].revents != 0) return;
                if (fds[0].revents == 0) continue;
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++connections_;
                    close(client);
                }
            }
        });
    }
    ~ListeningDisplay() {
        if (write(stop_[1], "x", 1) != 1) std::abort();
        accepting_.join();
        for (int fd : {listener_, stop_[0], stop_[1]}) close(fd);
    }
    ListeningDisplay(const ListeningDisplay&) = delete;
    ListeningDisplay& operator=(const ListeningDisplay&) = delete;

    const std::string& name() const { return display_; }
    int connections() const { return connections_.load(); }

private:
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::string display_;
    std::atomic<int> connections_{0};
    std::thread accepting_;
};

// A host's scan, step by step through clap_entry (load, entry init, factory, descriptor, create,
// destroy, deinit, unload), does none of the editor's work: no thread is started, nothing
// connects to the X display (one of the test's own, which sees every connection), libxcb-cursor
// is not loaded, and the heap the process holds after each step stays below SCAN_HEAP_BOUND above
// where it was before the load, far below what decoding the font or the skin takes (ModuleCycle's
// editor test measures that). Twice, as a host scans again: the second scan holds what the first
// did.
TEST(ModuleScan, AScanStartsNoThreadConnectsToNoDisplayAndDecodesNothing) {
    ListeningDisplay display;
    const tessiline::testing::ScopedEnv display_scope("DISPLAY", display.name().c_str());
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE("scan " + std::to_string(scan + 1));
        const Held before = held_now();
        std::vector<std::pair<std::string, Held>> steps;
        const auto step = [&](const char* name) { steps.emplace_back(name, held_now()); };

        void* handle = dlopen(POLYMOBBET_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        step("load");
        // Most desktops lack it: only an open editor loads it, where it is installed.
        EXPECT_FALSE(tessiline::testing::library_mapped("libxcb-cursor.so"));
        const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->init(POLYMOBBET_MODULE_PATH));
        step("entry init");
        const auto* factory =
            static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        step("factory");
        ASSERT_EQ(factory->get_plugin_count(factory), 1u);
        const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
        ASSERT_NE(descriptor, nullptr);
        step("descriptor");
        {
            const int64_t without_host = heap_in_use();
            host::FakeHost host(host::FakeHostOptions{host::HOST_EXT_ALL, nullptr});
            const int64_t host_heap = heap_in_use() - without_host;  // the test's own
            const clap_plugin* plugin =
                factory->create_plugin(factory, host.clap(), descriptor->id);
            ASSERT_NE(plugin, nullptr);
            Held created = held_now();
            created.heap -= host_heap;
            steps.emplace_back("create", created);
            plugin->destroy(plugin);
        }
        step("destroy");
        entry->deinit();
        step("entry deinit");
        dlclose(handle);
        EXPECT_FALSE(mapped(POLYMOBBET_MODULE_PATH));

        for (const auto& [name, h] : steps) {
            SCOPED_TRACE(name);
            EXPECT_EQ(h.threads, before.threads);
            EXPECT_LT(h.heap - before.heap, SCAN_HEAP_BOUND);
            std::printf("%-13s heap %+7lld bytes, %d threads\n", name.c_str(),
                        static_cast<long long>(h.heap - before.heap), h.threads);
        }
    }
    EXPECT_EQ(display.connections(), 0) << "the scan connected to the X display";
}

// What the process holds after `cycles` load and unload cycles of the module, less what it held
// after the first `settle` of them (the loader's own bookkeeping and the libraries the module
// holds loaded reach their size there). The module is unloaded after every cycle.
template <typename Cycle>
Held growth_over(int settle, int cycles, Cycle&& one_cycle) {
    Held start;
    for (int i = 0; i < settle + cycles; ++i) {
        if (i == settle) start = held_now();
        one_cycle(i);
        if (::testing::Test::HasFatalFailure()) return {};
        if (mapped(POLYMOBBET_MODULE_PATH)) {
            ADD_FAILURE() << "the module stayed loaded after cycle " << i;
            return {};
        }
    }
    const Held end = held_now();
    return {end.heap - start.heap, end.mapped - start.mapped, end.descriptors - start.descriptors,
            end.threads - start.threads};
}

void expect_flat(const Held& growth, const char* what) {
    std::printf(
        "over %s: heap %+lld bytes, address space %+lld bytes, %+d descriptors, %+d "
        "threads\n",
        what, static_cast<long long>(growth.heap), static_cast<long long>(growth.mapped),
        growth.descriptors, growth.threads);
#ifdef POLYMOBBET_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks reported above";
#else
    EXPECT_LT(growth.heap, 16 * 1024) << what;
#endif
    EXPECT_LE(growth.mapped, 0) << what;
    EXPECT_EQ(growth.descriptors, 0) << what;
    EXPECT_EQ(growth.threads, 0) << what;
}

// Hosts scan and reload modules: a thousand load, init, deinit and unload cycles of the real
// module, an instance made, activated and destroyed in every tenth, leave the heap, the address
// space, the open descriptors and the threads as they found them (and nothing for
// LeakSanitizer), and the module goes each time. Each load of pixman, which the module's drawing
// needs, left 12 KB on the heap once it was unloaded: the module holds it loaded.
TEST(ModuleCycle, ThousandLoadsAndUnloadsLeaveHeapDescriptorsAndThreadsAsTheyWere) {
    const Held growth = growth_over(100, 1000, [](int i) {
        auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
        if (i % 10 != 0) return;
        Instance instance(*module);
        ASSERT_NE(instance.get(), nullptr);
        instance.activate_once();
    });
    if (HasFatalFailure() || HasFailure()) return;
    expect_flat(growth, "1000 cycles without the editor");
}

// A hundred cycles with the editor opened in the host's window in each (it draws: the font and
// the skin are decoded), closed, the instance destroyed and the module unloaded: the module goes
// each time, with everything it made (libxcb-cursor, which the open editor loads, goes when it
// closes), and the heap, the address space, the descriptors and the threads are as they were.
// (The thread's renderer and image cache, as thread_local objects, kept the module loaded; cairo,
// once it had drawn, left 3.5 KB at every unload: the module holds it loaded.) While the editor is
// open the heap holds far more than any scan may.
TEST(ModuleCycle, HundredCyclesWithTheEditorOpenedAndClosedLeaveNothingBehind) {
    const HostWindowProcess window;
    int64_t open_heap = 0;
    const Held growth = growth_over(10, 100, [&](int i) {
        const int64_t before = heap_in_use();
        auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
        Instance instance(*module);
        ASSERT_NE(instance.get(), nullptr);
        instance.activate_once();
        instance.open_and_close_editor(window.id(), [&] {
            if (i != 0) return;
            open_heap = heap_in_use() - before;
            // The build needs its header, so the library is installed here.
            EXPECT_TRUE(tessiline::testing::library_mapped("libxcb-cursor.so"))
                << "the themed cursors";
        });
        if (i == 0) {
            EXPECT_FALSE(tessiline::testing::library_mapped("libxcb-cursor.so"))
                << "after the editor closed";
        }
    });
    if (HasFatalFailure() || HasFailure()) return;
#ifndef POLYMOBBET_LEAK_CHECK
    std::printf("the open editor held %lld bytes of heap\n", static_cast<long long>(open_heap));
    EXPECT_GT(open_heap, 4 * SCAN_HEAP_BOUND);
#endif
    expect_flat(growth, "100 cycles with the editor");
}

}  // namespace
}  // namespace polymobbet::testing
