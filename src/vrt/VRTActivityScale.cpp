#include "vrt/VRTActivityScale.h"

#include <algorithm>
#include <cmath>

namespace cardenor::VRTActivityScale {

namespace {
double knee(double peak) { return std::max(0.01 * peak, 0.000001); }
}  // namespace

double fraction(double value, double peak, double limit)
{
    const double s = knee(peak);
    return std::log1p(std::max(value, 0.0) / s) / std::log1p(limit / s);
}

double value(double fraction, double peak, double limit)
{
    const double s = knee(peak);
    if (!(fraction > 0)) return 0;  // NaN gives 0
    if (fraction >= 1) return limit;  // exactly the top, not a rounding of it
    return s * std::expm1(fraction * std::log1p(limit / s));
}

}  // namespace cardenor::VRTActivityScale
