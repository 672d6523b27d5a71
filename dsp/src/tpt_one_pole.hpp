#pragma once

namespace dsp {

// Coefficient of a topology-preserving one-pole low-pass at f Hz for rate fs: the cutoff is
// held at 0.45 fs (0 when f is not above 0) and the result inside 1e-5..0.999. Any thread.
double tpt_one_pole_coefficient(double f, double fs);

// Smoothing coefficient 1 - exp(-1 / (time constant x update rate)); 1 (no smoothing) when
// the time constant spans no more than one update. Any thread.
double smoothing_coefficient(double time_constant, double update_rate);

// One step of a topology-preserving one-pole low-pass: returns the output, updates the state.
// Generic so SIMD lane types share it. Audio thread.
template <typename T>
inline T tpt_one_pole_step(T x, T& state, T coefficient) {
    const T v = (x - state) * coefficient;
    const T y = state + v;
    state = y + v;
    return y;
}

}  // namespace dsp
