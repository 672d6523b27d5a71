/*
 * Implements a stereo look-ahead peak limiter and the fade that switches it in and out. process
 * stores each frame in two rings and pushes its peak into a monotonic queue that yields the
 * maximum of the last span_ peaks. It then moves the gain towards CEILING over that maximum and
 * outputs the frame from delay_ samples earlier, so the gain has already reacted before a peak
 * leaves. process_block wraps process with the Limit switch. Once the stage is fully on, it runs a
 * plain loop; otherwise it glides the mix per frame and crossfades against the dry input. After an
 * idle stretch, reset must run before process, which process_block arranges through active_.
 */
#include "dsp/src/fx/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/src/fx/fx_math.hpp"
#include "dsp/src/page_touch.hpp"

namespace dsp::fx {

Limiter::Limiter(double sample_rate) {
    const double rate = checked_sample_rate(sample_rate);
    // At least 50 ms plus one frame: at 48 kHz floor(2400) + 1 = 2401, rounded up to 4096.
    const uint32_t ring = next_power_of_two(std::floor(0.05 * rate) + 1.0);
    left_ring_.assign(ring, 0.0f);
    right_ring_.assign(ring, 0.0f);
    ring_mask_ = ring - 1;
    // w is the 2 ms look-ahead in frames, 96 at 48 kHz; the window holds w + 1 peaks, so 97 rounds
    // up to 128.
    const double w = std::floor(0.002 * rate);
    const uint64_t window = next_power_of_two(w + 1.0);
    peaks_.assign(window, 0.0f);
    queue_.assign(window, 0);
    window_mask_ = window - 1;
    // span_ never exceeds the window capacity, so a queued position always points at a peak that
    // has not been overwritten yet.
    span_ = std::min(static_cast<uint64_t>(w) + 1, window);
    // At least 1 so the output is never the frame just written, and at most ring length - 2.
    delay_ = static_cast<uint32_t>(std::clamp(w, 1.0, static_cast<double>(ring - 2)));
    attack_ = static_cast<float>(glide_coefficient(0.002, rate));
    release_ = static_cast<float>(glide_coefficient(0.1, rate));
    mix_coefficient_ = glide_coefficient(0.01, rate);
}

Limiter Limiter::new_smoothed(double sample_rate) {
    Limiter limiter(sample_rate);
    limiter.clear_stage();
    return limiter;
}

void Limiter::reset() {
    std::fill(left_ring_.begin(), left_ring_.end(), 0.0f);
    std::fill(right_ring_.begin(), right_ring_.end(), 0.0f);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    write_ = 0;
    position_ = 0;
    head_ = 0;
    count_ = 0;
    gain_ = 1.0f;
}

void Limiter::prefault() {
    for (std::vector<float>* ring : {&left_ring_, &right_ring_, &peaks_})
        touch_pages(ring->data(), ring->size() * sizeof(float));
    touch_pages(queue_.data(), queue_.size() * sizeof(uint64_t));
}

void Limiter::process(float& left, float& right) {
    // What comes in is cleaned, so one bad sample can neither stick in the gain nor overflow it.
    const float l = clean(left);
    const float r = clean(right);
    const uint32_t newest = write_;
    left_ring_[newest] = l;
    right_ring_[newest] = r;
    write_ = (write_ + 1) & ring_mask_;

    // Sliding maximum over the last span_ peaks: positions in a ring, oldest at the head.
    const uint64_t at = ++position_;
    const float peak = std::max(std::fabs(l), std::fabs(r));
    peaks_[at & window_mask_] = peak;
    // Positions are compared unmasked, so the head leaves exactly when it falls span_ positions
    // behind the newest.
    if (count_ != 0 && queue_[head_ & window_mask_] + span_ == at) {
        ++head_;
        --count_;
    }
    // Tail entries no larger than the new peak can never be the maximum again; popping them keeps
    // the queue in decreasing order, with the maximum at its head.
    while (count_ != 0 &&
           peaks_[queue_[(head_ + count_ - 1) & window_mask_] & window_mask_] <= peak)
        --count_;
    queue_[(head_ + count_) & window_mask_] = at;
    ++count_;
    const float m = peaks_[queue_[head_ & window_mask_] & window_mask_];

    // Gain that brings the peak down to the ceiling: a peak of 1.862 gives 0.931/1.862 = 0.5, and
    // any peak at or below CEILING gives 1.
    const float target = m <= CEILING ? 1.0f : std::clamp(CEILING / m, 0.0f, 1.0f);
    // A rising gain moves at the release rate, a falling one at the attack rate.
    const float next = gain_ + (target - gain_) * (target >= gain_ ? release_ : attack_);
    // A step that rounds away would leave the gain standing short of its target for good (some
    // 1.5e-4 below 1 after every release): the gain then takes the target.
    gain_ = next == gain_ ? target : next;

    const uint32_t from = (newest - delay_) & ring_mask_;
    // The clip catches what the gain has not yet brought under 1 while the attack is still moving.
    left = std::clamp(left_ring_[from] * gain_, -1.0f, 1.0f);
    right = std::clamp(right_ring_[from] * gain_, -1.0f, 1.0f);
}

void Limiter::set_limit(bool on) {
    limit_ = on;
    mix_target_ = on ? on_target_ : 0.0;
    // The first setting jumps straight to its target instead of fading.
    if (!applied_) {
        mix_ = mix_target_;
        applied_ = true;
    }
}

void Limiter::clear_stage() {
    mix_ = 0.0;
    applied_ = false;
    active_ = false;
}

void Limiter::process_block(float* left, float* right, uint32_t frames) {
    // Fully on: no mix glide or crossfade. If the stage was idle, reset empties the rings first so
    // frames from before the pause cannot come out.
    if (limit_ && mix_ == 1.0 && on_target_ == 1.0) {
        mix_ = mix_target_;
        if (!active_) {
            reset();
            active_ = true;
        }
        for (uint32_t t = 0; t < frames; ++t) process(left[t], right[t]);
        return;
    }
    for (uint32_t t = 0; t < frames; ++t) {
        // Off and faded out: the frame passes untouched, and active_ drops so the next audible
        // frame starts from an empty limiter.
        if (!(limit_ || mix_ > 0.0)) {
            active_ = false;
            continue;
        }
        const double next = mix_ + (mix_target_ - mix_) * mix_coefficient_;
        // Snaps to the target within 1e-6, or when a step rounds away, so the fade reaches exactly
        // 1 or 0.
        mix_ = std::fabs(mix_target_ - next) <= 1e-6 || next == mix_ ? mix_target_ : next;
        if (!active_) reset();
        active_ = limit_ || mix_ > 0.0;
        // At zero mix the dry frame stays, and process is skipped.
        if (mix_ == 0.0) continue;
        float l = left[t];
        float r = right[t];
        process(l, r);
        if (mix_ == 1.0) {
            left[t] = l;
            right[t] = r;
        } else {
            // Linear crossfade from the dry frame to the limited, delayed one.
            const float h = static_cast<float>(mix_);
            left[t] += (l - left[t]) * h;
            right[t] += (r - right[t]) * h;
        }
    }
}

}  // namespace dsp::fx
