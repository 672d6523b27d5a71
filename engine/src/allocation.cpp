/*
 * Turns note, bend and channel messages into voice assignments for the polyphonic engine. Each
 * note gets a stack of voices that share one note id, and ids only grow. Voices move from Free to
 * Gated and then to Released or Stolen, and sweep returns them to Free once their bank is idle.
 * Before a new stack is placed, make_room steals whole notes to stay within MAX_SOUNDING, released
 * notes before gated ones. allocate_stack then reuses stolen voices before free ones. In solo mode
 * one note id is kept and re-keyed from the held-key list, and the sustain pedal defers releases
 * through a 128-bit key mask.
 */
#include "engine/src/allocation.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/control_curves.hpp"
#include "engine/src/poly_engine.hpp"

namespace engine {

using curves::clamp_unit;

namespace {

constexpr uint8_t CC_MOD_WHEEL = 1;
constexpr uint8_t CC_SUSTAIN = 64;

// Released voices count as sounding until sweep frees them, so they take part in the MAX_SOUNDING
// limit.
bool sounding(VoiceState s) { return s == VoiceState::Gated || s == VoiceState::Released; }

// A velocity from outside: NaN counts as 0, the rest is clamped to 0..1.
double clean_velocity(float value) { return clamp_unit(value); }

}  // namespace

void VoiceAllocator::reset() {
    has_solo_note = false;
    solo_note = 0;
    note_id.fill(0);
    spread_position.fill(0.0);
    steal_stamp.fill(0);
    for (uint32_t v = 0; v < ALLOCATOR_VOICES; ++v) {
        // Each voice's sample-and-hold stream gets its own seed, offset by v times a fixed stride,
        // so after every reset the per-voice draws repeat and no two voices start on the same
        // sequence.
        sample_hold[v].x = 0x6FECC3EC50DD6918ULL + v * 0x9E3779B97F4A7C15ULL;
    }
    state.fill(VoiceState::Free);
    key.fill(0);
    sustained.fill(0);
    note_counter = 0;
    steal_counter = 0;
    held.clear();
    bend = 0.0;
    // Fixed seeds make the phase, spread and note-random draws after a reset repeat in the same
    // order.
    phase_random.x = 0x5DEECE66D1CE4E5BULL;
    spread_random.x = 0x2545F4914F6CDD1DULL;
    note_random.x = 0x9E3779B97F4A7C15ULL;
    sustain = false;
}

void PolyEngine::handle_event(EngineEvent ev) {
    switch (static_cast<EngineEventKind>(ev.kind)) {
        case EngineEventKind::NoteOn:
            // Keys above 127 are dropped, since the sustained mask and key handling cover 0..127
            // only.
            if (ev.data1 <= 127) {
                note_on(ev.data1, ev.value);
            }
            break;
        case EngineEventKind::NoteOff:
            if (ev.data1 <= 127) {
                note_off(ev.data1);
            }
            break;
        case EngineEventKind::PitchBend:
            // A NaN bend is ignored and the last bend stays; other values are clamped to -1..1 and
            // doubled, so 0.5 gives 1.0 and 3.0 gives 2.0.
            if (!std::isnan(ev.value)) {
                alloc_.bend = 2.0 * clamp_unit(ev.value, -1.0, 1.0);
            }
            break;
        case EngineEventKind::ChannelMessage:
            channel_message(ev.channel_or_status, ev.data1, ev.data2);
            break;
        default:
            break;
    }
}

void PolyEngine::channel_message(uint8_t status, uint8_t data1, uint8_t data2) {
    // The second data byte as 0..1: 127 gives 1.0, 64 gives about 0.504.
    const double m = (data2 & 0x7F) / 127.0;
    // Only the high nibble of the status is tested, so messages on every channel are handled
    // alike.
    switch (status & 0xF0) {
        case 0xD0:
            // Channel pressure carries its value in the first data byte, not the second.
            channel_pressure_ = (data1 & 0x7F) / 127.0;
            break;
        case 0xB0:
            if (data1 == CC_MOD_WHEEL) {
                mod_wheel_ = m;
            } else if (data1 == CC_SUSTAIN) {
                // The pedal counts as down when data2 is 64 or more (bit 0x40 set); lifting it
                // releases the keys let go while it was down.
                alloc_.sustain = (data2 & 0x40) != 0;
                if (!alloc_.sustain) {
                    pedal_release();
                }
            }
            break;
        case 0xA0:
            // Polyphonic pressure reaches only gated voices of the key in data1; released voices
            // keep their last value.
            for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
                if (alloc_.state[v] == VoiceState::Gated && alloc_.key[v] == data1) {
                    poly_pressure_[v] = m;
                }
            }
            break;
        default:
            break;
    }
}

bool PolyEngine::is_solo_voice(uint32_t v) const {
    // A voice belongs to the solo note when its note id matches; the poly key matching in note_on
    // and note_off skips such voices, because solo_note_update handles them.
    return alloc_.has_solo_note && alloc_.note_id[v] == alloc_.solo_note;
}

void PolyEngine::release_voice(uint32_t v) {
    // The gate request drops, but the voice stays Released, and still sounding, until sweep sees
    // its bank idle.
    unsettle(v);
    alloc_.state[v] = VoiceState::Released;
    gate_request_[v] = 0;
}

void PolyEngine::steal_voice(uint32_t v) {
    unsettle(v);
    alloc_.state[v] = VoiceState::Stolen;
    // The stamp lets allocate_stack reuse stolen voices oldest steal first; callers bump
    // steal_counter once per victim note, so all voices of one note share a stamp.
    alloc_.steal_stamp[v] = alloc_.steal_counter;
    gate_request_[v] = 0;
    retrigger_request_[v] = 0;
    voices_[v].begin_steal();
}

void PolyEngine::request_retrigger(uint32_t v, bool retrigger) {
    unsettle(v);
    // A request that is still set from an earlier re-strike would give no new edge: trigger
    // directly.
    if (retrigger && retrigger_request_[v] != 0) {
        voices_[v].retrigger_rise = true;
    }
    retrigger_request_[v] = retrigger ? 1 : 0;
}

// Every strike, new or re-struck, draws a fresh note-random value and one sample-and-hold value
// for this voice, and starts poly pressure from zero.
void PolyEngine::note_draws(uint32_t v, double velocity) {
    unsettle(v);
    ModSources& x = base_sources_[v];
    x[SRC_VELOCITY] = velocity;
    x[SRC_NOTE_RANDOM] = alloc_.note_random.next_unit();
    x[SRC_SAMPLE_HOLD] = alloc_.sample_hold[v].next_unit();
    poly_pressure_[v] = 0.0;
}

void PolyEngine::set_start_phase(uint32_t v, double fraction) {
    unsettle(v);
    // The fraction becomes a 32-bit phase: 0.25 gives 1073741824, and 1.0 gives 2^32, which
    // saturates to 4294967295.
    const double scaled = fraction * 0x1p32;
    bank_of(v).set_osc_phases(v % LANES_PER_BANK,
                              curves::saturating_round<uint32_t>(std::trunc(scaled)));
}

void PolyEngine::sweep() {
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        const VoiceState s = alloc_.state[v];
        // A voice becomes Free only once its bank is idle and it is no longer stealing.
        if ((s == VoiceState::Released || s == VoiceState::Stolen) && voices_[v].bank_idle &&
            !voices_[v].stealing) {
            alloc_.state[v] = VoiceState::Free;
        }
    }
}

VoiceList PolyEngine::voices_of_note(uint64_t note_id) const {
    VoiceList list;
    // At most MAX_STACK voices are listed, in index order.
    for (uint32_t v = 0; v < VOICE_COUNT && list.count < MAX_STACK; ++v) {
        if (alloc_.note_id[v] == note_id) {
            list.voices[list.count++] = static_cast<uint8_t>(v);
        }
    }
    return list;
}

uint32_t PolyEngine::sounding_count() const {
    uint32_t count = 0;
    for (const VoiceState s : alloc_.state) {
        count += sounding(s) ? 1 : 0;
    }
    return count;
}

std::optional<uint64_t> PolyEngine::oldest_note_in_state(VoiceState state) const {
    std::optional<uint64_t> oldest;
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        // Note ids only grow, because allocate_stack pre-increments note_counter, so the smallest
        // id in the state is the oldest note.
        if (alloc_.state[v] == state && (!oldest || alloc_.note_id[v] < *oldest)) {
            oldest = alloc_.note_id[v];
        }
    }
    return oldest;
}

void PolyEngine::make_room(uint32_t n) {
    // Steals whole notes until the new stack fits: with 15 sounding and n = 4, it steals until at
    // most 12 sound. Released notes go first, then gated ones; when neither is left, for example
    // when n exceeds MAX_SOUNDING, it stops short.
    while (n + sounding_count() > MAX_SOUNDING) {
        std::optional<uint64_t> victim = oldest_note_in_state(VoiceState::Released);
        if (!victim) {
            victim = oldest_note_in_state(VoiceState::Gated);
        }
        if (!victim) {
            return;
        }
        ++alloc_.steal_counter;
        const VoiceList list = voices_of_note(*victim);
        for (uint32_t i = 0; i < list.count; ++i) {
            if (sounding(alloc_.state[list.voices[i]])) {
                steal_voice(list.voices[i]);
            }
        }
        // A stolen solo note no longer counts as the solo note, so the next solo press allocates a
        // new stack.
        if (alloc_.has_solo_note && alloc_.solo_note == *victim) {
            alloc_.has_solo_note = false;
        }
    }
}

uint64_t PolyEngine::allocate_stack(uint32_t n, uint8_t key, double velocity) {
    std::array<uint8_t, MAX_STACK> chosen{};
    std::array<bool, VOICE_COUNT> taken{};
    uint32_t count = 0;
    uint32_t free_count = 0;
    for (const VoiceState s : alloc_.state) {
        free_count += s == VoiceState::Free ? 1 : 0;
    }
    // Stolen voices are reused only when free voices fall short, lowest steal stamp first; taken
    // keeps one voice from being chosen twice.
    if (free_count < n) {
        while (count < n) {
            int best = -1;
            for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
                if (alloc_.state[v] == VoiceState::Stolen && !taken[v] &&
                    (best < 0 ||
                     alloc_.steal_stamp[v] < alloc_.steal_stamp[static_cast<uint32_t>(best)])) {
                    best = static_cast<int>(v);
                }
            }
            if (best < 0) {
                break;
            }
            taken[static_cast<uint32_t>(best)] = true;
            chosen[count++] = static_cast<uint8_t>(best);
        }
    }
    // The rest come from free voices in index order; if both kinds run out, the stack has fewer
    // than n voices.
    for (uint32_t v = 0; v < VOICE_COUNT && count < n; ++v) {
        if (alloc_.state[v] == VoiceState::Free) {
            chosen[count++] = static_cast<uint8_t>(v);
        }
    }

    // A new id is taken even when no voice was found.
    const uint64_t id = ++alloc_.note_counter;
    const double glide_scale = n == 1 ? 1.0 : 0.15;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = chosen[i];
        Voice& voice = voices_[g];
        unsettle(g);
        // Both draws are made for every chosen voice, used or not, so each stream advances by one
        // per voice.
        const double u0 = alloc_.phase_random.next_unit();
        const double u1 = alloc_.spread_random.next_unit();

        double position = 0.0;
        if (n > 1) {
            // x runs evenly from -1 to 1 across the stack. For n = 5, i = 1 gives -0.5;
            // distribution 1 maps that to about -0.707, pushing voices toward the edges. Any other
            // distribution places the voice at random.
            const double x = static_cast<double>(i) / (n - 1) * 2.0 - 1.0;
            switch (dist_) {
                case 0:
                    position = x;
                    break;
                case 1:
                    position = std::copysign(std::sqrt(std::fabs(x)), x);
                    break;
                default:
                    position = u1 * 2.0 - 1.0;
                    break;
            }
        }

        const bool was_stolen = alloc_.state[g] == VoiceState::Stolen;
        const bool was_free = alloc_.state[g] == VoiceState::Free;
        // A stolen voice takes over its steal and is retriggered below; a free voice in a stack of
        // two or more starts at a random phase scaled by phase_.
        if (was_stolen) {
            voice.take_over_steal();
        } else if (was_free && n > 1) {
            set_start_phase(g, clamp_unit(u0 * phase_));
        }
        // Stacks glide at 0.15 of the single-note scale; the glide cache is cleared only when the
        // scale actually changes.
        if (voice.glide().scale != glide_scale) {
            voice.glide().scale = glide_scale;
            voice.glide().clear_cache();
        }

        note_draws(g, velocity);
        // Only a voice that was free gets a first tick.
        first_tick_[g] = was_free ? 1 : 0;
        alloc_.state[g] = VoiceState::Gated;
        alloc_.key[g] = key;
        alloc_.note_id[g] = id;
        alloc_.spread_position[g] = position;
        // Gain comes from the requested size n: n = 4 gives 0.5 per voice.
        stack_gain_[g] = 1.0 / std::sqrt(static_cast<double>(n));
        gate_request_[g] = 1;
        request_retrigger(g, was_stolen);
    }
    return id;
}

void PolyEngine::note_on(uint8_t key, float velocity) {
    const double w = clean_velocity(velocity);
    // Sweep runs first so that finished voices count as free for make_room and allocate_stack; the
    // key's sustained bit is cleared because the key is pressed again.
    sweep();
    alloc_.clear_sustained(key);
    const uint32_t n = stack_size_;

    if (!solo_) {
        for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
            // In poly mode, a key that is already gated is re-struck: every voice of its note
            // retriggers and takes new draws and velocity, and nothing new is allocated.
            if (alloc_.state[v] == VoiceState::Gated && alloc_.key[v] == key && !is_solo_voice(v)) {
                const VoiceList list = voices_of_note(alloc_.note_id[v]);
                for (uint32_t i = 0; i < list.count; ++i) {
                    request_retrigger(list.voices[i], true);
                    note_draws(list.voices[i], w);
                }
                return;
            }
        }
        make_room(n);
        allocate_stack(n, key, w);
        return;
    }

    // The key joins the held list before the solo note is examined; the result, others, steers
    // both the reuse test and the retriggering below.
    const bool others = alloc_.held.press(key);
    if (alloc_.has_solo_note) {
        const VoiceList list = voices_of_note(alloc_.solo_note);
        bool any_stolen = false;
        for (uint32_t i = 0; i < list.count; ++i) {
            any_stolen = any_stolen || alloc_.state[list.voices[i]] == VoiceState::Stolen;
        }
        // A note whose voices all went elsewhere has nothing to reuse.
        if (!any_stolen && list.count > 0 && (list.count == n || others)) {
            // With other keys held, voices retrigger unless legato_ is set; with none held,
            // released voices get a fresh gate rise and gated ones retrigger.
            const bool retrigger_base = others && !legato_;
            for (uint32_t i = 0; i < list.count; ++i) {
                const uint32_t v = list.voices[i];
                bool retrigger = false;
                if (others) {
                    retrigger = retrigger_base;
                } else if (alloc_.state[v] == VoiceState::Released) {
                    voices_[v].gate_rise = true;
                } else if (alloc_.state[v] == VoiceState::Gated) {
                    retrigger = true;
                }
                alloc_.key[v] = key;
                alloc_.state[v] = VoiceState::Gated;
                gate_request_[v] = 1;
                request_retrigger(v, retrigger);
                note_draws(v, w);
            }
            return;
        }
        // Otherwise the old solo note's sounding voices are stolen under one shared stamp, and a
        // new stack takes its place.
        ++alloc_.steal_counter;
        for (uint32_t i = 0; i < list.count; ++i) {
            if (sounding(alloc_.state[list.voices[i]])) {
                steal_voice(list.voices[i]);
            }
        }
        alloc_.has_solo_note = false;
    }
    make_room(n);
    alloc_.solo_note = allocate_stack(n, key, w);
    alloc_.has_solo_note = true;
}

void PolyEngine::note_off(uint8_t key) {
    // With the pedal down, a release only marks the key; its voices stay gated until
    // pedal_release.
    if (alloc_.sustain) {
        alloc_.set_sustained(key);
        alloc_.held.release(key);
        if (alloc_.has_solo_note) {
            solo_note_update();
        }
        return;
    }
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        // Solo voices are skipped here; solo_note_update re-keys or releases them from the held
        // list.
        if (alloc_.state[v] == VoiceState::Gated && alloc_.key[v] == key && !is_solo_voice(v)) {
            release_voice(v);
        }
    }
    alloc_.held.release(key);
    if (alloc_.has_solo_note) {
        solo_note_update();
    }
}

void PolyEngine::solo_note_update() {
    const VoiceList list = voices_of_note(alloc_.solo_note);
    const bool held = !alloc_.held.empty();
    // With keys held, the solo voices follow the last of them; with none held, held.slot(0) gives
    // the key they keep.
    const uint8_t key = held ? alloc_.held.last() : alloc_.held.slot(0);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t v = list.voices[i];
        if (alloc_.state[v] != VoiceState::Gated) {
            continue;
        }
        alloc_.key[v] = key;
        // Solo voices are released only when no key is held and the pedal is up.
        if (!held && !alloc_.sustain) {
            release_voice(v);
        }
    }
}

void PolyEngine::pedal_release() {
    // The mask is copied and cleared before any release; key 70, for example, is bit 6 of word 1.
    const std::array<uint64_t, 2> mask = alloc_.sustained;
    alloc_.sustained.fill(0);
    const bool release_solo = alloc_.has_solo_note && alloc_.held.empty();
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        if (alloc_.state[v] != VoiceState::Gated) {
            continue;
        }
        const uint8_t k = alloc_.key[v];
        const bool masked = (mask[k >> 6] >> (k & 63)) & 1u;
        // Solo voices follow the held list, not the mask: they are released only if no key is
        // still held.
        if (is_solo_voice(v) ? release_solo : masked) {
            release_voice(v);
        }
    }
}

}  // namespace engine
