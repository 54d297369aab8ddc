#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/DicomBuilder.h"
#include "core/ImportError.h"
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"

namespace cardenor::test {

inline std::filesystem::path fixturePath(const std::string& name)
{
    return std::filesystem::path(CARDENOR_SOURCE_DIR) / "tests/dicom/fixtures" / name;
}

inline Dataset parse(const Bytes& bytes) { return DICOMReader(bytes).readDataset(); }

inline Dataset parseFixture(const std::string& name)
{
    return DICOMReader(ByteBuffer::readFile(fixturePath(name))).readDataset();
}

// What the parser met ("Truncated value"), for a reader's failure that
// says so in its detail, without the place; else the failure's sentence.
inline std::string faultOf(const Failure& error)
{
    const auto* read = dynamic_cast<const ImportError*>(&error);
    if (!read || read->detail().empty()) return error.message();
    return read->detail().substr(0, read->detail().find(" at byte "));
}

// The fault of a call, as faultOf says it, or "no error".
inline std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Failure& error) {
        return faultOf(error);
    }
    return "no error";
}

inline std::string text(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace cardenor::test
