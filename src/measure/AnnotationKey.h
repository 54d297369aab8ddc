#pragma once

#include <QString>

namespace cardenor {

class Volume;

// The text key of a volume in the patient notes and the annotation files:
// its annotation study, "|", then the first non-empty of its frame of
// reference, its source stack and its id (upper-case UUID text), e.g.
// "S1|1.2.3".
QString annotationKey(const Volume& volume);

}  // namespace cardenor
