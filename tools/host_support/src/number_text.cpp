#include "tools/host_support/src/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace polymobbet::host {

namespace {

// to_chars spells these "inf"/"nan" too, but keep the sign rule in one place.
std::optional<std::string> special_text(double value) {
    if (std::isnan(value)) return std::string("nan");
    if (std::isinf(value)) return std::string(value < 0 ? "-inf" : "inf");
    return std::nullopt;
}

// Shortest round-trip text; plain decimals for everyday magnitudes ("20000", not "2e+04").
template <class Float>
std::string shortest(Float value) {
    if (auto special = special_text(value)) return *special;
    const Float magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= Float(1e-4) && magnitude < Float(1e15));
    std::array<char, 64> buffer{};
    auto [end, ec] = plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                           std::chars_format::fixed)
                           : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return "?";
    return std::string(buffer.data(), end);
}

}  // namespace

std::string format_number(double value) { return shortest(value); }

std::string format_number(float value) { return shortest(value); }

std::string format_fixed(double value, int decimals) {
    if (auto special = special_text(value)) return *special;
    std::array<char, 512> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc()) return format_number(value);
    return std::string(buffer.data(), end);
}

std::optional<double> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace polymobbet::host
