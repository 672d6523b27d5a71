/*
 * Drives HeldKeys through a table of press and release sequences and checks what it reports
 * afterwards. Each case's ops run in order and the press results are collected. Slots 0..count()-1
 * are then read as the held list in press order, slot 0 is read even when nothing is held, and
 * last() must equal the final held key. The table sets the rules: pressing a held key moves it to
 * the end, releasing an unheld key does nothing, slots keep their old keys after a release, and a
 * press with sixteen keys held drops the oldest.
 */
#include "dsp/src/held_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsp {
namespace {

// '+k' presses, '-k' releases.
struct Op {
    bool press;
    uint8_t key;
};

struct HeldCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<uint8_t> held;      // in press order
    uint8_t slot0;                  // what slot 0 reads afterwards
    // An empty list leaves the press results unchecked, so cases without it give only name, ops,
    // held and slot0.
    std::vector<bool> others = {};  // press results, in order (when given)
};

Op P(uint8_t k) { return {true, k}; }
Op R(uint8_t k) { return {false, k}; }

class HeldKeysCase : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldKeysCase, KeepsPressOrder) {
    const HeldCase& c = GetParam();
    HeldKeys keys;
    std::vector<bool> others;
    for (const Op& op : c.ops) {
        if (op.press) {
            others.push_back(keys.press(op.key));
        } else {
            keys.release(op.key);
        }
    }
    std::vector<uint8_t> held;
    for (uint32_t i = 0; i < keys.count(); ++i) {
        held.push_back(keys.slot(i));
    }
    EXPECT_EQ(held, c.held) << c.name;
    // Read apart from count(), so after the last release this checks the stale key left in slot 0.
    EXPECT_EQ(keys.slot(0), c.slot0) << c.name;
    if (!c.others.empty()) {
        EXPECT_EQ(others, c.others) << c.name;
    }
    if (!held.empty()) {
        EXPECT_EQ(keys.last(), held.back()) << c.name;
    }
}

// For example, presses(40, 17) presses keys 40 to 56, one more than the list holds.
std::vector<Op> presses(uint8_t first, uint8_t count) {
    std::vector<Op> ops;
    for (uint8_t i = 0; i < count; ++i) {
        ops.push_back(P(static_cast<uint8_t>(first + i)));
    }
    return ops;
}

// range(41, 16) gives 41..56, the held list once key 40 has been dropped.
std::vector<uint8_t> range(uint8_t first, uint8_t count) {
    std::vector<uint8_t> out;
    for (uint8_t i = 0; i < count; ++i) {
        out.push_back(static_cast<uint8_t>(first + i));
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldKeysCase,
    ::testing::Values(
        HeldCase{"press reports other keys",
                 {P(60), P(62), P(64)},
                 {60, 62, 64},
                 60,
                 {false, true, true}},
        HeldCase{"pressing a held key moves it last",
                 {P(60), P(62), P(60)},
                 {62, 60},
                 62,
                 {false, true, true}},
        HeldCase{"pressing the only held key reports it", {P(60), P(60)}, {60}, 60, {false, true}},
        HeldCase{"release removes and keeps the order", {P(60), P(62), P(64), R(62)}, {60, 64}, 60},
        HeldCase{"the last release stays readable", {P(60), P(62), R(60), R(62)}, {}, 62},
        HeldCase{"releasing a key not held is ignored", {P(60), R(61)}, {60}, 60},
        HeldCase{"release on an empty list keeps slot 0", {P(60), R(60), R(70)}, {}, 60},
        HeldCase{"a seventeenth key drops the oldest", presses(40, 17), range(41, 16), 41},
        HeldCase{"a held key pressed when full drops nothing",
                 [] {
                     // Sixteen presses fill the list with 40..55; pressing 40 again moves it last,
                     // so the list reads 41..55 and then 40.
                     auto ops = presses(40, 16);
                     ops.push_back(P(40));
                     return ops;
                 }(),
                 [] {
                     auto k = range(41, 15);
                     k.push_back(40);
                     return k;
                 }(),
                 41}));

}  // namespace
}  // namespace dsp
