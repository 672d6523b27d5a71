#pragma once

// A rendering's fingerprint, kept beside its bit-exact hash: the RMS of every 1,024-frame window
// over all channels and the peak, in dB to the hundredth. A hash only says that some sample
// changed; the fingerprint says how far and from where, so a rounding change (no window moves by a
// hundredth of a dB) tells itself apart from a broken voice (a window many dB off).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace engine {

inline constexpr uint32_t FINGERPRINT_WINDOW = 1024;  // frames
// Silence and anything quieter read as this level, so exact zeros compare as numbers.
inline constexpr double FINGERPRINT_FLOOR_DB = -240.0;

struct Fingerprint {
    double peak_db = FINGERPRINT_FLOOR_DB;
    std::vector<double> window_db;  // one per window, the last one possibly short
};

// A level in dB rounded to the hundredth, floored; never -0.
inline double fingerprint_db(double amplitude) {
    const double db = amplitude > 0.0 ? 20.0 * std::log10(amplitude) : FINGERPRINT_FLOOR_DB;
    return std::round(std::max(db, FINGERPRINT_FLOOR_DB) * 100.0) / 100.0 + 0.0;
}

// A level's hundredths of a dB, as the comparisons count.
inline long fingerprint_hundredths(double db) { return std::lround(db * 100.0); }

// Collects a rendering slice by slice, every slice with the same channels.
class FingerprintBuilder {
public:
    void add(std::span<const float* const> channels, uint32_t frames) {
        for (uint32_t t = 0; t < frames; ++t) {
            for (const float* channel : channels) {
                const double x = channel[t];
                squares_ += x * x;
                peak_ = std::max(peak_, std::abs(x));
            }
            samples_ += channels.size();
            if (++frames_ == FINGERPRINT_WINDOW) close_window();
        }
    }

    Fingerprint finish() {
        if (frames_ != 0) close_window();
        Fingerprint f{fingerprint_db(peak_), std::move(windows_)};
        *this = FingerprintBuilder{};
        return f;
    }

private:
    void close_window() {
        windows_.push_back(fingerprint_db(
            samples_ != 0 ? std::sqrt(squares_ / static_cast<double>(samples_)) : 0.0));
        squares_ = 0.0;
        samples_ = 0;
        frames_ = 0;
    }

    double squares_ = 0.0;
    std::size_t samples_ = 0;
    uint32_t frames_ = 0;
    double peak_ = 0.0;
    std::vector<double> windows_;
};

// Where two fingerprints part, counted in hundredths of a dB.
struct FingerprintDifference {
    long largest = 0;                    // over the peak and the windows both fingerprints have
    std::ptrdiff_t largest_window = -1;  // -1: the peak, or nothing differs
    std::ptrdiff_t first_window = -1;    // the first window that differs; -1: none
    bool counts_differ = false;

    bool any() const { return largest != 0 || counts_differ; }
};

inline FingerprintDifference compare_fingerprints(const Fingerprint& recorded,
                                                  const Fingerprint& now) {
    FingerprintDifference d;
    d.largest =
        std::abs(fingerprint_hundredths(now.peak_db) - fingerprint_hundredths(recorded.peak_db));
    const std::size_t n = std::min(recorded.window_db.size(), now.window_db.size());
    for (std::size_t w = 0; w < n; ++w) {
        const long diff = std::abs(fingerprint_hundredths(now.window_db[w]) -
                                   fingerprint_hundredths(recorded.window_db[w]));
        if (diff != 0 && d.first_window < 0) d.first_window = static_cast<std::ptrdiff_t>(w);
        if (diff > d.largest) {
            d.largest = diff;
            d.largest_window = static_cast<std::ptrdiff_t>(w);
        }
    }
    d.counts_differ = recorded.window_db.size() != now.window_db.size();
    return d;
}

namespace fingerprint_detail {

inline std::string db_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(db * 100.0) / 100.0 + 0.0);
    return text;
}

inline std::string window_text(std::size_t w) {
    return "window " + std::to_string(w) + " (frames " + std::to_string(w * FINGERPRINT_WINDOW) +
           ".." + std::to_string((w + 1) * FINGERPRINT_WINDOW - 1) + ")";
}

inline std::string levels_text(double now, double recorded) {
    return db_text(now) + " dB, recorded " + db_text(recorded) + " dB";
}

}  // namespace fingerprint_detail

// What a maintainer reads when a hash no longer matches: the largest difference in dB and where,
// the first window that differs and the peak, each now and as recorded.
inline std::string describe_fingerprint_difference(const Fingerprint& recorded,
                                                   const Fingerprint& now) {
    using fingerprint_detail::levels_text;
    using fingerprint_detail::window_text;
    const FingerprintDifference d = compare_fingerprints(recorded, now);
    std::string text;
    if (d.largest == 0) {
        text = "the peak and every window's RMS are within 0.01 dB of the recorded ones";
    } else {
        text = "largest difference " +
               fingerprint_detail::db_text(static_cast<double>(d.largest) / 100.0) + " dB, ";
        if (d.largest_window < 0) {
            text += "at the peak";
        } else {
            const auto w = static_cast<std::size_t>(d.largest_window);
            text += "in " + window_text(w) + ": RMS " +
                    levels_text(now.window_db[w], recorded.window_db[w]);
        }
        if (d.first_window >= 0 && d.first_window != d.largest_window) {
            const auto w = static_cast<std::size_t>(d.first_window);
            text += "; first differing " + window_text(w) + ": RMS " +
                    levels_text(now.window_db[w], recorded.window_db[w]);
        }
    }
    if (d.largest <= 1) text += " (the fingerprint's resolution: a rounding-sized change)";
    text += "; peak " + levels_text(now.peak_db, recorded.peak_db);
    if (d.counts_differ) {
        text += "; " + std::to_string(now.window_db.size()) + " windows, recorded " +
                std::to_string(recorded.window_db.size());
    }
    return text;
}

// The fingerprint as it is written in a test's table: {peak, {window, ...}}.
inline std::string fingerprint_source(const Fingerprint& f) {
    using fingerprint_detail::db_text;
    std::string text = "{" + db_text(f.peak_db) + ", {";
    for (std::size_t w = 0; w < f.window_db.size(); ++w) {
        if (w != 0) text += ", ";
        text += db_text(f.window_db[w]);
    }
    return text + "}}";
}

// Whether POLYMOBBET_GOLDEN_PRINT asks the golden tests to print every fresh row, passing or
// not, for re-recording a whole table.
inline bool golden_print_requested() {
    const char* value = std::getenv("POLYMOBBET_GOLDEN_PRINT");
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

}  // namespace engine
