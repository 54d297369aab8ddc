#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace cardenor {

// A failure reported by the GPU platform itself (EGL, shader compilation,
// program linking, a GL error after a frame), passed on with the
// platform's own text.
class GpuPlatformError : public std::runtime_error {
public:
    explicit GpuPlatformError(const std::string& message) : std::runtime_error(message) { }
};

// A start of the engine stopped between two steps because the application
// is going: no failure of the platform, and nothing to tell.
class GpuStartStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the GPU engine's start was stopped"; }
};

}  // namespace cardenor
