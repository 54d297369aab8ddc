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

// The ImportError message of a call, or "no error".
inline std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Failure& error) {
        return error.message();
    }
    return "no error";
}

inline std::string text(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace cardenor::test
