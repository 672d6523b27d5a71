// End-to-end runs of the host against the product module, built only beside it.

#ifdef POLYMOBBET_MODULE_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "src/src/param_table.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/tests/host_test_support.hpp"

namespace polymobbet::host {
namespace {

using testing::CliRun;
using testing::lines_starting;
using testing::run;

const std::string MODULE = POLYMOBBET_MODULE_PATH;

TEST(ProductModule, InfoListsEveryParameterWithItsText) {
    const CliRun r = run({"info", MODULE});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const std::vector<std::string> rows = lines_starting(r.out, "param\t");
    EXPECT_EQ(rows.size(), PARAM_COUNT);
    std::set<std::string> ids;
    for (const std::string& row : rows) {
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 8) << row;
        EXPECT_EQ(row.find("(value_to_text failed)"), std::string::npos) << row;
        ids.insert(row.substr(6, row.find('\t', 6) - 6));
    }
    EXPECT_EQ(ids.size(), rows.size()) << "parameter ids repeat";
}

// Short streams of the default sound, with the product's profile, keep this quick; CI runs the
// full check on the built module.
TEST(ProductModule, PassesEveryCheck) {
    CheckSettings settings;
    settings.stream_seconds = 2.0;
    settings.jobs = 2;
    settings.profile = builtin_check_profile(PLUGIN_ID);
    const std::vector<CheckLine> lines = run_checks(ClapModule::load(MODULE), settings);
    EXPECT_EQ(lines.size(), 8u);
    for (const CheckLine& line : lines) EXPECT_TRUE(line.ok) << check_line_text(line);
}

TEST(ProductModule, RenderWritesAFloatStereoWavOfTheRequestedLength) {
    testing::ScratchDir dir("product-module");
    const std::string out = dir.file("render.wav");
    const CliRun r = run({"render", MODULE, "--rate", "44100", "--block", "100", "--notes",
                          "C4,E4,G4", "--length", "0.5", "--tail", "0.25", "--out", out});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    constexpr uint32_t FRAMES = 33075;  // 0.75 s at 44.1 kHz
    EXPECT_NE(r.out.find("frames: 33075\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("realtime factor: "), std::string::npos) << r.out;

    const auto wav = testing::read_wav(out);
    ASSERT_TRUE(wav);
    testing::expect_float_stereo(*wav, 44100, FRAMES);
    ASSERT_EQ(wav->samples.size(), 2u * FRAMES);
    float peak = 0.0f;
    for (float s : wav->samples) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.0f) << "three held notes rendered silence";
}

TEST(ProductModule, StateRoundtripSurvivesSmallChunks) {
    for (const char* chunk : {"1", "17", "23"}) {
        const CliRun r =
            run({"state", "roundtrip", MODULE, "--chunk", chunk, "--set", "2=1", "--set", "4=0.5"});
        EXPECT_EQ(r.status, EXIT_OK) << "chunk " << chunk << "\n" << r.err;
        EXPECT_NE(r.out.find("roundtrip ok\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("record size: "), std::string::npos) << r.out;
    }
}

TEST(ProductModule, AFactoryPresetSurvivesAStateSaveAndLoadWithItsName) {
    testing::ScratchDir dir("product-module");
    const std::string file = dir.file("potato.state");
    const std::vector<std::string> pairs = {"pair\tpreset.name\tCheery Potato",
                                            "pair\tpreset.comment\tRandom Keys, seed 78SM8",
                                            "pair\tpreset.place\tfactory:Keys"};
    const CliRun saved = run({"state", "save", MODULE, file, "--preset", "Cheery Potato"});
    ASSERT_EQ(saved.status, EXIT_OK) << saved.err;
    EXPECT_EQ(lines_starting(saved.out, "pair\tpreset."), pairs) << saved.out;

    const CliRun loaded = run({"state", "load", MODULE, file});
    ASSERT_EQ(loaded.status, EXIT_OK) << loaded.err;
    EXPECT_EQ(lines_starting(loaded.out, "pair\tpreset."), pairs) << loaded.out;
    EXPECT_NE(loaded.out.find("15 parameters differ from their defaults\n"), std::string::npos)
        << loaded.out;

    const CliRun again =
        run({"state", "roundtrip", MODULE, "--preset", "Cheery Potato", "--set", "Reso=0.5"});
    EXPECT_EQ(again.status, EXIT_OK) << again.err;
    EXPECT_EQ(lines_starting(again.out, "pair\tpreset."), pairs) << again.out;

    const CliRun unknown = run({"state", "save", MODULE, file, "--preset", "Cheery Potatoes"});
    EXPECT_EQ(unknown.status, EXIT_USAGE);
    EXPECT_NE(unknown.err.find("no factory preset is named \"Cheery Potatoes\"; the closest are "
                               "\"Cheery Potato\""),
              std::string::npos)
        << unknown.err;
}

// Root mean square of the left channel over frames [begin, end).
double left_rms(const testing::WavData& wav, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += double{wav.samples[2 * i]} * wav.samples[2 * i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// --set values are in place before the first sample: a note from frame 0 does not start with
// the old cutoff gliding to the new one. C7 lies above the 1 kHz cutoff, so a glide from the
// open default would make the first block several times louder than the rest.
TEST(ProductModule, SettingsHoldFromTheFirstSample) {
    testing::ScratchDir dir("product-module");
    auto render_with = [&](const std::vector<std::string>& sets, const std::string& name) {
        std::vector<std::string> args{"render", MODULE,   "--notes", "C7",    "--length",
                                      "0.3",    "--tail", "0",       "--out", dir.file(name)};
        args.insert(args.end(), sets.begin(), sets.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, EXIT_OK) << r.err;
        return testing::read_wav(dir.file(name));
    };
    const auto set = render_with({"--set", "Low Pass=1 kHz"}, "set.wav");
    const auto open = render_with({}, "open.wav");
    const auto any_case = render_with({"--set", "low PASS=1 kHz"}, "case.wav");
    ASSERT_TRUE(set && open && any_case);
    constexpr size_t BLOCK = 256;
    const double first = left_rms(*set, 0, BLOCK);
    const double steady = left_rms(*set, 20 * BLOCK, 40 * BLOCK);
    EXPECT_GT(first, 0.5 * steady);
    EXPECT_LT(first, 1.25 * steady) << "the first block glides from another cutoff";
    // The cutoff is 1 kHz, not 20 Hz (a unit dropped) nor the open default.
    const double open_steady = left_rms(*open, 20 * BLOCK, 40 * BLOCK);
    EXPECT_GT(steady, 0.05 * open_steady);
    EXPECT_LT(steady, 0.5 * open_steady);
    EXPECT_EQ(any_case->samples, set->samples);
}

TEST(ProductModule, HostLimitsMatchThePlugin) {
    testing::ScratchDir dir("product-module");
    const CliRun top = run({"render", MODULE, "--rate", "1000000", "--length", "0.01", "--tail",
                            "0", "--out", dir.file("top.wav")});
    EXPECT_EQ(top.status, EXIT_OK) << top.err;
    const CliRun above = run({"render", MODULE, "--rate", "1000001", "--out", dir.file("x.wav")});
    EXPECT_EQ(above.status, EXIT_USAGE);
    EXPECT_NE(above.err.find("--rate needs a whole number of hertz from 1 to 1000000"),
              std::string::npos)
        << above.err;
    const CliRun unknown =
        run({"render", MODULE, "--set", "Lowpass=1", "--out", dir.file("y.wav")});
    EXPECT_EQ(unknown.status, EXIT_USAGE);
    EXPECT_NE(unknown.err.find("the closest are \"Low Pass\""), std::string::npos) << unknown.err;
}

// A factory pad with its reverb, and the chorus and the delay switched on as well: it sounds,
// stays bounded, and rings on after the notes.
TEST(ProductModule, AFactoryPresetWithEveryEffectOnSounds) {
    testing::ScratchDir dir("product-module");
    const std::string path = dir.file("pad.wav");
    const CliRun r = run({"render", MODULE, "--preset", "Amiable Doughnut", "--set", "Chorus On=On",
                          "--set", "Delay On=On", "--notes", "C4,E4,G4", "--length", "1.5",
                          "--tail", "2", "--out", path});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const auto wav = testing::read_wav(path);
    ASSERT_TRUE(wav);
    float peak = 0.0f;
    for (const float v : wav->samples) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 2.0f);
    // Half a second after the notes end the effects still carry sound.
    constexpr size_t RATE = 48000;
    EXPECT_GT(left_rms(*wav, 2 * RATE, wav->samples.size() / 2), 1e-4);
}

// The product supplies what check knows of it, built in under the module's plug-in id.
TEST(ProductModule, CheckUsesTheProductsProfile) {
    const CheckProfile profile = builtin_check_profile(PLUGIN_ID);
    EXPECT_FALSE(profile.empty());
    // What it says of the state record is what the binding writes.
    EXPECT_EQ(profile.record_magic, "TINE");
    EXPECT_EQ(profile.record_version, tessiline::clap::STATE_VERSION);
    EXPECT_TRUE(builtin_check_profile("any.other.plugin").empty());
}

}  // namespace
}  // namespace polymobbet::host

#endif
