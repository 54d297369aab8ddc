#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "mar/MARSliceEngine.h"

namespace cardenor {

class GpuContext;
class GpuProgram;

// The GL engine of metal-artifact reduction: the compute programs of
// "MetalReduction.txt", compiled once on the worker thread in a context of
// the rendering engine's share group, which stays current there.
class MARSlicePipeline final : public MARSliceEngine {
public:
    // Throws MARError "The GPU reconstruction engine is unavailable." when
    // there is no context or no shader text; compile and link errors pass
    // on with the driver's log. `text` replaces the resource (tests).
    MARSlicePipeline(std::shared_ptr<const GpuContext> group, const std::optional<std::string>& text = std::nullopt);
    ~MARSlicePipeline() override;

    std::unique_ptr<MARSliceWorkspace> workspace(std::int64_t width, std::int64_t height, Float2 spacing) override;

    bool hasEntry(const std::string& name) const { return programs_.count(name) != 0; }

    // The workspace of one volume's slices: the seventeen buffers.
    class Slice;

    // Passes dispatched by every pipeline of the process (tests count them).
    static std::int64_t dispatchCount();
    // A buffer limit below the driver's (tests); 0 for the driver's own.
    static void setBufferLimit(std::int64_t bytes);

private:
    struct Program {
        std::shared_ptr<GpuProgram> program;
        std::array<int, 3> localSize{};
    };
    std::shared_ptr<const GpuContext> group_;
    std::map<std::string, Program> programs_;
    friend class Slice;
};

}  // namespace cardenor
