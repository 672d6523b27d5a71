#include "tessiline-model/src/param.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>

namespace tessiline::model {

namespace {

constexpr std::string_view TOGGLE_LABELS[2] = {"Off", "On"};
constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

// Limits to 0..1; NaN lands on 0 so no NaN leaves the normalised maps.
float limit_unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Saturating float → index; NaN and negatives give 0.
uint32_t to_index(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

std::string_view trim_front(std::string_view s) {
    const auto at = s.find_first_not_of(WHITE_SPACE);
    return at == std::string_view::npos ? std::string_view{} : s.substr(at);
}

std::string_view trim(std::string_view s) {
    s = trim_front(s);
    const auto last = s.find_last_not_of(WHITE_SPACE);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_inf(std::string_view s) {
    return s.size() >= 3 && equals_ascii_case(s.substr(0, 3), "inf");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads sign, digits and at most one point (no exponent). Overflow reads as an infinity,
// underflow as zero; anything malformed gives nothing.
template <class Real>
std::optional<Real> read_decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    size_t points = 0, digits = 0;
    bool nonzero_whole = false;
    for (const char c : s) {
        if (c == '.') {
            ++points;
        } else if (is_digit(c)) {
            ++digits;
            if (points == 0 && c != '0') nonzero_whole = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;

    Real value = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        value = nonzero_whole ? std::numeric_limits<Real>::infinity() : Real{0};
    } else if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// What may follow a typed number: nothing, the unit, or its scaled form, in any ASCII case.
// Gives the factor the number is in, or nothing for any other text.
std::optional<double> unit_factor(std::string_view after, std::string_view unit) {
    after = trim(after);
    if (after.empty()) return 1.0;
    if (!unit.empty() && equals_ascii_case(after, unit)) return 1.0;
    if (unit == "Hz" && (equals_ascii_case(after, "k") || equals_ascii_case(after, "kHz")))
        return 1000.0;
    if (unit == "s" && equals_ascii_case(after, "ms")) return 0.001;
    return std::nullopt;
}

// The length of "inf" or "infinity" at the start of `s`, else 0.
size_t infinity_word(std::string_view s) {
    if (s.size() >= 8 && equals_ascii_case(s.substr(0, 8), "infinity")) return 8;
    return starts_with_inf(s) ? 3 : 0;
}

std::string number_text(float d, uint8_t decimals, std::string_view unit) {
    // Wide enough for the largest float in fixed notation with 255 decimals.
    char buffer[48 + 256];
    std::string_view digits;
    if (std::isnan(d)) {
        digits = "nan";
    } else if (std::isinf(d)) {
        digits = d < 0.0f ? "-inf" : "inf";
    } else {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d,
                                             std::chars_format::fixed, static_cast<int>(decimals));
        digits =
            ec == std::errc{} ? std::string_view(buffer, static_cast<size_t>(end - buffer)) : "nan";
        // A value that rounds to zero has no sign: "-0.0" would read back as another value's
        // text ("-0.0 dB" is a gain below 1, but reads back as 1, which shows "0.0 dB").
        if (digits.starts_with('-') && digits.find_first_not_of("0.", 1) == std::string_view::npos)
            digits.remove_prefix(1);
    }
    std::string text;
    text.reserve(digits.size() + 1 + unit.size());
    text.append(digits);
    if (!unit.empty()) {
        text.push_back(' ');
        text.append(unit);
    }
    return text;
}

float linear_from(const ParamSpec& s, float x) { return s.min + (s.max - s.min) * x; }

float linear_to(const ParamSpec& s, float v) { return limit_unit((v - s.min) / (s.max - s.min)); }

bool geometric_skew(const ParamSpec& s) {
    return s.min > 0.0f && s.min < s.centre && s.centre < s.max;
}

bool symmetric_skew(const ParamSpec& s) {
    return s.centre < s.max / 2.0f && s.max > 0.0f && s.centre > 0.0f;
}

// centre · (r^t − 1) / (r − 1) with r = max/centre − 1: 0 at t = 0, centre at 1, max at 2.
float skew_curve(const ParamSpec& s, float t) {
    const float r = s.max / s.centre - 1.0f;
    return s.centre * (std::pow(r, t) - 1.0f) / (r - 1.0f);
}

// The inverse of skew_curve, halved: 0..1 over 0..max.
float skew_position(const ParamSpec& s, float v) {
    const float r = s.max / s.centre - 1.0f;
    const float k = s.centre / (r - 1.0f);
    return std::log(v / k + 1.0f) / (2.0f * std::log(r));
}

}  // namespace

float ParamSpec::clamp(float plain) const {
    if (std::isnan(plain)) return plain;
    float v = plain < min ? min : plain;
    v = v > max ? max : v;
    if (kind != ParamKind::Continuous) v = std::round(v);
    return v;
}

float ParamSpec::from_normalized(float x) const {
    x = limit_unit(x);
    float v = 0.0f;
    switch (scale) {
        case ParamScale::Skewed:
            if (geometric_skew(*this)) {
                v = x <= 0.5f ? min * std::pow(centre / min, 2.0f * x)
                              : centre * std::pow(max / centre, 2.0f * x - 1.0f);
            } else {
                v = skew_curve(*this, 2.0f * x);
                // A degenerate centre (max = 2·centre, centre ≤ 0) has no curve: stay linear.
                if (std::isnan(v)) v = linear_from(*this, x);
            }
            break;
        case ParamScale::SymmetricSkew:
            if (symmetric_skew(*this)) {
                float m = skew_curve(*this, 2.0f * std::fabs(2.0f * x - 1.0f));
                if (std::isnan(m)) m = max;
                m = std::min(m, max);
                v = x < 0.5f ? -m : m;
            } else {
                v = linear_from(*this, x);
            }
            break;
        case ParamScale::Linear:
        case ParamScale::Bipolar:
        default:
            v = linear_from(*this, x);
            break;
    }
    return clamp(v);
}

float ParamSpec::to_normalized(float plain) const {
    if (!(max - min > 0.0f)) return 0.0f;
    const float v = clamp(plain);
    switch (scale) {
        case ParamScale::Skewed:
            if (geometric_skew(*this)) {
                const float n = v <= centre
                                    ? 0.5f * std::log(v / min) / std::log(centre / min)
                                    : 0.5f + 0.5f * std::log(v / centre) / std::log(max / centre);
                return limit_unit(n);
            }
            return limit_unit(skew_position(*this, v));
        case ParamScale::SymmetricSkew:
            if (symmetric_skew(*this)) {
                const float h = 0.5f * limit_unit(skew_position(*this, std::fabs(v)));
                return v < 0.0f ? 0.5f - h : 0.5f + h;
            }
            return linear_to(*this, v);
        case ParamScale::Linear:
        case ParamScale::Bipolar:
        default:
            return linear_to(*this, v);
    }
}

std::string ParamSpec::format(float plain) const {
    if (kind != ParamKind::Continuous) {
        const uint32_t i = to_index(clamp(plain));
        if (i < label_count()) return std::string(label(i));
    }
    const float d = to_display ? to_display(clamp(plain)) : plain;
    return number_text(d, decimals, unit);
}

std::optional<float> ParamSpec::parse(std::string_view text) const {
    if (kind != ParamKind::Continuous) {
        const std::string_view wanted = trim(text);
        for (uint32_t i = 0; i < label_count(); ++i)
            if (equals_ascii_case(wanted, label(i))) return static_cast<float>(i);
    }

    const std::string_view s = trim_front(text);
    const bool signed_text = !s.empty() && (s[0] == '+' || s[0] == '-');
    size_t length = signed_text ? 1 : 0;
    while (length < s.size() && (is_digit(s[length]) || s[length] == '.')) ++length;

    const bool has_display = to_display != nullptr && from_display != nullptr;
    const std::string_view digits = s.substr(0, length);
    std::string_view after = s.substr(length);
    std::optional<double> wide = read_decimal<double>(digits);
    bool infinite = false;
    if (!wide || std::isinf(*wide)) {
        // Only the word is infinite: a number too large for the type has no value.
        if (!has_display) return std::nullopt;
        const size_t at = signed_text ? 1 : 0;
        const size_t word = (length == at) ? infinity_word(s.substr(at)) : 0;
        if (word == 0) return std::nullopt;
        infinite = true;
        after = s.substr(at + word);
    }

    // Text after the number that is not its unit (a comma decimal, an exponent, another
    // unit) would otherwise be dropped silently and the value misread.
    const std::optional<double> factor = unit_factor(after, unit);
    if (!factor) return std::nullopt;

    float number = 0.0f;
    if (infinite) {
        number = s[0] == '-' ? -std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::infinity();
    } else if (*factor == 1.0) {
        // Read straight to float so every formatted text reads back to its own value.
        const std::optional<float> narrow = read_decimal<float>(digits);
        if (!narrow || std::isinf(*narrow)) return std::nullopt;
        number = *narrow;
    } else {
        number = static_cast<float>(*wide * *factor);
        if (std::isinf(number)) return std::nullopt;
    }

    float value = number;
    if (kind == ParamKind::Continuous && has_display) value = from_display(value);
    if (!std::isfinite(value)) return std::nullopt;
    return clamp(value);
}

uint32_t ParamSpec::label_count() const {
    if (kind == ParamKind::Toggle) return 2;
    return static_cast<uint32_t>(labels.size());
}

std::string_view ParamSpec::label(uint32_t i) const {
    if (i < labels.size()) return labels[i];
    if (kind == ParamKind::Toggle && labels.empty() && i < 2) return TOGGLE_LABELS[i];
    return {};
}

std::vector<float> default_values(std::span<const ParamSpec> table) {
    std::vector<float> values;
    values.reserve(table.size());
    for (const ParamSpec& spec : table) values.push_back(spec.clamp(spec.default_value));
    return values;
}

std::vector<float> values_from_pairs(std::span<const ParamSpec> table,
                                     std::span<const std::pair<uint32_t, float>> id_value_pairs) {
    std::unordered_map<uint32_t, size_t> row_of_id;
    row_of_id.reserve(table.size());
    for (size_t row = 0; row < table.size(); ++row) row_of_id.emplace(table[row].id, row);

    std::vector<float> values;
    values.reserve(table.size());
    for (const ParamSpec& spec : table) values.push_back(spec.default_value);
    std::vector<bool> taken(table.size(), false);
    for (const auto& [id, value] : id_value_pairs) {
        // A value that is not finite is no value: it never replaces the default.
        if (!std::isfinite(value)) continue;
        const auto found = row_of_id.find(id);
        if (found == row_of_id.end() || taken[found->second]) continue;
        taken[found->second] = true;
        values[found->second] = table[found->second].clamp(value);
    }
    return values;
}

}  // namespace tessiline::model
