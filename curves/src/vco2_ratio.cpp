/*
 * Maps a 0..1 knob value to a second-oscillator frequency ratio of 1 to 4, can snap it to an
 * equal-tempered semitone or to the nearest just interval, and builds the text shown for it.
 * vco2_ratio_text calls vco2_ratio_quantised, which calls vco2_ratio. The functions keep no state.
 */
#include "curves/src/vco2_ratio.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "curves/src/control_curves.hpp"

namespace curves {

namespace {

// Just intervals within an octave, tried in this order on base 1 and then base 2.
constexpr std::array<double, 12> JUST_RATIOS = {1.0,       16.0 / 15.0, 9.0 / 8.0,   6.0 / 5.0,
                                                5.0 / 4.0, 4.0 / 3.0,   45.0 / 32.0, 3.0 / 2.0,
                                                8.0 / 5.0, 5.0 / 3.0,   9.0 / 5.0,   15.0 / 8.0};

constexpr std::array<const char*, 12> INTERVAL_NAMES = {
    "unison",  "minor 2nd", "major 2nd", "minor 3rd", "major 3rd", "4th",
    "tritone", "5th",       "minor 6th", "major 6th", "minor 7th", "major 7th"};

// Nearness is the absolute log2 of candidate over r, so it is measured in pitch, not in linear
// size. The strict < keeps the earlier candidate on a tie, and 4.0 is tried last. For r = 3.1, the
// candidate 3.2 (2 x 8/5) is 0.046 octave away and 3.0 is 0.047 away, so 3.2 wins.
double nearest_just(double r) {
    double best = 1.0;
    double best_distance = std::abs(std::log2(1.0 / r));
    for (double base : {1.0, 2.0}) {
        for (double ratio : JUST_RATIOS) {
            const double candidate = base * ratio;
            const double distance = std::abs(std::log2(candidate / r));
            if (distance < best_distance) {
                best = candidate;
                best_distance = distance;
            }
        }
    }
    if (std::abs(std::log2(4.0 / r)) < best_distance) best = 4.0;
    return best;
}

void append_fixed3(std::string& out, double x) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
    out.append(buf, res.ptr);
}

void append_int(std::string& out, long long x) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, res.ptr);
}

}  // namespace

double vco2_ratio(double x) { return 1.0 + 3.0 * clamp_unit(x); }

double vco2_ratio_quantised(double x, Tuning tuning) {
    const double r = vco2_ratio(x);
    switch (tuning) {
        case Tuning::Equal:
            // Rounds the semitone count half up, then turns it back into a ratio: r = 1.5 is 7.02
            // semitones, which rounds to 7, and 2^(7/12) = 1.498.
            return std::exp2(std::floor(12.0 * std::log2(r) + 0.5) / 12.0);
        case Tuning::Just:
            return nearest_just(r);
        default:
            return r;
    }
}

std::string vco2_ratio_text(double x, Tuning tuning) {
    const double r = vco2_ratio_quantised(x, tuning);
    const double s = 12.0 * std::log2(r);
    // The nearest whole semitone of the quantised ratio picks the interval name. It runs 0 to 24
    // for ratios 1 to 4.
    const long long d = saturating_round<long long>(std::floor(s + 0.5));

    std::string out = "x";
    append_fixed3(out, r);
    out += ", ";
    if (d < 12) {
        out += INTERVAL_NAMES[static_cast<std::size_t>(std::max(d, 0ll))];
    } else if (d == 12) {
        out += "octave";
    } else if (d < 24) {
        out += "octave + ";
        out += INTERVAL_NAMES[static_cast<std::size_t>(d - 12)];
    } else if (d == 24) {
        out += "two octaves";
    } else {
        out += "two octaves + ";
        out += INTERVAL_NAMES[static_cast<std::size_t>(d % 12)];
    }

    if (tuning == Tuning::Just) {
        out += " (";
        bool found = false;
        // The smallest n that makes n*r whole within 1e-9 gives the fraction in lowest terms. For
        // 3.75, n = 1, 2 and 3 fail and n = 4 gives 15/4. A ratio with no such n up to 32 prints
        // as a decimal instead.
        for (int n = 1; n <= 32 && !found; ++n) {
            const double nr = n * r;
            if (std::abs(nr - std::round(nr)) < 1e-9) {
                append_int(out, saturating_round<long long>(nr));
                out += "/";
                append_int(out, n);
                found = true;
            }
        }
        if (!found) append_fixed3(out, r);
        out += ")";
    } else if (tuning == Tuning::Free) {
        // Cents are measured from the rounded semitone, so they stay within -50..+50. For r =
        // 1.52, s is 7.249 semitones and d = 7, which gives +25 cents. Zero cents adds nothing to
        // the text.
        const long long cents =
            saturating_round<long long>(std::floor((s - static_cast<double>(d)) * 100.0 + 0.5));
        if (cents != 0) {
            out += cents > 0 ? " +" : " -";
            append_int(out, cents > 0 ? cents : -cents);
            out += " cents";
        }
    }
    return out;
}

double vco2_semitones(double x) { return 12.0 * std::log2(vco2_ratio(x)); }

}  // namespace curves
