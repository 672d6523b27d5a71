/*
 * Builds the product's parameter table at compile time from curves::PARAM_ROWS. Each row's kind,
 * range, labels, names and default are copied into a ParamSpec. Its RowDisplay picks a pair of
 * functions that turn plain values into shown numbers and back. DISPLAY_PAIRS is indexed by
 * RowDisplay, so its order must match that enum; the static_assert checks only the count.
 * PARAM_TABLE is constant-initialised, so param_table needs no startup order.
 */
#include "src/src/param_table.hpp"

#include <cmath>

#include "curves/src/control_curves.hpp"
#include "curves/src/param_rows.hpp"
#include "curves/src/vco2_ratio.hpp"

namespace polymobbet {
namespace {

using curves::RowDisplay;
using curves::RowKind;
using tessiline::model::DisplayFn;
using tessiline::model::ParamKind;
using tessiline::model::ParamScale;
using tessiline::model::ParamSpec;

// ---- display pairs ----
// The numbers a host shows are the engine's own: each pair calls the shared curve, in 64-bit
// floats as the engine does, and narrows the result.

// A NaN value still reads "nan", whatever the curve would make of it.
template <double (*F)(double)>
float shown(float x) {
    // NaN is returned before the curve sees it.
    if (std::isnan(x)) return x;
    // Widened to double, run through the curve, then narrowed back to float.
    return static_cast<float>(F(static_cast<double>(x)));
}

// 0.25 shows as 25 and 25 reads back as 0.25; no curve is involved.
float percent_to_display(float x) { return 100.0f * x; }
float percent_from_display(float y) { return y / 100.0f; }

double vibrato_depth_hz(double x) { return curves::VIBRATO_DEPTH_HZ * curves::taper81(x); }
double vibrato_depth_from_hz(double hz) {
    return curves::taper81_inverse(hz / curves::VIBRATO_DEPTH_HZ);
}
double fine_cents(double x) { return curves::FINE_CENTS * x; }
double fine_from_cents(double cents) { return cents / curves::FINE_CENTS; }
// 12 semitones gives (2 − 1) / 3 = 1/3, and 0 semitones gives 0.
double vco2_from_semitones(double st) { return (std::exp2(st / 12.0) - 1.0) / 3.0; }
double repeat_rate_hz(double x) { return curves::free_repeat_rate(x, 0.0); }

struct DisplayPair {
    DisplayFn to;
    DisplayFn from;
};

// By RowDisplay.
constexpr DisplayPair DISPLAY_PAIRS[] = {
    {nullptr, nullptr},
    {percent_to_display, percent_from_display},
    {shown<fine_cents>, shown<fine_from_cents>},
    {shown<curves::octave_to_hz>, shown<curves::hz_to_octave>},
    {shown<curves::attack_seconds>, shown<curves::attack_from_seconds>},
    {shown<curves::decay_seconds>, shown<curves::decay_from_seconds>},
    {shown<curves::vibrato_rate_hz>, shown<curves::vibrato_from_rate_hz>},
    {shown<curves::gain_to_db>, shown<curves::db_to_gain>},
    {shown<curves::vco2_semitones>, shown<vco2_from_semitones>},
    {shown<curves::glide_seconds>, shown<curves::glide_from_seconds>},
    {shown<vibrato_depth_hz>, shown<vibrato_depth_from_hz>},
    {shown<repeat_rate_hz>, shown<curves::repeat_speed_from_rate>},
    {shown<curves::reverb_decay_seconds>, shown<curves::reverb_decay_from_seconds>},
    {shown<curves::low_cut_hz>, shown<curves::low_cut_from_hz>},
};
static_assert(std::size(DISPLAY_PAIRS) == curves::ROW_DISPLAY_COUNT);

// ---- the table ----

constexpr ParamKind kind_of(RowKind kind) {
    // Continuous, and any value not listed, map to Continuous.
    switch (kind) {
        case RowKind::Stepped:
            return ParamKind::Stepped;
        case RowKind::Toggle:
            return ParamKind::Toggle;
        case RowKind::Continuous:
            break;
    }
    return ParamKind::Continuous;
}

constexpr std::array<ParamSpec, PARAM_COUNT> make_table() {
    std::array<ParamSpec, PARAM_COUNT> table{};
    for (uint32_t index = 0; index < PARAM_COUNT; ++index) {
        const curves::ParamRow& row = curves::PARAM_ROWS[index];
        // row.display is used directly as an index, so it must be below ROW_DISPLAY_COUNT.
        const DisplayPair display = DISPLAY_PAIRS[static_cast<size_t>(row.display)];
        // The centre is always 0, whatever the scale. Bipolar rows get the bipolar scale, the id
        // comes from the row's index, and hidden rows are not automatable.
        table[index] = ParamSpec{
            .kind = kind_of(row.kind),
            .labels = row.labels,
            .scale = row.bipolar ? ParamScale::Bipolar : ParamScale::Linear,
            .centre = 0.0f,
            .name = row.name,
            .unit = row.unit,
            .to_display = display.to,
            .from_display = display.from,
            .min = row.min,
            .max = row.max,
            .default_value = row.default_value,
            .id = curves::param_id(index),
            .automatable = !row.hidden,
            .decimals = row.decimals,
        };
    }
    return table;
}

}  // namespace

// constinit makes make_table run at compile time; a step that cannot be evaluated then fails the
// build.
constinit const std::array<ParamSpec, PARAM_COUNT> PARAM_TABLE = make_table();

std::span<const ParamSpec> param_table() { return PARAM_TABLE; }

}  // namespace polymobbet
