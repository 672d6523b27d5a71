#include "engine/src/effect_vco.hpp"

namespace engine {
double vco2_ratio(double) { return 1.0; }
double vco2_ratio_quantised(double, Tuning) { return 1.0; }
double vco2_frequency(double, const Vco2Settings&, bool, bool) { return 0.0; }
std::string vco2_ratio_text(double, Tuning) { return {}; }
}  // namespace engine
