#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/Cancellation.h"
#include "core/Int3.h"
#include "mar/MARBodyMask.h"
#include "mar/MARDisplay.h"
#include "mar/MARSliceEngine.h"
#include "volume/StackBuilder.h"

namespace cardenor {

class Volume;

// The serial worker of metal-artifact reduction: one thread for the life of
// the process running one job at a time, in the order posted, so that the
// reconstructions and blends of all volumes never compete for the cores.
// The main thread never waits for it; at exit the queue is cancelled and the
// thread joined.
class MARWorker {
public:
    // The least sample, in HU, of metal in a CT slice.
    static constexpr float minimumMetalHU = MARBodyMask::minimumMetalHU;
    // The import below this area lists the metal slices with the same value.
    static_assert(StackBuilder::minimumMetalHU == MARBodyMask::minimumMetalHU);

    // True when the largest sample of a CT slice is above minimumMetalHU.
    // NaN samples are never the largest. The import lists the slices that
    // pass as the volume's metal slices, with this same test, which lives
    // with the stack builder below this area.
    static bool containsMetal(std::span<const float> samples) { return StackBuilder::containsMetal(samples); }

    static MARWorker& shared();

    MARWorker();
    ~MARWorker();
    MARWorker(const MARWorker&) = delete;
    MARWorker& operator=(const MARWorker&) = delete;

    // Queues a job; it runs on the worker thread unless its token is
    // cancelled first. A job that throws CancellationError just ends.
    void post(CancellationToken token, std::function<void(const CancellationToken&)> job);
    // Whether no job runs or waits (tests and the bench wait for it).
    bool idle() const;

    // The engines the worker uses: the GL side, installed once at start-up
    // by the application, and an engine that replaces both (tests).
    static void installGpu(MARGpuServices services);
    static MARGpuServices gpu();
    static void setEngineOverride(std::shared_ptr<MARSliceEngine> engine);
    // The engine for a reconstruction with `computeEngine` = GPU or CPU;
    // worker thread. Throws MARError when the GPU engine cannot be had.
    static std::shared_ptr<MARSliceEngine> engine(bool gpu);

    // One slice of the volume being reconstructed, copied while the volume
    // is held; throws CancellationError when the volume is gone.
    using SliceSource = std::function<std::vector<float>(std::int64_t slice)>;

    // Reconstructs the metal slices (the given list, deduplicated and
    // sorted, or, without one, the slices `containsMetal` finds), each with
    // its mask and the next one's built one step ahead. Progress goes from
    // 0.92 / n to 0.92. The engine is asked for only at the first slice
    // that needs it.
    static MARSlices reconstruct(const SliceSource& slices, std::int64_t voxelCount,
                                 const std::optional<std::vector<std::int64_t>>& metalSlices,
                                 const std::function<void(double)>& progress, Int3 size, Float3 spacing,
                                 const std::function<std::shared_ptr<MARSliceEngine>()>& engine,
                                 const CancellationToken& token);

    // A reconstructed slice waiting for its next metal slice.
    struct PendingSlice {
        std::int64_t index = 0;
        std::vector<float> weights;  // its screwDisplayProtection
        std::vector<std::uint8_t> rodNeighborhood;
        std::vector<float> previousWeights;  // of the adjacent previous metal slice, else empty
        std::vector<float> acquired;  // its acquired samples
    };
    // Raises a pending slice's protection to the larger weight of its
    // adjacent metal slices where the correction had lowered a pixel.
    static void applyNeighbourProtection(const PendingSlice& pending, std::span<const float> next,
                                         MARSlices& result);

    // The corrected volume at a strength: a copy of `volume` with each
    // reconstructed slice blended in, and its texture when `texture` is
    // given (else none: the volume serves).
    static MARDisplay assemble(const Volume& volume, const MARSlices& slices, MARStrength strength,
                               const std::function<std::shared_ptr<const MARTexture>(const std::shared_ptr<const Volume>&)>& texture,
                               const CancellationToken& token);

private:
    struct Job {
        CancellationToken token;
        std::function<void(const CancellationToken&)> run;
    };
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::optional<CancellationToken> running_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace cardenor
