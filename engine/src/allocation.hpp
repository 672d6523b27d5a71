#pragma once

#include <array>
#include <cstdint>

#include "dsp/src/held_keys.hpp"
#include "engine/src/random.hpp"

namespace engine {

inline constexpr uint32_t ALLOCATOR_VOICES = 20;
// At most this many voices are gated or released at once.
inline constexpr uint32_t MAX_SOUNDING = 16;
inline constexpr uint32_t MAX_STACK = 16;

enum class VoiceState : uint8_t { Free = 0, Gated = 1, Released = 2, Stolen = 3 };

// Voices of one note, in index order.
struct VoiceList {
    std::array<uint8_t, MAX_STACK> voices{};
    uint32_t count = 0;
};

// Which voices play which note, and the note handling state around it.
struct VoiceAllocator {
    bool has_solo_note = false;
    uint64_t solo_note = 0;
    std::array<uint64_t, ALLOCATOR_VOICES> note_id{};
    std::array<double, ALLOCATOR_VOICES> spread_position{};
    std::array<uint64_t, ALLOCATOR_VOICES> steal_stamp{};
    std::array<RandomState, ALLOCATOR_VOICES> sample_hold{};
    std::array<VoiceState, ALLOCATOR_VOICES> state{};
    std::array<uint8_t, ALLOCATOR_VOICES> key{};
    std::array<uint64_t, 2> sustained{};
    uint64_t note_counter = 0;
    uint64_t steal_counter = 0;
    dsp::HeldKeys held{};
    double bend = 0.0;
    RandomState phase_random{0};
    RandomState spread_random{0};
    RandomState note_random{0};
    bool sustain = false;

    // Audio thread.
    void reset();

    bool is_sustained(uint8_t k) const { return (sustained[k >> 6] >> (k & 63)) & 1u; }
    void set_sustained(uint8_t k) { sustained[k >> 6] |= uint64_t{1} << (k & 63); }
    void clear_sustained(uint8_t k) { sustained[k >> 6] &= ~(uint64_t{1} << (k & 63)); }
};

}  // namespace engine
