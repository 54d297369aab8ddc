/*
 * Runs metal-artifact jobs one at a time on a dedicated thread and holds the two computations
 * those jobs are built from. The reconstruction walks the metal slices in ascending order,
 * corrects them through an engine's workspace and returns a map of corrected slices. The blend
 * then mixes that map into a volume's samples at a given strength, so a new strength needs no new
 * reconstruction. The engines sit in a process-wide record with its own mutex, apart from the
 * queue's. Cancellation is cooperative: tokens are checked before a job and between slices.
 */
#include "mar/MARWorker.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <QLoggingCategory>

#include "core/Parallel.h"
#include "mar/MARError.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

Q_LOGGING_CATEGORY(marLog, "cardenor.mar")

struct Engines {
    // Guards the fields below. It is not held while a GL engine is being made.
    std::mutex mutex;
    MARGpuServices gpu;
    std::shared_ptr<MARSliceEngine> override;
    std::shared_ptr<MARSliceEngine> gpuEngine;  // made once, kept for the process
};

// Never destroyed: a GL engine's objects must not be deleted after the
// rendering engine has gone at exit; the process takes them with it.
Engines& engines()
{
    static auto* e = new Engines;
    return *e;
}

}  // namespace

MARWorker& MARWorker::shared()
{
    // The parallel loop's pool must outlive the worker that runs loops on it.
    parallelThreadCount();
    // Function-local statics are destroyed in reverse order of construction, so a pool these calls
    // build goes after the worker, whose destructor joins the thread first.
    parallelFor(1, [](std::size_t, std::size_t) {});
    static MARWorker worker;
    return worker;
}

// thread_ is the last member declared, so the mutex, queue and flags exist before loop() touches
// them. Keep it last.
MARWorker::MARWorker() : thread_([this] { loop(); }) {}

MARWorker::~MARWorker()
{
    // Destroyed outside the lock, as in the loop: what a job holds may post
    // again when it goes.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the loop cannot miss it between testing its wait condition and
        // going to sleep. From here post() discards what it is given.
        stopping_ = true;
        for (const Job& job : jobs_) job.token.cancel();
        dropped = std::exchange(jobs_, {});
        if (running_) running_->cancel();
    }
    dropped.clear();
    wake_.notify_all();
    // Waits for the running job to return, so a long job has to check its token for exit to be
    // quick.
    thread_.join();
}

void MARWorker::post(CancellationToken token, std::function<void(const CancellationToken&)> job)
{
    {
        std::lock_guard lock(mutex_);
        // During shutdown a job is dropped unrun and nobody is told.
        if (stopping_) return;
        jobs_.push_back({std::move(token), std::move(job)});
    }
    wake_.notify_one();
}

bool MARWorker::idle() const
{
    std::lock_guard lock(mutex_);
    // The loop sets running_ in the same locked stretch that takes the job off the queue, so a job
    // about to run is never missed here.
    return jobs_.empty() && !running_;
}

void MARWorker::loop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const bool cancelled = job.token.isCancelled();  // dropped unrun
        if (!cancelled) running_ = job.token;
        lock.unlock();
        if (!cancelled) {
            // An exception that left the thread function would end the process. A cancelled job is
            // a normal end and is not logged.
            try {
                job.run(job.token);
            } catch (const CancellationError&) {
            } catch (const std::exception& error) {
                qCWarning(marLog) << "A metal-artifact reduction job failed outside its handler:" << error.what();
            }
        }
        job = {};  // the volumes it held go here, not under the lock
        lock.lock();
        // Cleared only after the job and its captures are gone, so once a finished job no longer
        // counts as running, what it held has been released.
        running_.reset();
    }
}

void MARWorker::installGpu(MARGpuServices services)
{
    std::lock_guard lock(engines().mutex);
    engines().gpu = std::move(services);
}

MARGpuServices MARWorker::gpu()
{
    std::lock_guard lock(engines().mutex);
    return engines().gpu;
}

void MARWorker::setEngineOverride(std::shared_ptr<MARSliceEngine> engine)
{
    std::lock_guard lock(engines().mutex);
    engines().override = std::move(engine);
}

// Picks in this order: the override, the CPU engine when the GPU is not asked for, the GPU engine
// already made, and last a newly made one.
std::shared_ptr<MARSliceEngine> MARWorker::engine(bool gpu)
{
    Engines& e = engines();
    std::function<std::shared_ptr<MARSliceEngine>()> make;
    {
        std::lock_guard lock(e.mutex);
        if (e.override) return e.override;
        if (!gpu) return marCpuEngine();
        if (e.gpuEngine) return e.gpuEngine;
        // Copied out, so an install that replaces the services meanwhile does not destroy the
        // function while it runs.
        make = e.gpu.sliceEngine;
    }
    if (!make) {
        // No GL engine in this process (a tool, or a start that has not
        // reached the worker yet): our kernels run.
        static std::once_flag logged;
        std::call_once(logged, [] {
            qCWarning(marLog) << "No GPU reconstruction engine is installed; metal-artifact reduction runs on the CPU";
        });
        return marCpuEngine();
    }
    // Compiled outside the lock (an install on the main thread never waits
    // for it); a failure leaves it unmade, so the next call tries again.
    std::shared_ptr<MARSliceEngine> made = make();
    if (!made) throw MARError(QStringLiteral("The GPU reconstruction engine is unavailable."));
    std::lock_guard lock(e.mutex);
    e.gpuEngine = made;
    return made;
}

MARSlices MARWorker::reconstruct(const SliceSource& slices, std::int64_t voxelCount,
                                 const std::optional<std::vector<std::int64_t>>& metalSlices,
                                 const std::function<void(double)>& progress, Int3 size, Float3 spacing,
                                 const std::function<std::shared_ptr<MARSliceEngine>()>& engine,
                                 const CancellationToken& token)
{
    const std::int64_t w = size.x, h = size.y, d = size.z;
    // The size must account for each sample: 512 x 512 x 200 needs a voxelCount of 52,428,800.
    if (w <= 0 || h <= 0 || d <= 0 || w * h * d != voxelCount) throw MARError(QStringLiteral("Invalid CT dimensions."));
    const std::int64_t count = w * h;
    const Float2 pixel{spacing.x, spacing.y};

    std::vector<std::int64_t> list;
    if (metalSlices) {
        // Ascending and without repeats, {7, 5, 6, 5} becoming {5, 6, 7}, so the adjacency tests
        // below need to look only at entries k - 1 and k + 1.
        list = *metalSlices;
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    } else {
        for (std::int64_t z = 0; z < d; ++z) {
            token.throwIfCancelled();
            if (containsMetal(slices(z))) list.push_back(z);
        }
    }
    MARSlices result;
    if (list.empty()) return result;
    // Indices of a given list are checked as each slice is built. A negative one sorts first and
    // throws at once; one past the end throws only when its turn comes.
    const auto checked = [&](std::int64_t z) {
        if (z < 0 || z >= d) throw MARError(QStringLiteral("Invalid CT metal slice index."));
        return z;
    };

    struct Ahead {
        std::vector<float> samples;
        std::optional<MARBodyMask> mask;
    };
    // A slice without a mask stays out of the result, so the blend leaves it as acquired.
    const auto build = [&](std::int64_t z) {
        Ahead a{slices(checked(z)), std::nullopt};
        a.mask = MARBodyMask::make(a.samples, w, h, pixel);
        return a;
    };

    Ahead next = build(list[0]);
    std::vector<MARBodyMask::ShaftSection> keptShafts;
    std::optional<PendingSlice> pending;
    std::shared_ptr<MARSliceEngine> sliceEngine;
    std::unique_ptr<MARSliceWorkspace> workspace;
    const std::size_t n = list.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t s = list[k];
        token.throwIfCancelled();
        Ahead current = std::move(next);
        next = {};
        const bool hasNext = k + 1 < n;
        // Built before the current slice is corrected, because the current mask may adopt shaft
        // ends from the slice after it as well as the one before.
        if (hasNext) next = build(list[k + 1]);

        std::vector<MARBodyMask::ShaftSection> neighbours;
        // Only directly adjacent slices count. With the list {10, 11, 14}, slice 11 takes shafts
        // from 10 but not from 14.
        if (k > 0 && list[k - 1] == s - 1) neighbours = keptShafts;
        if (hasNext && list[k + 1] == s + 1 && next.mask)
            neighbours.insert(neighbours.end(), next.mask->nativeShafts.begin(), next.mask->nativeShafts.end());

        if (!current.mask) {
            // A slice without a mask breaks the chain: the pending slice is finished with no next
            // neighbour, and the following slice finds no previous shafts or weights.
            keptShafts.clear();
            if (pending) applyNeighbourProtection(*pending, {}, result);
            pending.reset();
        } else {
            MARBodyMask& mask = *current.mask;
            // Copied before the adoption, so the next slice gets these shafts as they were built,
            // whatever the adoption changes.
            keptShafts = mask.nativeShafts;
            mask.adoptShaftEnds(neighbours, w, h, pixel);
            // One workspace serves all slices, since they share width, height and pixel size.
            if (!workspace) {
                sliceEngine = engine();
                workspace = sliceEngine->workspace(w, h, pixel);
            }
            const std::vector<float> solution = workspace->reconstruct(current.samples, mask, token);
            std::vector<float> r = current.samples;
            for (std::int64_t i = 0; i < count; ++i) {
                // Pixels outside the body or above metalHU keep their acquired value. The negated
                // comparison also skips NaN samples.
                if (!mask.body[std::size_t(i)] || !(current.samples[std::size_t(i)] <= mask.metalHU)) continue;
                if (!std::isfinite(solution[std::size_t(i)]))
                    throw MARError(QStringLiteral("The corrected slice contains an invalid HU value."));
                r[std::size_t(i)] = solution[std::size_t(i)];
            }
            // The three passes compare against the acquired samples, which is why the correction
            // is written to a copy.
            mask.limitRimDarkening(current.samples, r, w, h);
            mask.taperNearMetal(current.samples, r, w, h);
            mask.limitShaftEndBrightening(current.samples, r, w, h);
            result.corrected[s] = std::move(r);

            std::vector<float> previous;
            if (pending) {
                const bool adjacent = pending->index == s - 1;
                applyNeighbourProtection(*pending, adjacent ? std::span<const float>(mask.screwDisplayProtection)
                                                            : std::span<const float>(),
                                         result);
                // Moved only after the call above, which still reads these weights.
                if (adjacent) previous = std::move(pending->weights);
            }
            pending = PendingSlice{s, mask.screwDisplayProtection, mask.rodNeighborhood, std::move(previous),
                                   std::move(current.samples)};
        }
        // Slices without a mask count too: with n = 4 the reports are 0.23, 0.46, 0.69 and 0.92.
        if (progress) progress(double(k + 1) * 0.92 / double(n));
    }
    if (pending) applyNeighbourProtection(*pending, {}, result);
    return result;
}

// A lowered pixel holds the share 1 - w of its correction; this rescales it to 1 - l, where l is
// the larger neighbouring weight. With 1000 acquired, 900 corrected, w = 0.5 and l = 0.75, the
// result is 1000 + 0.25 * (-100) / 0.5 = 950. A neighbour span that is not empty must be as long
// as the weights.
void MARWorker::applyNeighbourProtection(const PendingSlice& pending, std::span<const float> next, MARSlices& result)
{
    const std::span<const float> w = pending.weights, a = pending.previousWeights, b = next;
    if (w.empty() || (a.empty() && b.empty())) return;
    const auto found = result.corrected.find(pending.index);
    if (found == result.corrected.end()) return;
    std::vector<float>& c = found->second;
    for (std::size_t i = 0; i < w.size() && i < c.size(); ++i) {
        const float v = pending.acquired[i];
        // Weights of 1 or more are skipped, which also keeps the division below from reaching
        // zero.
        if ((i < pending.rodNeighborhood.size() && pending.rodNeighborhood[i] != 0) || !(w[i] < 1) || !(c[i] < v))
            continue;
        float l = 0;
        if (!a.empty()) l = a[i];
        if (!b.empty()) l = std::max(l, b[i]);
        if (!(w[i] < l)) continue;
        c[i] = l == 1 ? v : v + (1 - l) * (c[i] - v) / (1 - w[i]);
    }
}

MARDisplay MARWorker::assemble(const Volume& volume, const MARSlices& slices, MARStrength strength,
                               const std::function<std::shared_ptr<const MARTexture>(const std::shared_ptr<const Volume>&)>& texture,
                               const CancellationToken& token)
{
    const Int3 size = volume.size();
    const std::int64_t count = size.x * size.y;
    VoxelArray voxels = volume.voxels();
    const float u = blendWeight(strength);
    for (const auto& [s, r] : slices.corrected) {
        token.throwIfCancelled();
        float* slice = voxels.data() + s * count;
        // The weight is 1 here; copying gives the corrected samples exactly, without the rounding
        // of the formula below.
        if (strength == MARStrength::high) {
            std::copy(r.begin(), r.end(), slice);
            continue;
        }
        for (std::int64_t j = 0; j < count; ++j) {
            const float a = slice[j], c = r[std::size_t(j)];
            // At medium, 1000 acquired and 200 corrected give (200 - 1000) * 0.75 + 1000 = 400.
            if (c != a) slice[j] = (c - a) * u + a;
        }
    }
    // The last point to stop before the new volume and its texture are made.
    token.throwIfCancelled();
    MARDisplay display;
    display.volume = volume.withVoxels(std::move(voxels));
    display.strength = strength;
    if (texture) display.texture = texture(display.volume);
    return display;
}

}  // namespace cardenor
