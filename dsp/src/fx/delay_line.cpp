/*
 * Builds a bucket-brigade style delay. Each tick runs the input through a four-pole band-limiting
 * filter, saturates it and stores it in a power-of-two ring. It then reads the ring back through a
 * first-order allpass at a fractional delay, filters that with a second copy of the same filter
 * and smooths it with a one-pole low-pass. The constructor derives every coefficient from the rate
 * once, while tick, clear and prefault only touch state. Indices wrap by masking, which is why the
 * ring length must be a power of two.
 */
#include "dsp/src/fx/delay_line.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/src/fx/fx_math.hpp"
#include "dsp/src/page_touch.hpp"

namespace dsp::fx {

namespace {

// Drive before the saturator and its inverse after it keep small signals at unit gain, since
// tanh_approx has slope 1 at 0.
constexpr float DRIVE = 1.2f;
constexpr float OUTPUT_SCALE = 1.0f / 1.2f;
// Corner in Hz of the final one-pole smoother, turned into out_coefficient_ per rate in the
// constructor.
constexpr double OUTPUT_CUTOFF = 9000.0;
// 1 / (sum over the poles of -Re(1/p)): unit gain at 0 Hz for every rate.
constexpr float FILTER_GAIN = 13233.5322f;
// Poles in rad/s, each discretised for the actual rate in the constructor.
constexpr std::array<std::complex<double>, 4> POLES = {{
    {-30000.0, 20000.0},
    {-30000.0, -20000.0},
    {-50000.0, 30000.0},
    {-50000.0, -30000.0},
}};

// Pade tanh, saturating to the sign beyond its crossing with 1.
float tanh_approx(float u) {
    if (!(std::fabs(u) < 4.373126f)) return std::copysign(1.0f, u);
    const float u2 = u * u;
    const float u4 = u2 * u2;
    return u * (21.0f * u4 + 1260.0f * u2 + 10395.0f) /
           (u4 * u2 + 210.0f * u4 + 4725.0f * u2 + 10395.0f);
}

}  // namespace

DelayLine::DelayLine(double max_time, double sample_rate) {
    const double fs = checked_sample_rate(sample_rate);
    const double longest = clamp_sane(max_time, 0.0, 60.0);
    // Room for the longest delay plus two samples, rounded up to a power of two: at 48 kHz and 1
    // s, ceil((2/48000 + 1) * 48000) = 48002, which gives 65536.
    ring_.assign(next_power_of_two(std::ceil((2.0 / fs + longest) * fs)), 0.0f);
    mask_ = static_cast<uint32_t>(ring_.size()) - 1;
    sample_rate_ = static_cast<float>(fs);
    // The read touches index i and i + 1 behind the newest sample, so a delay of at most size - 2
    // keeps both taps off the slot being written.
    longest_ = static_cast<float>(ring_.size() - 2);
    const double t = 1.0 / fs;
    for (Filter* f : {&input_, &output_}) {
        for (size_t k = 0; k < POLES.size(); ++k) {
            // Zero-order hold of dx/dt = p x + u: the state decays by a = exp(p T), and a held
            // input enters with (a - 1)/p.
            const std::complex<double> a = std::exp(POLES[k] * t);
            const std::complex<double> g = (a - 1.0) / POLES[k];
            f->a_re[k] = static_cast<float>(a.real());
            f->a_im[k] = static_cast<float>(a.imag());
            f->g_re[k] = static_cast<float>(g.real());
            f->g_im[k] = static_cast<float>(g.imag());
        }
    }
    // At 48 kHz, 1 - exp(-2 pi 9000/48000) is about 0.69 per sample.
    out_coefficient_ =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * OUTPUT_CUTOFF / fs));
}

// Each section's complex state turns by a and takes g x; only the real parts are summed, and
// FILTER_GAIN scales that sum to unit gain at 0 Hz.
float DelayLine::Filter::process(float x) {
    float sum = 0.0f;
    for (size_t k = 0; k < 4; ++k) {
        const float re = a_re[k] * s_re[k] - a_im[k] * s_im[k] + g_re[k] * x;
        const float im = a_re[k] * s_im[k] + a_im[k] * s_re[k] + g_im[k] * x;
        s_re[k] = flush_quiet(re);
        s_im[k] = flush_quiet(im);
        sum += s_re[k];
    }
    return FILTER_GAIN * sum;
}

void DelayLine::Filter::clear() {
    s_re.fill(0.0f);
    s_im.fill(0.0f);
}

float DelayLine::tick(float x, float time) {
    // clean keeps NaN, infinities and denormals out of the filter state before anything is stored.
    const float u = DRIVE * input_.process(clean(x));
    // The index advances before the store, so write_ always holds the newest sample and a delay of
    // 0 reads it back.
    write_ = (write_ + 1) & mask_;
    ring_[write_] = tanh_approx(u) * OUTPUT_SCALE;

    // Delay in samples; a NaN time clamps to 0 and anything past the ring clamps to longest_.
    const float d = clamp_sane(time * sample_rate_, 0.0f, longest_);
    const auto i = static_cast<uint32_t>(d);
    // The fraction is held in 0.001..0.999 so the allpass coefficient stays between about 0.0005
    // and 0.998; for example d = 10.25 gives i = 10, f = 0.25 and a coefficient of 0.75/1.25 =
    // 0.6.
    const float f = clamp_sane(d - static_cast<float>(i), 0.001f, 0.999f);
    const float newer = ring_[(write_ - i) & mask_];
    const float older = ring_[(write_ - i - 1) & mask_];
    // The allpass feeds back its own previous output, so it carries state between ticks and clear
    // must zero it.
    allpass_ = flush_quiet((newer - allpass_) * (1.0f - f) / (1.0f + f) + older);

    const float filtered = output_.process(allpass_);
    out_ = flush_quiet(out_ + (filtered - out_) * out_coefficient_);
    return out_;
}

void DelayLine::clear() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    write_ = 0;
    input_.clear();
    output_.clear();
    allpass_ = 0.0f;
    out_ = 0.0f;
}

// Touches every page of the ring so the audio thread takes no page faults on first writes.
void DelayLine::prefault() { touch_pages(ring_.data(), ring_.size() * sizeof(float)); }

}  // namespace dsp::fx
