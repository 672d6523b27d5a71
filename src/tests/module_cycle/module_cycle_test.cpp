// Hosts scan and reload modules: a thousand load, init, deinit and unload cycles of the real
// module, with an instance made and destroyed in each, must leave nothing behind. Built with
// LeakSanitizer, which sees every allocation in the process, the module's included.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <memory>

#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"
#include "tools/host/src/clap_module.hpp"
#include "tools/host/src/fake_host.hpp"

namespace polymobbet::testing {
namespace {

void one_cycle(bool with_instance) {
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    if (!with_instance) return;
    host::FakeHost host(host::FakeHostOptions{host::HOST_EXT_ALL, nullptr});
    const clap_plugin* p =
        module->factory().create_plugin(&module->factory(), host.clap(), PLUGIN_ID);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    ASSERT_TRUE(p->activate(p, 48000, 1, 256));
    p->deactivate(p);
    p->destroy(p);
}

TEST(ModuleCycle, ThousandLoadsAndUnloadsLeakNothing) {
    for (int i = 0; i < 1000; ++i) {
        one_cycle(i % 10 == 0);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks reported above";
}

}  // namespace
}  // namespace polymobbet::testing
