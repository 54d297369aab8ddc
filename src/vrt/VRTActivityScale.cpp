#include "vrt/VRTActivityScale.h"

#include <algorithm>
#include <cmath>

namespace cardenor::VRTActivityScale {

namespace {
double knee(double peak) { return std::max(0.01 * peak, 0.000001); }
}  // namespace

double position(double value, double peak, double range)
{
    const double s = knee(peak);
    return std::log1p(std::max(value, 0.0) / s) / std::log1p(range / s);
}

double value(double position, double peak, double range)
{
    const double s = knee(peak);
    if (!(position > 0)) return 0;  // NaN gives 0
    if (position >= 1) return range;  // exactly the top, not a rounding of it
    return s * std::expm1(position * std::log1p(range / s));
}

}  // namespace cardenor::VRTActivityScale
