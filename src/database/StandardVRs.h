#pragma once

#include <optional>

#include "dicom/Tag.h"

namespace cardenor::DatabaseFiles {

// Whether the standard data dictionary gives the element a text VR (LO, LT,
// PN, SH, ST, UC, UT): true; another VR: false; an element it does not
// know, or one whose VR is not fixed (UN): nothing. For the values of
// implicit-VR files, which do not say their VR.
std::optional<bool> isStandardText(Tag tag);

}  // namespace cardenor::DatabaseFiles
