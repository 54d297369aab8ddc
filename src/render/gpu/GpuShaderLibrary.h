#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cardenor {

class GpuContext;

// A linked GL program; deleted like the engine's other objects.
class GpuProgram {
public:
    GpuProgram(std::shared_ptr<const GpuContext> context, std::uint32_t name);
    ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;
    std::uint32_t name() const { return name_; }
    // Sets the program's anatomy unit (the texels' scale of a 16-bit
    // anatomy texture, 0 for float texels) where the program reads it.
    void setAnatomyUnit(float unit) const;

private:
    std::shared_ptr<const GpuContext> context_;
    std::uint32_t name_;
    int anatomyUnit_ = -1;  // the uniform's location, -1 where unused
};

using GpuProgramPtr = std::shared_ptr<GpuProgram>;

// The engine's shader text, one GLSL source holding every entry. An entry
// is a function `void name()` whose stage-specific declarations sit in an
// `#ifdef ENTRY_name` section; each program is the whole text compiled
// with "#version 450 core", the stage and entry defines in front and a
// `main` that calls the entry behind it. Entries are found by scanning the
// text, so a missing one is known before anything is compiled. Compile and
// link failures throw GpuPlatformError with the driver's log. Calls need
// the context current. With a `stop` flag, a compile or link asked for once
// it is set throws GpuStartStopped instead, and so does a failure while it
// is set: the engine's start is ended between two compiles when the
// application goes.
class GpuShaderLibrary {
public:
    GpuShaderLibrary(std::shared_ptr<const GpuContext> context, std::string text,
                     const std::atomic<bool>* stop = nullptr);

    bool hasEntry(const std::string& name) const;
    // A render program of a vertex and a fragment entry.
    GpuProgramPtr renderProgram(const std::string& vertex, const std::string& fragment) const;
    // A compute program of one entry.
    GpuProgramPtr computeProgram(const std::string& entry) const;

private:
    std::uint32_t compile(std::uint32_t stage, const std::string& entry) const;
    GpuProgramPtr link(std::initializer_list<std::uint32_t> shaders, const std::string& label) const;

    void throwIfStopped() const;

    std::shared_ptr<const GpuContext> context_;
    std::string text_;
    const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace cardenor
