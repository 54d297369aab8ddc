#pragma once

// The logarithmic scale of the emission window in volume rendering: close
// to linear well below 1 % of the peak, logarithmic above. With the knee
// k = max(0.01 × peak, 1e-6), a value v sits at position
// ln(1 + max(v, 0) / k) / ln(1 + range / k).
namespace cardenor::VRTActivityScale {

// Not clamped: above 1 for v > range, 0 for v ≤ 0. A range of 0 leaves no
// scale (the result is not finite); the window bar then draws no handles.
double position(double value, double peak, double range);

// The inverse on 0 … range; the position is clamped to 0 … 1 (NaN gives
// 0), and its ends give exactly 0 and the range.
double value(double position, double peak, double range);

}  // namespace cardenor::VRTActivityScale
