#pragma once

#include "core/Failure.h"

namespace cardenor {

// A failure of reading or importing DICOM: a finished, user-facing sentence.
class ImportError : public Failure {
public:
    using Failure::Failure;
};

}  // namespace cardenor
