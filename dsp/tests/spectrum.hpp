#pragma once
// Spectrum measurement for tests that check pitch, aliasing or filtering by ear's proxy.
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace dsp::testing {

// Radix-2 FFT, in place; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w =
            std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Magnitudes of bins 0..n/2-1 of n samples from x, Blackman-Harris windowed: side lobes far
// below the aliasing and noise the tests look for. Missing samples count as 0.
inline std::vector<double> magnitude_spectrum(const std::vector<float>& x, std::size_t start,
                                              std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n && start + i < x.size(); ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = w * x[start + i];
    }
    fft(a);
    std::vector<double> magnitude(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) magnitude[k] = std::abs(a[k]);
    return magnitude;
}

}  // namespace dsp::testing
