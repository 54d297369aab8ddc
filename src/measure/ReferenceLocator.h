#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/Cancellation.h"
#include "core/Vector.h"
#include "measure/ReferenceOrgan.h"

namespace cardenor {

class Volume;

// Finds where the Deauville reference spheres go without a click: the
// lungs slice by slice on a CT registered with the PET, then the liver
// below the base of the right lung and the blood pool in the descending
// aorta beside the spine, every candidate tested for homogeneous tissue on
// the CT and homogeneous uptake on the PET. Pure functions of immutable
// volumes, safe on any thread. World coordinates are DICOM patient mm
// (x towards the patient's left, y towards the back, z towards the head).
namespace ReferenceLocator {

// The lungs on one axial slice of a CT.
struct Chest {
    float z = 0;        // world z of the slice
    Float3 right;       // centroid of the right lung's cross-section (smaller x)
    Float3 left;        // centroid of the left lung's cross-section
    float posterior = 0;  // the less posterior of the two lungs' back edges (largest y)

    friend bool operator==(const Chest&, const Chest&) = default;
};

// The best candidate centre of a search so far; lower cost is better.
struct Candidate {
    float cost = 0;
    Float3 centre;
};

// The CT volumes of the PET's study and frame of reference that overlap it,
// each once, best first: for the blood pool a smooth reconstruction kernel
// first; then the longer one in z (by more than 10 mm); then more slices.
std::vector<std::shared_ptr<Volume>> registeredCTs(const Volume& pet, ReferenceOrgan organ,
                                                   const std::vector<std::shared_ptr<Volume>>& volumes);

// The lung landmarks of a CT on axial slices 10 mm apart, sampled on a 6 mm
// grid: the longest run of at least 7 slices with two separate lungs, in
// increasing z, neighbours at most 22 mm apart. Empty when the lungs are not
// found, the CT is too small for the grid, or the token is cancelled.
std::vector<Chest> chestLandmarks(const Volume& ct, const CancellationToken& token = {});

// The centre of the organ's reference sphere, or nothing when no candidate
// passes, the landmarks are empty, or CT and PET are not of one study and
// frame of reference.
std::optional<Float3> locate(ReferenceOrgan organ, const std::vector<Chest>& chest, const Volume& ct,
                             const Volume& pet);

// Tests one candidate centre with its initial penalty and makes it `best`
// when it passes the CT and PET tests and costs strictly less.
void scoreCandidate(Float3 centre, float penalty, ReferenceOrgan organ, const Volume& ct, const Volume& pet,
                    std::optional<Candidate>& best);

}  // namespace ReferenceLocator

}  // namespace cardenor
