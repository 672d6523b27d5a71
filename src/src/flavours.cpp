/*
 * Builds one random synth patch from a shared 64-bit generator state. A category function writes
 * chosen values over a copy of the defaults, then fix_up_patch applies shared limits and restores
 * Gain, Trim and Limit from the current sound. PatchBuilder wraps every draw, so the state
 * advances once per u, chance, pick or draw call, in the exact order the category functions make
 * them. Moving, adding or removing any call changes every later value and the name drawn
 * afterwards. Each category has a core route list, drawn without repeats, and an extras list from
 * which one route is picked.
 */
#include "src/src/flavours.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"
#include "src/src/word_lists.hpp"

namespace polymobbet {

using tessiline::preset_chance;
using tessiline::preset_pick;
using tessiline::preset_step;
using tessiline::preset_uniform;

namespace {

constexpr uint8_t LIN = 0;
constexpr uint8_t BIPOLAR = 3;

// ---- tables ----

struct RouteSpec {
    float min_depth;
    float max_depth;
    uint8_t curve;
    uint8_t dest;
    uint8_t source;
    uint8_t random_sign;
};
// Two floats then four bytes pack with no padding, so each table entry is 12 bytes.
static_assert(sizeof(RouteSpec) == 12);

using namespace curves;

// Takes the source before the destination, the reverse of the field order, and always leaves
// random_sign at 0.
constexpr RouteSpec route(uint32_t source, uint32_t dest, uint8_t curve, float lo, float hi) {
    return RouteSpec{lo, hi, curve, static_cast<uint8_t>(dest), static_cast<uint8_t>(source), 0};
}

// Every ratio here and in JUST_RATIOS lies in 1..4, so pick_ratio's (ratio − 1) / 3 stays in 0..1.
// JUST_RATIOS ascends over two octaves and is also the list that free ratios must keep clear of.
constexpr double INTERVALS[8] = {1.2, 1.25, 1.5, 2, 2.4, 2.5, 3, 4};
constexpr double JUST_RATIOS[24] = {16.0 / 15, 9.0 / 8,  6.0 / 5,  5.0 / 4,  4.0 / 3,  45.0 / 32,
                                    3.0 / 2,   8.0 / 5,  5.0 / 3,  9.0 / 5,  15.0 / 8, 2,
                                    32.0 / 15, 9.0 / 4,  12.0 / 5, 5.0 / 2,  8.0 / 3,  45.0 / 16,
                                    3,         16.0 / 5, 10.0 / 3, 18.0 / 5, 15.0 / 4, 4};

// Shared by the Keys, Poly, Brass, Pad and Lead core lists; bass adds it outright before drawing
// its core routes.
constexpr RouteSpec KEY_TO_CUTOFF = route(SRC_KEY, DEST_CUTOFF, LIN, 0.1f, 0.25f);

// add_routes takes route_count routes from a core list without repeats, and add_random_route takes
// exactly one from an extras list. Depths are lerped between the two bounds, so PLUCK_ROUTES'
// negative bounds give negative key-to-decay depths.
constexpr RouteSpec BASS_ROUTES[] = {route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.15f, 0.4f),
                                     route(SRC_NOTE_RANDOM, DEST_CUTOFF, BIPOLAR, 0.03f, 0.1f),
                                     route(SRC_LFO, DEST_CUTOFF, LIN, 0.02f, 0.08f)};
constexpr RouteSpec BASS_EXTRAS[] = {route(SRC_VELOCITY, DEST_FILTER_ENV, LIN, 0.2f, 0.5f),
                                     route(SRC_MOD_WHEEL, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                     route(SRC_AFTERTOUCH, DEST_CUTOFF, LIN, 0.1f, 0.3f)};
constexpr RouteSpec KEYS_ROUTES[] = {route(SRC_ENV, DEST_BALANCE, LIN, 0.2f, 0.6f), KEY_TO_CUTOFF,
                                     route(SRC_NOTE_RANDOM, DEST_PITCH, BIPOLAR, 0.1f, 0.18f),
                                     route(SRC_LFO, DEST_PAN, LIN, 0.1f, 0.4f)};
constexpr RouteSpec KEYS_EXTRAS[] = {route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                     route(SRC_VELOCITY, DEST_FILTER_ENV, LIN, 0.2f, 0.5f),
                                     route(SRC_MOD_WHEEL, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.5f)};
constexpr RouteSpec POLY_ROUTES[] = {route(SRC_LFO, DEST_CUTOFF, LIN, 0.03f, 0.12f),
                                     route(SRC_CHORUS_LFO, DEST_BALANCE, LIN, 0.1f, 0.3f),
                                     KEY_TO_CUTOFF,
                                     route(SRC_NOTE_RANDOM, DEST_PITCH, BIPOLAR, 0.1f, 0.18f),
                                     route(SRC_NOTE_RANDOM, DEST_CUTOFF, BIPOLAR, 0.03f, 0.1f)};
constexpr RouteSpec POLY_EXTRAS[] = {route(SRC_MOD_WHEEL, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                     route(SRC_MOD_WHEEL, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.5f),
                                     route(SRC_AFTERTOUCH, DEST_CUTOFF, LIN, 0.15f, 0.4f),
                                     route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.15f, 0.4f)};
constexpr RouteSpec BRASS_ROUTES[] = {route(SRC_VELOCITY, DEST_FILTER_ENV, LIN, 0.2f, 0.5f),
                                      route(SRC_ENV, DEST_PITCH, LIN, 0.1f, 0.18f), KEY_TO_CUTOFF,
                                      route(SRC_NOTE_RANDOM, DEST_PITCH, BIPOLAR, 0.1f, 0.18f)};
constexpr RouteSpec BRASS_EXTRAS[] = {route(SRC_AFTERTOUCH, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                                      route(SRC_MOD_WHEEL, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                                      route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                      route(SRC_AFTERTOUCH, DEST_CUTOFF, LIN, 0.15f, 0.4f)};
constexpr RouteSpec PAD_ROUTES[] = {route(SRC_LFO, DEST_CUTOFF, LIN, 0.04f, 0.15f),
                                    route(SRC_LFO, DEST_PAN, LIN, 0.2f, 0.6f),
                                    route(SRC_CHORUS_LFO, DEST_CUTOFF, LIN, 0.05f, 0.2f),
                                    route(SRC_CHORUS_LFO, DEST_BALANCE, LIN, 0.1f, 0.3f),
                                    route(SRC_NOTE_RANDOM, DEST_PITCH, BIPOLAR, 0.1f, 0.2f),
                                    route(SRC_NOTE_RANDOM, DEST_CUTOFF, BIPOLAR, 0.05f, 0.15f),
                                    KEY_TO_CUTOFF};
constexpr RouteSpec PAD_EXTRAS[] = {route(SRC_MOD_WHEEL, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                                    route(SRC_MOD_WHEEL, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                    route(SRC_AFTERTOUCH, DEST_CUTOFF, LIN, 0.15f, 0.4f)};
constexpr RouteSpec LEAD_ROUTES[] = {route(SRC_LFO, DEST_CUTOFF, LIN, 0.03f, 0.12f), KEY_TO_CUTOFF,
                                     route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.15f, 0.4f),
                                     route(SRC_NOTE_RANDOM, DEST_PITCH, BIPOLAR, 0.1f, 0.18f)};
constexpr RouteSpec LEAD_EXTRAS[] = {route(SRC_AFTERTOUCH, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.7f),
                                     route(SRC_MOD_WHEEL, DEST_VIBRATO_DEPTH, LIN, 0.3f, 0.8f),
                                     route(SRC_AFTERTOUCH, DEST_CUTOFF, LIN, 0.15f, 0.4f),
                                     route(SRC_MOD_WHEEL, DEST_CUTOFF, LIN, 0.2f, 0.5f)};
constexpr RouteSpec PLUCK_ROUTES[] = {route(SRC_KEY, DEST_DECAY, LIN, -0.15f, -0.05f),
                                      route(SRC_VELOCITY, DEST_FILTER_ENV, LIN, 0.2f, 0.5f),
                                      route(SRC_NOTE_RANDOM, DEST_CUTOFF, BIPOLAR, 0.03f, 0.1f)};
constexpr RouteSpec PLUCK_EXTRAS[] = {route(SRC_VELOCITY, DEST_CUTOFF, LIN, 0.2f, 0.5f),
                                      route(SRC_VELOCITY, DEST_FILTER_ENV, LIN, 0.2f, 0.5f),
                                      route(SRC_MOD_WHEEL, DEST_DECAY, LIN, 0.2f, 0.5f)};

// ---- the builder ----

struct Weighted {
    float value;
    float weight;
};

// a + (b − a) × t, all in 32-bit floats.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The whole number nearest to x, halves away from zero.
float nearest(float x) { return std::round(x); }

class PatchBuilder {
public:
    // Copies the defaults as the starting values and keeps a reference to the caller's state. The
    // caller therefore sees how far the generator advanced, and the next patch or name continues
    // from there.
    PatchBuilder(uint64_t& state, std::span<const float> defaults)
        : values(defaults.begin(), defaults.end()), state_(state) {}

    std::vector<float> values;

    float u() { return preset_uniform(state_); }
    bool chance(float p) { return preset_chance(state_, p); }
    uint64_t pick(uint64_t n) { return preset_pick(state_, n); }
    uint64_t draw() { return preset_step(state_); }
    // Shifts b by 0.2 × u − 0.1 and clamps the result to 0..1. With b = 0.95 and u = 0.9 that is
    // 0.95 + 0.08 = 1.03, clamped to 1.
    float jitter(float b) { return std::clamp(b + (0.2f * u() - 0.1f), 0.0f, 1.0f); }

    // Picks a value with probability proportional to its weight by walking t = u × total down the
    // list. For {{1, 3}, {0, 1}} the total is 4; u = 0.8 gives t = 3.2, which passes the first
    // entry (3.2 ≥ 3) and leaves 0.2 < 1, so 0 is returned. An entry of weight 0 is never chosen
    // while t is not negative.
    float weighted(std::initializer_list<Weighted> choices) {
        float total = 0.0f;
        for (const Weighted& c : choices) total += c.weight;
        float t = u() * total;
        for (const Weighted& c : choices) {
            if (t < c.weight) return c.value;
            t -= c.weight;
        }
        // Reached only when rounding leaves t at or past the last weight; the last entry then
        // wins.
        return (choices.end() - 1)->value;
    }

    float& operator[](uint32_t index) { return values[index]; }
    void set_chance(uint32_t index, float p) { values[index] = chance(p) ? 1.0f : 0.0f; }
    // Slot numbers are 1-based here, while mod_param takes a 0-based slot.
    float& slot(uint32_t number, SlotField field) { return values[mod_param(number - 1, field)]; }

    // add_route and free_route return at once when this holds, before drawing anything, so a full
    // matrix consumes no draws in them.
    bool slots_full() const { return slots_used_ == SLOT_COUNT; }

    // The next free slot: On, source, destination, curves and depth.
    void fill_slot(uint32_t source, uint32_t dest, float curve, float scale_by, float scale_curve,
                   float depth) {
        // Pre-increment: with slots_used_ starting at 1, the first route fills slot 2. fill_slot
        // itself does not check for room.
        const uint32_t number = ++slots_used_;
        slot(number, SLOT_ON) = 1.0f;
        slot(number, SLOT_SOURCE) = static_cast<float>(source);
        slot(number, SLOT_DEST) = static_cast<float>(dest);
        slot(number, SLOT_CURVE) = curve;
        slot(number, SLOT_SCALE_BY) = scale_by;
        slot(number, SLOT_SCALE_CURVE) = scale_curve;
        slot(number, SLOT_DEPTH) = depth;
    }

    void add_route(const RouteSpec& spec, float b) {
        if (slots_full()) return;
        // With min 0.1, max 0.25 and a jitter of 0.5, the depth is 0.1 + 0.15 × 0.5 = 0.175.
        float depth = lerp(spec.min_depth, spec.max_depth, jitter(b));
        if (spec.random_sign != 0 && chance(0.5f)) depth = -depth;
        fill_slot(spec.source, spec.dest, spec.curve, 0.0f, 0.0f, depth);
    }

    void add_random_route(std::span<const RouteSpec> specs) {
        // The pick and the vibrato switch below happen even when the matrix is full; only
        // add_route skips then.
        const RouteSpec& spec = specs[pick(specs.size())];
        // A route to Vibrato Depth needs the vibrato on; it then starts from no depth.
        if (spec.dest == DEST_VIBRATO_DEPTH && values[VIBRATO] < 0.5f &&
            values[DELAY_VIBRATO] < 0.5f) {
            values[VIBRATO_DEPTH] = 0.0f;
            values[VIBRATO] = 1.0f;
        }
        // The depth character is a fresh draw, not one of the category's characters.
        add_route(spec, u());
    }

    void add_routes(std::span<const RouteSpec> specs, float k, float b) {
        // Samples without repeats: each chosen entry is replaced by the last one and the list
        // shrinks, so the spec a later index names depends on earlier picks. k is truncated and
        // capped at the list size.
        std::vector<RouteSpec> candidates(specs.begin(), specs.end());
        const size_t n = std::min(static_cast<size_t>(k), candidates.size());
        for (size_t i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(pick(candidates.size()));
            const RouteSpec chosen = candidates[at];
            candidates[at] = candidates.back();
            candidates.pop_back();
            add_route(chosen, b);
        }
    }

    // The number of routes: nearest(0.6 u − 0.3 + scale × c) within 0..most.
    float route_count(float c, float scale, float most) {
        // For c = 0.5, scale 2 and u = 0.5 this gives 0.3 − 0.3 + 1 = 1 route. For c = 0.9 and u =
        // 0.9 it gives 0.54 − 0.3 + 1.8 = 2.04, which rounds to 2.
        return std::clamp(nearest(0.6f * u() - 0.3f + scale * c), 0.0f, most);
    }

    void free_route() {
        if (slots_full()) return;
        const auto destinations = non_amp_destinations();
        // Picks uniformly over all 16 array entries, then only among the sources that
        // mod_route_allowed accepts for that destination.
        const uint32_t dest = destinations[pick(destinations.size())];
        const std::vector<uint32_t> sources = eligible_mod_sources(dest);
        const uint32_t source = sources[pick(sources.size())];
        float scale_by = 0.0f;
        // scale_by holds a source number plus one, so 0 means no scaling. It is set only when
        // chance(0.3) passes, and it may repeat the main source.
        if (chance(0.3f)) scale_by = 1.0f + static_cast<float>(sources[pick(sources.size())]);
        const float magnitude = lerp(0.2f, 1.0f, u());
        const bool negative = chance(0.5f);
        const float curve = static_cast<float>(pick(9));
        const float scale_curve = static_cast<float>(pick(9));
        // Magnitude runs 0.2..1 and is cut to 40% on cutoff and high-pass. For example, u = 0.5
        // gives 0.6, which becomes 0.24 on cutoff.
        float depth = magnitude * (dest == DEST_HIGH_PASS || dest == DEST_CUTOFF ? 0.4f : 1.0f);
        if (negative) depth = -depth;
        fill_slot(source, dest, curve, scale_by, scale_curve, depth);
    }

    // With chance p, a listed ratio is used (80% a plain interval, 20% a just ratio) and TUNING is
    // set to 1 or 2. Otherwise a free ratio is drawn and TUNING is 0.
    void pick_ratio(float p) {
        double ratio;
        if (chance(p)) {
            ratio = chance(0.8f) ? INTERVALS[pick(8)] : JUST_RATIOS[pick(24)];
            values[TUNING] = 1.0f + static_cast<float>(pick(2));
        } else {
            // A free ratio keeps 25 cents away from unison and from every just ratio.
            const auto far = [](double a) {
                // Distance in cents is 1200 × log2 of the ratio. A ratio of 1.01 is about 17 cents
                // above unison and is rejected, as is anything within 25 cents of a just ratio,
                // including 4.
                if (std::abs(1200.0 * std::log2(a)) < 25.0) return false;
                for (const double r : JUST_RATIOS)
                    if (std::abs(1200.0 * std::log2(a / r)) < 25.0) return false;
                return true;
            };
            // Rejection sampling: the number of draws varies, so every later value depends on how
            // many tries this took.
            do {
                ratio = 1.0 + 3.0 * static_cast<double>(u());
            } while (!far(ratio));
            values[TUNING] = 0.0f;
        }
        // Maps ratio 1..4 onto 0..1: 1.5 gives 0.5 / 3 ≈ 0.167, and 4 gives 1.
        values[VCO2] = static_cast<float>((ratio - 1.0) / 3.0);
    }

    void solo_voice_mode(float b) {
        // Two raw draws are always taken. When the first draw's uniform is below 0.9, the width is
        // 16 if b exceeds the second draw's uniform and 8 otherwise. In the other case it is 1..7,
        // taken from the second draw modulo 7.
        const uint64_t a = draw();
        const uint64_t c = draw();
        const uint32_t width = tessiline::uniform_of(a) < 0.9f
                                   ? (b > tessiline::uniform_of(c) ? 16u : 8u)
                                   : 1u + static_cast<uint32_t>(c % 7);
        finish_voice_mode(true, width, b);
    }

    // Draws a width of 1..5 with weights w. For keys' {3, 3, 1.5, 0.5, 0.2} the total is 8.2; u =
    // 0.5 gives t = 4.1, which passes width 1 and leaves 1.1 < 3, so the width is 2.
    void poly_voice_mode(std::array<float, 5> w, float b) {
        float total = 0.0f;
        for (const float x : w) total += x;
        float t = u() * total;
        uint32_t width = 0;
        for (uint32_t i = 0; i < 5 && width == 0; ++i) {
            if (t < w[i]) width = i + 1;
            t -= w[i];
        }
        // Rounding left no match: the largest width that can be drawn at all.
        for (uint32_t i = 5; i > 0 && width == 0; --i)
            if (w[i - 1] > 0.0f) width = i;
        // Reached only when no weight is positive; the width is then 5.
        if (width == 0) width = 5;
        finish_voice_mode(false, width, b);
    }

    void pick_effects(float chorus_weight, float delay_weight, float reverb_weight, float b) {
        // g runs 0.3..1 as b runs 0..1. Each effect is kept when g × weight beats its own draw,
        // and all three draws are always made.
        const float g = 0.7f * b + 0.3f;
        struct Candidate {
            int effect;
            float weight;
        };
        std::vector<Candidate> candidates;
        const float weights[3] = {chorus_weight, delay_weight, reverb_weight};
        for (int e = 0; e < 3; ++e)
            if (g * weights[e] > u()) candidates.push_back({e, weights[e]});
        // Sorts heaviest first, with ties keeping the chorus, delay, reverb order; at most two
        // survive. For pad at b = 1 with all three passing, reverb (0.9) and chorus (0.5) stay and
        // delay (0.35) drops. The sorted order is also the order in which their draws are made.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const Candidate& x, const Candidate& y) { return x.weight > y.weight; });
        if (candidates.size() > 2) candidates.resize(2);
        for (const Candidate& c : candidates) {
            if (c.effect == 0) chorus();
            if (c.effect == 1) delay(b);
            if (c.effect == 2) reverb(b);
        }
    }

private:
    void finish_voice_mode(bool solo, uint32_t width, float b) {
        values[MODE] = solo ? 1.0f : 0.0f;
        // WIDTH stores width − 1. Width 1 leaves detune, spread and DIST at their defaults; width
        // 2 sets detune and spread but not DIST.
        values[WIDTH] = static_cast<float>(width - 1);
        if (width == 1) return;
        // Solo detune spans 6..25 and poly detune 4..20, both driven by b.
        values[DETUNE] = solo ? 6.0f + 19.0f * jitter(b) : 4.0f + 16.0f * jitter(b);
        values[SPREAD] = lerp(0.3f, 0.9f, jitter(b));
        if (width == 2) return;
        values[DIST] = static_cast<float>(pick(3));
    }

    void chorus() {
        values[CHORUS_ON] = 1.0f;
        values[CHORUS_MODE] = static_cast<float>(pick(2));
        values[CHORUS_RATE] = lerp(0.7f, 1.3f, u());
        values[CHORUS_DEPTH] = lerp(0.5f, 1.0f, u());
        values[CHORUS_MIX] = lerp(0.3f, 0.6f, u());
        values[CHORUS_DRIFT] = lerp(0.0f, 0.3f, u());
        values[CHORUS_RIPPLE] = lerp(0.0f, 0.2f, u());
        values[CHORUS_HISS] = lerp(0.0f, 0.03f, u());
    }

    void delay(float b) {
        values[DELAY_ON] = 1.0f;
        // Synced delays set a division and leave DELAY_TIME at its default. Free delays set a time
        // and leave DELAY_SYNC and DELAY_DIVISION untouched.
        if (chance(0.85f)) {
            values[DELAY_SYNC] = 1.0f;
            values[DELAY_DIVISION] = weighted({{3, 1}, {6, 3}, {7, 2}, {8, 1}, {9, 3}, {10, 2}});
        } else {
            values[DELAY_TIME] = lerp(0.15f, 0.8f, u());
        }
        values[DELAY_FEEDBACK] = lerp(0.2f, 0.6f, jitter(b));
        values[DELAY_MIX] = lerp(0.1f, 0.3f, jitter(b));
        set_chance(DELAY_PING_PONG, 0.6f);
        // Colour spans −0.5..0.5.
        values[DELAY_COLOUR] = u() - 0.5f;
    }

    void reverb(float b) {
        values[REVERB_ON] = 1.0f;
        values[REVERB_SIZE] = lerp(0.3f, 0.9f, jitter(b));
        values[REVERB_DECAY] = lerp(0.4f, 0.85f, jitter(b));
        values[REVERB_MIX] = lerp(0.15f, 0.4f, jitter(b));
        values[REVERB_DAMP] = lerp(0.2f, 0.6f, u());
    }

    uint64_t& state_;
    uint32_t slots_used_ = 1;  // slot 1 keeps its default route
};

// ---- the categories ----

struct Character {
    // Each character value steers several related choices of one category, for example the same
    // value feeding both filter cutoff and resonance. Each use adds its own jitter.
    float c1, c2, c3, c4, c5;
};

// Draws count values in order, with count at most 5. The rest stay 0, so fx's unused c4 and c5 are
// 0.
Character character(PatchBuilder& p, int count) {
    float c[5] = {};
    for (int i = 0; i < count; ++i) c[i] = p.u();
    return {c[0], c[1], c[2], c[3], c[4]};
}

// Like every category, bass draws its characters first. It then tries KEY_TO_CUTOFF before taking
// 0..2 core routes and one extra.
void bass(PatchBuilder& p) {
    const Character c = character(p, 4);
    p[SCALE] = p.weighted({{1, 3}, {0, 1}});
    p[WAVE] = p.weighted({{1, 2}, {2, 3}, {0, 0.5f}});
    p[SELECT] = p.weighted({{0, 6}, {1, 1}});
    p[BALANCE] = lerp(0.0f, 0.3f, p.u());
    p.pick_ratio(0.95f);
    p[LOW_PASS] = lerp(2.0f, 5.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.05f, 0.45f, p.jitter(c.c1));
    p[ENV] = lerp(0.2f, 0.7f, p.jitter(c.c2));
    p[ATTACK] = lerp(0.0f, 0.1f, p.u());
    if (p.chance(0.6f)) {
        p[SUSTAIN] = 1.0f;
        p[DECAY] = lerp(0.3f, 0.7f, p.u());
    } else {
        p[DECAY] = lerp(0.25f, 0.5f, p.u());
    }
    if (p.chance(0.35f)) {
        p[PORTAMENTO] = 1.0f;
        p[GLIDE_TIME] = lerp(0.1f, 0.35f, p.u());
    }
    p.set_chance(LEGATO, 0.5f);
    p.add_route(KEY_TO_CUTOFF, c.c1);
    p.add_routes(BASS_ROUTES, p.route_count(c.c2, 2.0f, 2.0f), c.c2);
    p.add_random_route(BASS_EXTRAS);
    p.solo_voice_mode(c.c4);
    // Halving c3 caps g at 0.65, so g × 0.25 for chorus never exceeds 0.1625.
    p.pick_effects(0.25f, 0.2f, 0.1f, 0.5f * c.c3);
}

void keys(PatchBuilder& p) {
    const Character c = character(p, 4);
    p[SCALE] = p.weighted({{2, 4}, {3, 1}});
    p[WAVE] = p.weighted({{0, 2}, {1, 2}, {2, 2}, {3, 1}, {4, 1}});
    p[SELECT] = p.weighted({{0, 5}, {2, 2}, {3, 1}});
    p[BALANCE] = lerp(0.0f, 0.5f, p.u());
    p.pick_ratio(0.7f);
    p[LOW_PASS] = lerp(4.0f, 8.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.0f, 0.3f, p.jitter(c.c1));
    p[ENV] = lerp(0.1f, 0.6f, p.jitter(c.c3));
    p[ATTACK] = lerp(0.0f, 0.15f, p.u());
    p.set_chance(SUSTAIN, 0.6f);
    p[DECAY] = lerp(0.15f, 0.6f, p.jitter(c.c2));
    p.add_routes(KEYS_ROUTES, p.route_count(c.c3, 2.0f, 2.0f), c.c3);
    p.add_random_route(KEYS_EXTRAS);
    p.poly_voice_mode({3, 3, 1.5f, 0.5f, 0.2f}, c.c2);
    p.pick_effects(0.6f, 0.3f, 0.6f, c.c4);
}

void poly(PatchBuilder& p) {
    const Character c = character(p, 4);
    p[SCALE] = p.weighted({{2, 3}, {1, 1}});
    p[WAVE] = p.weighted({{2, 4}, {1, 2}, {3, 1}, {4, 2}});
    p[SELECT] = p.weighted({{0, 6}, {2, 1}});
    p[BALANCE] = lerp(0.1f, 0.6f, p.u());
    p.pick_ratio(0.9f);
    p[FINE] = lerp(-0.2f, 0.2f, p.u());
    p[LOW_PASS] = lerp(5.0f, 9.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.0f, 0.4f, p.jitter(c.c1));
    p[ENV] = lerp(0.1f, 0.5f, p.jitter(c.c2));
    p[SUSTAIN] = 1.0f;
    p[ATTACK] = lerp(0.0f, 0.3f, p.u());
    p[DECAY] = lerp(0.5f, 1.0f, p.u());
    p.set_chance(LONG, 0.2f);
    p.add_routes(POLY_ROUTES, p.route_count(c.c2, 2.0f, 2.0f), c.c2);
    p.add_random_route(POLY_EXTRAS);
    p.poly_voice_mode({2, 3, 2, 1, 0.5f}, c.c4);
    p.pick_effects(0.8f, 0.35f, 0.5f, c.c3);
}

void brass(PatchBuilder& p) {
    const Character c = character(p, 4);
    p[SCALE] = p.weighted({{2, 3}, {1, 1}});
    p[WAVE] = p.weighted({{2, 6}, {3, 1}});
    p[SELECT] = p.weighted({{0, 8}, {2, 0.5f}});
    p[BALANCE] = lerp(0.2f, 0.6f, p.u());
    p.pick_ratio(0.95f);
    p[LOW_PASS] = lerp(3.0f, 6.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.0f, 0.25f, p.jitter(c.c1));
    p[ENV] = lerp(0.5f, 0.9f, p.jitter(c.c2));
    p[SUSTAIN] = 1.0f;
    p[ATTACK] = lerp(0.5f, 0.68f, p.u());
    p[DECAY] = lerp(0.4f, 0.8f, p.u());
    if (p.chance(0.4f)) {
        p[DELAY_VIBRATO] = 1.0f;
        p[VIBRATO_SPEED] = lerp(0.35f, 0.6f, p.u());
        p[VIBRATO_DEPTH] = lerp(0.1f, 0.25f, p.u());
    }
    p.add_routes(BRASS_ROUTES, p.route_count(c.c2, 2.0f, 2.0f), c.c2);
    p.add_random_route(BRASS_EXTRAS);
    p.poly_voice_mode({1, 3, 3, 1, 0.3f}, c.c4);
    p.pick_effects(0.4f, 0.2f, 0.6f, c.c3);
}

void pad(PatchBuilder& p) {
    const Character c = character(p, 4);
    // Sustain and Long are fixed without draws, so they do not shift the sequence.
    p[SUSTAIN] = 1.0f;
    p[LONG] = 1.0f;
    p[SCALE] = p.weighted({{1, 2}, {2, 3}});
    p[WAVE] = p.weighted({{0, 2}, {1, 1}, {2, 3}, {3, 2}, {4, 3}});
    p[SELECT] = p.weighted({{0, 6}, {2, 1}, {3, 1}});
    p[BALANCE] = lerp(0.1f, 0.6f, p.u());
    p.pick_ratio(0.9f);
    p[FINE] = lerp(-0.2f, 0.2f, p.u());
    p[LOW_PASS] = 5.321928f + 2.9068909f * p.jitter(c.c1);
    p[HIGH_PASS] = 2.9068906f * p.u();
    p[RESO] = lerp(0.0f, 0.35f, p.jitter(c.c1));
    p[ENV] = lerp(0.0f, 0.35f, p.jitter(c.c2));
    p[ATTACK] = lerp(0.35f, 0.8f, p.u());
    p[DECAY] = lerp(0.6f, 1.0f, p.u());
    p[VIBRATO_SPEED] = lerp(0.0f, 0.25f, p.u());
    // Pad alone takes up to 3 core routes, with scale 3.
    p.add_routes(PAD_ROUTES, p.route_count(c.c2, 3.0f, 3.0f), c.c2);
    p.add_random_route(PAD_EXTRAS);
    p.poly_voice_mode({0.5f, 3, 3, 2, 1}, c.c4);
    p.pick_effects(0.5f, 0.35f, 0.9f, c.c3);
}

void lead(PatchBuilder& p) {
    const Character c = character(p, 5);
    p[SCALE] = p.weighted({{2, 3}, {3, 2}, {1, 0.5f}});
    p[WAVE] = p.weighted({{2, 3}, {1, 3}, {4, 1}, {0, 0.5f}});
    p[SELECT] = p.weighted({{0, 5}, {2, 1.5f}, {1, 1}});
    p[BALANCE] = lerp(0.0f, 0.6f, p.u());
    p.pick_ratio(0.75f);
    p[LOW_PASS] = lerp(5.0f, 9.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.1f, 0.5f, p.jitter(c.c1));
    p[ENV] = lerp(0.1f, 0.5f, p.jitter(c.c2));
    p[SUSTAIN] = 1.0f;
    p[ATTACK] = lerp(0.0f, 0.3f, p.u());
    p[DECAY] = lerp(0.4f, 1.0f, p.u());
    if (p.chance(0.3f)) {
        p[DELAY_VIBRATO] = 1.0f;
        p[VIBRATO_SPEED] = lerp(0.35f, 0.6f, p.u());
        p[VIBRATO_DEPTH] = lerp(0.1f, 0.3f, p.u());
    }
    if (p.chance(0.1f)) {
        p[REPEAT] = 1.0f;
        p.set_chance(SYNC, 0.7f);
        p[REPEAT_SPEED] = lerp(0.4f, 0.8f, p.u());
    }
    if (p.chance(0.4f)) {
        p[PORTAMENTO] = 1.0f;
        p[GLIDE_TIME] = lerp(0.1f, 0.4f, p.u());
    }
    // c5 chooses solo (below 0.5) or poly; legato is drawn only for solo.
    const bool solo = c.c5 < 0.5f;
    if (solo) p.set_chance(LEGATO, 0.6f);
    p.add_routes(LEAD_ROUTES, p.route_count(c.c2, 2.0f, 2.0f), c.c2);
    p.add_random_route(LEAD_EXTRAS);
    if (solo) {
        p.solo_voice_mode(c.c4);
    } else {
        // A zero weight for width 5 keeps poly leads at 4 voices or fewer, the fallback included.
        p.poly_voice_mode({2, 3, 2, 1, 0}, c.c4);
    }
    p.pick_effects(0.3f, 0.8f, 0.5f, c.c3);
}

void pluck(PatchBuilder& p) {
    const Character c = character(p, 4);
    p[SCALE] = p.weighted({{2, 3}, {3, 2}, {1, 1}});
    p[WAVE] = p.weighted({{1, 3}, {2, 3}, {0, 1}, {3, 1}});
    p[SELECT] = p.weighted({{0, 5}, {2, 1}, {3, 1}});
    p[BALANCE] = lerp(0.0f, 0.5f, p.u());
    p.pick_ratio(0.8f);
    p[LOW_PASS] = lerp(2.5f, 6.0f, p.jitter(c.c1));
    p[RESO] = lerp(0.1f, 0.5f, p.jitter(c.c1));
    p[ENV] = lerp(0.5f, 0.95f, p.jitter(c.c2));
    p[ATTACK] = lerp(0.0f, 0.05f, p.u());
    // Inverts c2, so a stronger envelope character tends toward a shorter decay.
    p[DECAY] = lerp(0.2f, 0.45f, p.jitter(1.0f - c.c2));
    p.add_routes(PLUCK_ROUTES, p.route_count(c.c2, 2.0f, 2.0f), c.c2);
    p.add_random_route(PLUCK_EXTRAS);
    p.solo_voice_mode(c.c4);
    p.pick_effects(0.4f, 0.6f, 0.5f, c.c3);
}

void fx(PatchBuilder& p) {
    const Character c = character(p, 3);
    p[SCALE] = p.weighted({{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 1}});
    p[WAVE] = p.weighted({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    p[SELECT] = p.weighted({{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}});
    p[BALANCE] = p.u();
    p.pick_ratio(0.3f);
    p[FINE] = lerp(-1.0f, 1.0f, p.u());
    p[HIGH_PASS] = 4.321928f * p.u();
    p[LOW_PASS] = lerp(5.0f, 10.0f, p.u());
    p[RESO] = lerp(0.0f, 0.9f, p.u());
    p[ENV] = p.u();
    p[ATTACK] = lerp(0.0f, 0.7f, p.u());
    p[DECAY] = p.u();
    p.set_chance(SUSTAIN, 0.5f);
    p.set_chance(LONG, 0.3f);
    if (p.chance(0.5f)) {
        p[REPEAT] = 1.0f;
        p.set_chance(SYNC, 0.5f);
        p[REPEAT_SPEED] = p.u();
    }
    if (p.chance(0.4f)) {
        p[VIBRATO] = 1.0f;
        p[VIBRATO_SPEED] = p.u();
        p[VIBRATO_DEPTH] = p.u();
        p.set_chance(CUTOFF_VIBRATO, 0.5f);
    }
    if (p.chance(0.3f)) {
        p[PORTAMENTO] = 1.0f;
        p[GLIDE_TIME] = p.u();
    }
    p.set_chance(BENDER, 0.3f);
    // Gives between 1 and 6 free routes; c1 = 0.5 and u = 0.5 give nearest(0 + 3) = 3.
    const float n = std::clamp(nearest(p.u() - 0.5f + 6.0f * c.c1), 1.0f, 6.0f);
    for (int k = 0; k < static_cast<int>(n); ++k) p.free_route();
    p.solo_voice_mode(c.c3);
    p.pick_effects(0.5f, 0.7f, 0.6f, c.c2);
}

// Runs after the category function and draws nothing. Gain, Trim and Limit come from the current
// sound. LOW_PASS is raised to at least HIGH_PASS after HIGH_PASS is capped, and a patch without
// sustain keeps a decay of at least 0.2.
void fix_up_patch(std::span<const float> current, std::vector<float>& values) {
    for (const uint32_t kept : {GAIN, TRIM, LIMIT}) values[kept] = current[kept];
    values[STOP] = 1.0f;
    values[HIGH_PASS] = std::min(values[HIGH_PASS], 7.643856f);
    values[LOW_PASS] = std::max(values[LOW_PASS], values[HIGH_PASS]);
    if (values[SUSTAIN] < 0.5f) values[DECAY] = std::max(values[DECAY], 0.2f);
    values[CHORUS_HISS] = std::min(values[CHORUS_HISS], 0.09f);
    // Any slot aimed at DEST_AMP is switched off, slot 1's default route included.
    for (uint32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        if (values[mod_param(slot, SLOT_DEST)] == static_cast<float>(DEST_AMP))
            values[mod_param(slot, SLOT_ON)] = 0.0f;
    }
}

}  // namespace

// Returns, in ascending order, the source numbers that mod_route_allowed accepts for the
// destination; the result may be empty.
std::vector<uint32_t> eligible_mod_sources(uint32_t destination) {
    std::vector<uint32_t> sources;
    for (uint32_t s = 0; s < SOURCE_COUNT; ++s)
        if (mod_route_allowed(destination, s)) sources.push_back(s);
    return sources;
}

// Returns, in ascending order, the destinations other than DEST_AMP, packed from the start;
// entries past the last one stay 0.
std::array<uint32_t, 16> non_amp_destinations() {
    std::array<uint32_t, 16> dests{};
    uint32_t n = 0;
    for (uint32_t d = 0; d < DEST_COUNT; ++d)
        if (d != DEST_AMP) dests[n++] = d;
    return dests;
}

// A value outside the eight cases runs no category function and returns the defaults after
// fix_up_patch.
std::vector<float> generate_category_patch(PatchCategory category, uint64_t& state,
                                           std::span<const float> current,
                                           std::span<const float> defaults) {
    PatchBuilder builder(state, defaults);
    switch (category) {
        case PatchCategory::Bass:
            bass(builder);
            break;
        case PatchCategory::Keys:
            keys(builder);
            break;
        case PatchCategory::Poly:
            poly(builder);
            break;
        case PatchCategory::Brass:
            brass(builder);
            break;
        case PatchCategory::Pad:
            pad(builder);
            break;
        case PatchCategory::Lead:
            lead(builder);
            break;
        case PatchCategory::Pluck:
            pluck(builder);
            break;
        case PatchCategory::FX:
            fx(builder);
            break;
    }
    fix_up_patch(current, builder.values);
    // Moves the values out; the builder is not used afterwards.
    return std::move(builder.values);
}

tessiline::RandomPatch generate_random_patch(uint64_t& state, std::span<const float> current,
                                             std::span<const float> defaults) {
    // The low three bits of one draw choose among the eight categories; the patch then continues
    // from the advanced state.
    const uint64_t category = preset_step(state) & 7;
    tessiline::RandomPatch patch;
    patch.values =
        generate_category_patch(static_cast<PatchCategory>(category), state, current, defaults);
    // The name is drawn after the patch, so it depends on every draw the patch made.
    patch.name = tessiline::random_preset_name(state, ADJECTIVES, NOUNS);
    patch.category = std::string(CATEGORY_NAMES[category]);
    patch.comment = "Random " + *patch.category;
    return patch;
}

tessiline::RandomPatch random_patch_hook(uint64_t& state, std::span<const float> current,
                                         std::span<const float> defaults) {
    return generate_random_patch(state, current, defaults);
}

// Repeats generate_random_patch's first step: starting from splitmix_hash(seed), the low three
// bits of the first draw are the category that call picks.
uint64_t random_flavour(uint32_t seed) {
    uint64_t state = tessiline::splitmix_hash(seed);
    return preset_step(state) & 7;
}

}  // namespace polymobbet
