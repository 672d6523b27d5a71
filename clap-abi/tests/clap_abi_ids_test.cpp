/*
 * Checks that the declared CLAP identifier strings and version constants hold fixed expected
 * values. Each identifier macro is turned into a view that keeps its terminator and is compared
 * byte for byte with a literal of exact length. The version test checks the three numbers and the
 * compatibility check on two inputs.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "clap-abi/src/clap_abi.hpp"

namespace {

struct IdCase {
    std::string_view declared;  // includes the terminator
    // Each literal is given an explicit length, so the embedded \0 stays inside the view instead
    // of ending it.
    std::string_view published;
};

// Hosts match these by strcmp: one wrong byte and the extension is never found.
TEST(ClapAbiIds, ExtensionAndFactoryIdsAreThePublishedBytes) {
    // sizeof on a string-literal array counts the trailing NUL, so "x11" gives a 4-byte view, and
    // a missing or extra byte changes the length.
    auto with_nul = [](const auto& text) { return std::string_view(text, sizeof(text)); };
    const IdCase cases[] = {
        {with_nul(CLAP_PLUGIN_FACTORY_ID), std::string_view("clap.plugin-factory\0", 20)},
        {with_nul(CLAP_EXT_PARAMS), std::string_view("clap.params\0", 12)},
        {with_nul(CLAP_EXT_STATE), std::string_view("clap.state\0", 11)},
        {with_nul(CLAP_EXT_AUDIO_PORTS), std::string_view("clap.audio-ports\0", 17)},
        {with_nul(CLAP_EXT_NOTE_PORTS), std::string_view("clap.note-ports\0", 16)},
        {with_nul(CLAP_EXT_LATENCY), std::string_view("clap.latency\0", 13)},
        {with_nul(CLAP_EXT_GUI), std::string_view("clap.gui\0", 9)},
        {with_nul(CLAP_EXT_TIMER_SUPPORT), std::string_view("clap.timer-support\0", 19)},
        {with_nul(CLAP_EXT_LOG), std::string_view("clap.log\0", 9)},
        {with_nul(CLAP_EXT_THREAD_CHECK), std::string_view("clap.thread-check\0", 18)},
        {with_nul(CLAP_EXT_POSIX_FD_SUPPORT), std::string_view("clap.posix-fd-support\0", 22)},
        {with_nul(CLAP_WINDOW_API_X11), std::string_view("x11\0", 4)},
        {with_nul(CLAP_WINDOW_API_WIN32), std::string_view("win32\0", 6)},
        {with_nul(CLAP_PORT_STEREO), std::string_view("stereo\0", 7)},
        {with_nul(CLAP_PORT_MONO), std::string_view("mono\0", 5)},
    };
    for (const auto& c : cases) {
        // EXPECT keeps the loop going, so every mismatching id is reported in one run.
        EXPECT_EQ(c.declared, c.published);
    }
}

TEST(ClapAbiIds, VersionIsOnePointTwoPointTwoAndCompatible) {
    EXPECT_EQ(CLAP_VERSION_INIT.major, 1u);
    EXPECT_EQ(CLAP_VERSION_INIT.minor, 2u);
    EXPECT_EQ(CLAP_VERSION_INIT.revision, 2u);
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
    // A major version of 0 must be rejected even when its minor number is nonzero.
    EXPECT_FALSE(clap_version_is_compatible(clap_version_t{0, 16, 0}));
}

}  // namespace
