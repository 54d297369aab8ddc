#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "MARPhantom.h"
#include "mar/MARError.h"
#include "mar/MARSliceEngine.h"
#include "mar/MARWorker.h"
#include "volume/Volume.h"

// Small CTs with metal and a slice engine that tests steer; the bench
// shares the hip volume.
namespace cardenor::test {

// 128 × 128 × 6 in HU at (1, 1, 2.5) mm: a water body with a bone block,
// a 3 × 40 mm steel shaft at 30° in slices 2 and 3, a compact core at the
// shaft's end in slice 4, no metal in 0, 1 and 5.
inline std::shared_ptr<Volume> metalCT(std::optional<std::vector<std::int64_t>> metalSlices = std::vector<std::int64_t>{2, 3, 4},
                                       const QString& modality = QStringLiteral("CT"),
                                       const QString& unit = QStringLiteral("HU"))
{
    const std::int64_t n = 128, depth = 6;
    Volume::Parameters p;
    p.name = QStringLiteral("metal CT");
    p.modality = modality;
    p.unit = unit;
    p.study = QStringLiteral("1.2.840.7");
    p.frame = QStringLiteral("1.2.840.7.1");
    p.sourceStack = QStringLiteral("1.2.840.7.2/CT/1");
    p.size = {n, n, depth};
    p.spacing = {1, 1, 2.5f};
    p.metalSliceIndices = std::move(metalSlices);
    p.voxels.assign(std::size_t(n * n * depth), -1000.0f);
    const double angle = 30 * M_PI / 180, c = std::cos(angle), s = std::sin(angle);
    for (std::int64_t z = 0; z < depth; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const double dx = x - 63.5, dy = y - 63.5;
                float v = -1000;
                if (dx * dx / (55.0 * 55) + dy * dy / (45.0 * 45) <= 1) v = 40;
                if (std::fabs(dx) < 30 && std::fabs(dy) < 20) v = 700;
                const double u = dx * c + dy * s, w = -dx * s + dy * c;
                if ((z == 2 || z == 3) && std::fabs(u) <= 20 && std::fabs(w) <= 1.5) v = 6000;
                const double ex = dx - 20 * c, ey = dy - 20 * s;
                if (z == 4 && ex * ex + ey * ey <= 2.5 * 2.5) v = 6000;
                p.voxels[std::size_t((z * n + y) * n + x)] = v;
            }
    return Volume::make(std::move(p));
}

// Counts its slices, blocks while held (until released or cancelled) and
// throws on request. Its solution is the acquired slice 100 HU darker.
class FakeSliceEngine final : public MARSliceEngine {
public:
    std::atomic<int> calls{0};
    std::atomic<int> entered{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> failing{false};

    std::unique_ptr<MARSliceWorkspace> workspace(std::int64_t width, std::int64_t height, Float2 spacing) override
    {
        MARSliceGeometry::make(width, height, spacing);
        return std::make_unique<Workspace>(*this);
    }

private:
    struct Workspace final : MARSliceWorkspace {
        explicit Workspace(FakeSliceEngine& engine) : engine(engine) {}
        std::vector<float> reconstruct(std::span<const float> samples, const MARBodyMask&,
                                       const CancellationToken& token) override
        {
            ++engine.calls;
            ++engine.entered;
            if (engine.failing) throw MARError(QStringLiteral("CT reconstruction failed."));
            while (engine.hold && !token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            token.throwIfCancelled();
            std::vector<float> solution(samples.begin(), samples.end());
            for (float& v : solution) v -= 100;
            return solution;
        }
        FakeSliceEngine& engine;
    };
};

// A CT volume of hip slices: the streaked phantom at the `metal` slices,
// its twin without metal (capped at 1000 HU) elsewhere.
inline std::shared_ptr<Volume> hipVolume(const phantom::MARPhantomSlice& p, std::int64_t depth,
                                         const std::vector<std::int64_t>& metal)
{
    std::vector<float> plain = p.clean;
    for (float& v : plain) v = std::min(v, 1000.0f);
    Volume::Parameters parameters;
    parameters.name = QStringLiteral("hips");
    parameters.modality = QStringLiteral("CT");
    parameters.unit = QStringLiteral("HU");
    parameters.size = {p.width, p.height, depth};
    parameters.spacing = {p.spacing, p.spacing, 2};
    for (std::int64_t z = 0; z < depth; ++z) {
        const bool hasMetal = std::find(metal.begin(), metal.end(), z) != metal.end();
        const std::vector<float>& slice = hasMetal ? p.streaked : plain;
        parameters.voxels.insert(parameters.voxels.end(), slice.begin(), slice.end());
    }
    parameters.metalSliceIndices = metal;
    return Volume::make(std::move(parameters));
}

// The text of the MARError that `work` throws, empty when it throws none.
inline QString marFailure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const MARError& error) {
        return error.text();
    }
    return {};
}

// Runs the main event loop until `done` holds (at most 20 s).
[[nodiscard]] inline bool processUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Lets the worker finish what it has and delivers what it posted.
inline void settle()
{
    EXPECT_TRUE(processUntil([] { return MARWorker::shared().idle(); })) << "the worker finishes what it has";
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace cardenor::test
