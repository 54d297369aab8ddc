#pragma once

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/Cancellation.h"
#include "core/Vector.h"
#include "segmentation/CellMap.h"
#include "segmentation/LesionLine.h"
#include "segmentation/VoxelFace.h"

namespace cardenor {

class Volume;

// The calipers of a segmented lesion from its boundary faces: the longest
// diameter of a section, the longest chord perpendicular to it, and the 3D
// diameter, each required to stay inside the cells (a notched lesion gets
// the longest segment that does). Pure functions; the searches check the
// token and throw CancellationError, nothing else throws.

using PointPair = std::pair<Float3, Float3>;

// The points sorted by z, then y, then x, each once.
std::vector<Float3> distinctPoints(std::vector<Float3> points);

// The farthest pair of a point set (p first), or nothing for fewer than two
// distinct points. Points are sorted by z, y, x and cut into blocks of 32
// whose boxes bound the distances, so most pairs are never measured; ties
// keep the pair found first.
std::optional<PointPair> farthestPair(std::span<const Float3> points, const CancellationToken& token = {});

// The same under a predicate, asked only of pairs that would improve the
// best so far.
std::optional<PointPair> farthestPair(std::span<const Float3> points,
                                      const std::function<bool(Float3, Float3)>& accepts,
                                      const CancellationToken& token = {});

// The farthest pair whose segment stays inside the cells.
std::optional<PointPair> farthestInsidePair(std::span<const Float3> points, const Volume& source,
                                            const CellMembership& cells, const CancellationToken& token = {});

// Whether every piece of the segment between voxel boundaries lies in a
// cell (a piece running along a boundary counts when a cell lies on either
// side, within 0.0001 voxel). Slice boundaries of an uneven stack lie
// halfway between the depth-table positions.
bool segmentStaysInside(Float3 a, Float3 b, const Volume& source, const CellMembership& cells);

// The caliper pair of a plane section with the major axis a → b: [major,
// minor], the minor the longest chord perpendicular to the major axis that
// crosses its line inside the outline; empty when there is none.
std::vector<LesionLine> caliperAxes(std::span<const LesionLine> outline, Float3 a, Float3 b, Float3 normal);

// The caliper pair of the section of the faces in the plane n · p = offset.
std::vector<LesionLine> sectionAxes(std::span<const VoxelFace> faces, const Volume& source,
                                    const CellMembership& cells, Float3 normal, float offset,
                                    const CancellationToken& token = {});

// The caliper pair of the largest section among the planes perpendicular
// to a unit normal: the slice planes of the volume when the normal runs
// along one of its axes, else planes one voxel step apart through the seed;
// planes nearer the seed are tried first and win ties.
std::vector<LesionLine> largestSectionAxes(std::span<const VoxelFace> faces, const Volume& source,
                                           const CellMembership& cells, Float3 seed, Float3 normal,
                                           const CancellationToken& token = {});

// The 3D diameter: the longest segment between two corners of the faces
// that stays inside the cells; nothing when there is none.
std::optional<float> spatialDiameter(std::span<const VoxelFace> faces, const Volume& source,
                                     const CellMembership& cells, const CancellationToken& token = {});

}  // namespace cardenor
