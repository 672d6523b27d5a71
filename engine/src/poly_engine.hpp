#pragma once

// The engine's map.
//
// Voices and banks. The 20 voices render in 5 four-voice banks: voice v is lane v % 4 of bank
// v / 4, one 32-bit float lane each. A bank's per-sample code (bank_pass.hpp) is written once
// over a lane type, and every SIMD path runs the same operations per lane in the same order
// (-ffp-contract=off), so every path gives the same bits:
//   SSE2     one bank per 128-bit register (Lanes).
//   AVX2     two banks side by side in 256 bits (Lanes8), at most two such pairs; a bank alone
//            keeps 128-bit lanes but filters both frames of an oversampled pair in one register
//            (one_bank_avx.hpp).
//   AVX-512  three or four banks in 512 bits (Lanes16; a slot left empty renders a copy of a
//            member into scratch), two banks as an AVX2 pair, a bank alone as on AVX2.
// BankGroups plans each segment: only the running banks that share the first running bank's
// renderer (wave row x mixer) go side by side; the rest render alone. A grouped bank's FIR rings
// live interleaved in the group's storage until it leaves the group.
//
// Per block (render(), one event-free slice): the synced repeat rate; each voice's pitch and base
// modulation sources; the tempo and any changed effect parameters; the gate edges of the note
// requests, which hold for the whole slice and so apply once. After it, released voices of idle
// banks are freed (sweep()).
//
// Per chunk of at most 64 frames: the effect chain (chorus, delay, reverb, Gain, limiter) over
// the voice mix, then the copy into the channels. A chunk renders in segments between control
// ticks, at most 32 frames each.
//
// Per control tick (every 32 frames, on a grid that runs on across chunks and slices and restarts
// at reset()): the global modulation and its smoother, the repeat clock and S&H draws, the
// vibrato LFO; then per voice its gate, envelope, vibrato fade, Bender and glide
// (Voice::control_tick), its modulation sums and smoother, and Voice::update_lane, which sets
// its lane's targets (Bank::set_lane: increments, balance, filter coefficients and VCA as ramps
// over the period's 64 oversampled steps, resonance at once), its pan ramps and its done flag.
// A bank whose four voices are done goes idle; a waking bank takes a running lane's pulse-LFO
// phase.
//
// Per sample, for each running bank (an idle bank is not rendered and adds nothing), two steps
// at twice the sample rate: the ramps advance; both oscillators with band-limited edges
// (oscillator 2's streams only where heard); the 85-tap FIR over the streams; noise; the mixer of
// Select; high-pass, low-pass, VCA. The same FIR decimates the two steps to one sample per lane.
// A bank renders a whole segment in one pass, its state in registers. Then per voice: the pan
// ramps step, and lane x stack gain goes into left, right and mono sums (doubles), times 0.25 and
// the Trim ramp.
//
// Skipped control ticks. A silent voice, or a held note at a steady level, works out the same
// targets every tick. Two shortcuts skip such ticks without changing a bit of the output:
// - A settled bank: an idle bank whose tick left its whole control state (voices, smoothers, the
//   sources carried to the next tick, the bank's control members) as it found it. Nothing
//   touches an idle bank between ticks, so while the tick's inputs keep their bits (parameters,
//   counted by epoch_; the voices' pitches; the base sources the matrix reads) each later tick
//   would leave the same state again, and is skipped.
// - A resting lane, in a running bank: two worked-out ticks in a row from the same inputs left
//   the same state (voice, smoother, carried sources, the lane's Bank::LaneImage). Its ramps then
//   step by zero, so rendering moves nothing a tick reads; the lane's tick only writes back what
//   rendering touched (increments, ramp values and pan: a zero step turns -0 into +0) and its
//   full sources. Phases, filters and rings run on; the tick does not read them.
// Both are exact because a tick is a function of its control state and inputs alone (the memos
// of libm calls are part of that state and key on their arguments' bits): the same bits in give
// the same bits out. Neither applies where something that moves on its own reaches the tick:
// vibrato, cutoff vibrato, an LFO route (or, for a running lane, a chorus-LFO route), a delayed
// vibrato fading in, a gate edge, a first tick, a steal, a gate (for a settled bank) or the
// repeat clock on a gated voice (for a resting lane). Note handling that touches a voice ends
// its rest (unsettle()), and any set_param ends every rest.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/src/allocation.hpp"
#include "engine/src/bank.hpp"
#include "engine/src/bank_groups.hpp"
#include "engine/src/fx_chain.hpp"
#include "engine/src/mod_matrix.hpp"
#include "engine/src/voice.hpp"

namespace engine {

enum class EngineEventKind : uint8_t { NoteOn = 0, NoteOff = 1, PitchBend = 2, ChannelMessage = 3 };

// One note or MIDI event: kind, channel (or the status byte of a channel message), key or first
// data byte, second data byte, and the velocity 0..1 or bend -1..1.
struct EngineEvent {
    uint8_t kind;
    uint8_t channel_or_status;
    uint8_t data1;
    uint8_t data2;
    float value;
};
static_assert(sizeof(EngineEvent) == 8 && offsetof(EngineEvent, value) == 4);
static_assert(std::endian::native == std::endian::little, "the event record is little-endian");

inline constexpr uint32_t VOICE_COUNT = 20;
inline constexpr uint32_t BANK_COUNT = 5;
inline constexpr uint32_t LANES_PER_BANK = 4;
inline constexpr uint32_t CONTROL_PERIOD = 32;
inline constexpr uint32_t CHUNK_FRAMES = 64;
static_assert(VOICE_COUNT == ALLOCATOR_VOICES && VOICE_COUNT == BANK_COUNT * LANES_PER_BANK);
static_assert(LANES_PER_BANK == LANE_COUNT);
static_assert(CONTROL_PERIOD <= MAX_SEGMENT);

// The synthesizer engine: built for one sample rate, then touched by the audio thread only.
class PolyEngine {
public:
    // Main thread. Throws std::invalid_argument for a rate that is not positive. The banks render
    // on the process's SIMD path (simd_path()).
    explicit PolyEngine(double sample_rate);
    // Main thread. The same on the given path; throws std::invalid_argument where the CPU lacks it.
    PolyEngine(double sample_rate, SimdPath path);

    // Back to silence; parameters, tempo and modulation slots stay. Audio thread.
    void reset();
    // Gives every page the engine renders with a frame (the engine itself and the effect rings),
    // the state unchanged, so rendering takes no page fault. Main thread, before the audio thread
    // renders.
    void prefault();
    // One plain parameter value by index; ignores non-finite values and unknown indices. Audio
    // thread.
    void set_param(uint32_t index, float value);
    // Audio thread, between rendered slices.
    void handle_event(EngineEvent ev);
    // Fills frames of every channel buffer with one event-free slice. Audio thread.
    void render(float* const* channels, uint32_t channel_count, uint32_t frames);
    // Host tempo in beats per minute; ignored unless finite and positive. Audio thread, before each
    // block.
    void set_tempo(double bpm);
    // Dry-mix peak pair since the last take. Audio thread.
    std::pair<float, float> take_peak() { return fx_.take_peak(); }
    // The effect chain's decaying output level. Audio thread.
    double output_level() const { return fx_.output_level(); }

private:
    friend struct PolyEngineProbe;

    // Note handling.
    void note_on(uint8_t key, float velocity);
    void note_off(uint8_t key);
    void channel_message(uint8_t status, uint8_t data1, uint8_t data2);
    void pedal_release();
    void solo_note_update();
    void release_voice(uint32_t v);
    void steal_voice(uint32_t v);
    void request_retrigger(uint32_t v, bool retrigger);
    void note_draws(uint32_t v, double velocity);
    void set_start_phase(uint32_t v, double fraction);
    Bank& bank_of(uint32_t v) { return banks_[v / LANES_PER_BANK]; }
    const Bank& bank_of(uint32_t v) const { return banks_[v / LANES_PER_BANK]; }
    void sweep();
    bool is_solo_voice(uint32_t v) const;
    VoiceList voices_of_note(uint64_t note_id) const;
    uint32_t sounding_count() const;
    std::optional<uint64_t> oldest_note_in_state(VoiceState state) const;
    void make_room(uint32_t n);
    uint64_t allocate_stack(uint32_t n, uint8_t key, double velocity);

    // Rendering.
    void apply_gate_edges();
    void mix_segment(uint32_t len, double* left, double* right, double* mono);
    void control_tick();
    void voice_tick(uint32_t v, double lfo, bool envelope_mod);
    void set_full_sources(uint32_t v, double lfo, double chorus_lfo);

    // Settled banks: idle banks whose control tick has become a fixed point are skipped while
    // nothing it reads changes. Any note handling that touches a voice unsettles its bank.
    bool can_settle(uint32_t b) const;
    bool still_settled(uint32_t b) const;
    void save_image(uint32_t b);
    bool image_matches(uint32_t b) const;
    void settle(uint32_t b);
    std::array<double, 3> carried_sources(uint32_t v) const;
    void unsettle(uint32_t v) {
        rest_[v / LANES_PER_BANK].settled = false;
        lane_rest_[v].saved = false;
        lane_rest_[v].steady = false;
    }
    void update_base_sources();

    // Resting lanes: a lane of a running bank whose tick has come to a fixed point for the same
    // inputs takes its tick's result again instead of working it out. Any note handling that
    // touches the voice unsettles it, as for a bank.
    struct TickInputs {
        double lfo;
        bool envelope_mod;
        uint32_t source_mask;  // the sources voice_sums may read
        bool lanes_may_rest;   // nothing that moves on its own reaches a lane's tick
    };
    bool lane_can_rest(uint32_t v) const;
    bool lane_inputs_same(uint32_t v, uint32_t source_mask) const;
    void lane_tick(uint32_t v, const TickInputs& in);

    VoiceAllocator alloc_;
    FxChain fx_;
    ModMatrix matrix_;

    double detune_ = 12.0;
    double spread_ = 0.0;
    double phase_ = 1.0;
    uint8_t stack_size_ = 1;
    uint8_t dist_ = 0;
    bool solo_ = false;
    bool legato_ = false;

    VoiceParams params_{};

    std::array<double, VOICE_COUNT> pitch_{};
    std::array<double, VOICE_COUNT> stack_gain_{};
    std::array<ModSources, VOICE_COUNT> base_sources_{};
    std::array<ModSources, VOICE_COUNT> full_sources_{};
    std::array<double, VOICE_COUNT> poly_pressure_{};

    VibratoLfo vibrato_lfo_{};
    std::array<DestSmoother, VOICE_COUNT> smoothers_{};
    DestSmoother global_smoother_{};

    std::array<Voice, VOICE_COUNT> voices_{};
    std::array<Bank, BANK_COUNT> banks_;
    BankGroups groups_;

    RepeatClock repeat_{};
    double tempo_ = 120.0;
    double gain_ = 1.0;
    double mod_wheel_ = 0.0;
    double channel_pressure_ = 0.0;

    std::array<uint8_t, VOICE_COUNT> gate_request_{};
    std::array<uint8_t, VOICE_COUNT> retrigger_request_{};
    std::array<uint8_t, VOICE_COUNT> first_tick_{};

    bool sync_ = false;
    uint32_t control_reload_ = CONTROL_PERIOD;
    uint32_t control_counter_ = 0;

    // What a settled bank's tick read when it was found to change nothing.
    struct BankRest {
        bool settled = false;
        uint64_t epoch = 0;
        uint32_t source_mask = 0;
        std::array<double, LANES_PER_BANK> pitch{};
        std::array<ModSources, LANES_PER_BANK> sources{};
    };
    // One bank's control state before a tick: its voices, smoothers, the sources carried to the
    // next tick and the bank's own control bytes.
    struct BankImage {
        std::array<Voice, LANES_PER_BANK> voices{};
        std::array<DestSmoother, LANES_PER_BANK> smoothers{};
        std::array<std::array<double, 3>, LANES_PER_BANK> carried{};
        BankControl bank{};
    };
    std::array<std::array<Lanes, CONTROL_PERIOD>, BANK_COUNT>
        bank_out_{};  // one segment per running bank
    std::array<BankRest, BANK_COUNT> rest_{};
    BankImage image_{};
    // One lane's state after its last worked-out tick, and what that tick read.
    struct LaneRest {
        bool saved = false;   // the image is the last worked-out tick's
        bool steady = false;  // and the tick before it left the same, from the same inputs
        uint64_t epoch = 0;
        uint32_t source_mask = 0;
        double pitch = 0.0;
        ModSources sources{};
        Voice voice{};
        DestSmoother smoother{};
        std::array<double, 3> carried{};
        Bank::LaneImage bank{};
    };
    std::array<LaneRest, VOICE_COUNT> lane_rest_{};
    uint64_t epoch_ = 0;  // counts parameter changes
};

}  // namespace engine
