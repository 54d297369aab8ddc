#pragma once

// The logarithmic scale of emission values in volume rendering: a value's
// place on it as a fraction, and back. With s = max(0.01 × peak, 1e-6), a
// value v sits at ln(1 + max(v, 0) / s) / ln(1 + limit / s).
//
// Completed by the VRT look work, which owns the scale; both formulas are
// whole here.
namespace cardenor::VRTActivityScale {

// Not clamped: above 1 for v > limit, 0 for v ≤ 0. A limit of 0 leaves no
// scale (the result is not finite); callers check the limit first.
double fraction(double value, double peak, double limit);

// The inverse on 0 … limit; the fraction is clamped to 0 … 1 (NaN gives
// 0), and its ends give exactly 0 and the limit.
double value(double fraction, double peak, double limit);

}  // namespace cardenor::VRTActivityScale
