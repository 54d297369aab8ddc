#pragma once

#include <optional>

#include "core/Vector.h"
#include "measure/VisualFinding.h"

namespace cardenor {

class Volume;

// The Lugano 5-point score of a lesion against the blood-pool and liver
// references (all in the PET volume's stored unit): nothing unless lesion
// and blood pool are finite, lesion ≥ 0, the liver finite and
// 0 < blood pool < liver; then 1 for `background`, 5 for `newLesion`, and
// for `compare` 2 up to the blood pool, 3 up to the liver, 4 below twice
// the liver, else 5.
std::optional<int> deauvilleScore(VisualFinding finding, double lesion, double bloodPool, double liver);

// Every tracer name of the volume names FDG; false without tracer names.
bool hasFDGTracer(const Volume& volume);
// A PT volume in an SUV unit whose tracer is FDG, or that names no tracer
// and that the reader confirmed as FDG.
bool allowsDeauville(const Volume& volume, bool confirmedFDG);
// Whether a sphere (world centre, radius in mm) lies inside the volume's
// voxel grid: −0.5 … size − 0.5 on every axis, inclusive.
bool containsSphere(const Volume& volume, Float3 center, float radius);

}  // namespace cardenor
