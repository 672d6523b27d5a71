// End-to-end runs of the host against the product module, built only beside it.

#ifdef POLYMOBBET_MODULE_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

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
    EXPECT_EQ(rows.size(), 117u);
    std::set<std::string> ids;
    for (const std::string& row : rows) {
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 8) << row;
        EXPECT_EQ(row.find("(value_to_text failed)"), std::string::npos) << row;
        ids.insert(row.substr(6, row.find('\t', 6) - 6));
    }
    EXPECT_EQ(ids.size(), rows.size()) << "parameter ids repeat";
}

TEST(ProductModule, RenderWritesAFloatStereoWavOfTheRequestedLength) {
    testing::TempDir dir;
    ASSERT_TRUE(dir.ok());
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

}  // namespace
}  // namespace polymobbet::host

#endif
