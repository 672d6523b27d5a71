#include "engine/src/effect_vco.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace engine {

namespace {

constexpr double C2_HZ = 65.40639132514966;
constexpr double FIXED_BASE_HZ = 110.0;

// Just intervals within an octave, tried in this order on base 1 and then base 2.
constexpr std::array<double, 12> JUST_RATIOS = {1.0,       16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0,
                                                45.0 / 32.0, 3.0 / 2.0, 8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0};

constexpr std::array<const char*, 12> INTERVAL_NAMES = {"unison",    "minor 2nd", "major 2nd", "minor 3rd",
                                                        "major 3rd", "4th",       "tritone",   "5th",
                                                        "minor 6th", "major 6th", "minor 7th", "major 7th"};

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

double vco2_ratio(double x) {
  const double v = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  return 1.0 + 3.0 * v;
}

double vco2_ratio_quantised(double x, Tuning tuning) {
  const double r = vco2_ratio(x);
  switch (tuning) {
    case Tuning::Equal: return std::exp2(std::floor(12.0 * std::log2(r) + 0.5) / 12.0);
    case Tuning::Just: return nearest_just(r);
    default: return r;
  }
}

double vco2_frequency(double pitch, const Vco2Settings& settings, bool times_four, bool fixed_base) {
  double r = vco2_ratio_quantised(settings.vco2, static_cast<Tuning>(std::min<uint8_t>(settings.tuning, 2)));
  if (times_four) r *= 4.0;
  const double cents = std::clamp(settings.fine, -1.0, 1.0) * 50.0 / 1200.0;
  const double exponent = fixed_base ? cents : pitch + cents;
  const double base = fixed_base ? FIXED_BASE_HZ : C2_HZ;
  if (std::isnan(exponent)) return base * r;
  return base * std::exp2(exponent) * r;
}

std::string vco2_ratio_text(double x, Tuning tuning) {
  const double r = vco2_ratio_quantised(x, tuning);
  const double s = 12.0 * std::log2(r);
  const long long d = static_cast<long long>(std::floor(s + 0.5));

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
    for (int n = 1; n <= 32 && !found; ++n) {
      const double nr = n * r;
      if (std::abs(nr - std::round(nr)) < 1e-9) {
        append_int(out, static_cast<long long>(std::round(nr)));
        out += "/";
        append_int(out, n);
        found = true;
      }
    }
    if (!found) append_fixed3(out, r);
    out += ")";
  } else if (tuning == Tuning::Free) {
    const long long cents = static_cast<long long>(std::floor((s - static_cast<double>(d)) * 100.0 + 0.5));
    if (cents != 0) {
      out += cents > 0 ? " +" : " -";
      append_int(out, cents > 0 ? cents : -cents);
      out += " cents";
    }
  }
  return out;
}

}  // namespace engine
