#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "mar/MARWorker.h"
#include "support/BoundedCall.h"

namespace cardenor::test {
namespace {

TEST(MARWorker, MetalIsASliceMaximumAbove2100)
{
    const float nan = std::nanf("");
    const struct {
        std::vector<float> samples;
        bool metal;
    } cases[] = {
        {{}, false},
        {{-1000, 2100}, false},
        {{-1000, 2100.5f, 40}, true},
        {{nan, 40}, false},
        {{nan, 3000, nan}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(MARWorker::containsMetal(c.samples), c.metal) << c.samples.size();
}

}  // namespace
}  // namespace cardenor::test

namespace cardenor::test {
namespace {

TEST(MARWorker, CrossSliceProtectionRaisesWeightsOnlyWhereTheCorrectionLowered)
{
    const struct {
        const char* name;
        std::vector<float> weights, previous, next;
        std::uint8_t rod;
        float corrected, expected;
    } cases[] = {
        {"no own weights", {}, {0.6f}, {}, 0, 0, 0},
        {"no neighbour weights", {0.2f}, {}, {}, 0, 0, 0},
        {"rod neighbourhood", {0.2f}, {0.6f}, {}, 1, 0, 0},
        {"fully protected", {1}, {0.6f}, {}, 0, 0, 0},
        {"raised, not lowered", {0.2f}, {0.6f}, {}, 0, 150, 150},
        {"previous only", {0.2f}, {0.6f}, {}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"next only (a nil-mask neighbour)", {0.2f}, {}, {0.6f}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"the larger of both", {0.2f}, {0.3f}, {0.6f}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"own weight already larger", {0.5f}, {0.3f}, {}, 0, 0, 0},
        {"full neighbour weight", {0.2f}, {1}, {}, 0, 0, 100},
    };
    for (const auto& c : cases) {
        MARWorker::PendingSlice pending{7, c.weights, {c.rod}, c.previous, {100}};
        MARSlices result;
        result.corrected[7] = {c.corrected};
        MARWorker::applyNeighbourProtection(pending, c.next, result);
        EXPECT_FLOAT_EQ(result.corrected[7][0], c.expected) << c.name;
    }
    // A pending slice without an entry is left alone.
    MARSlices empty;
    MARWorker::applyNeighbourProtection({7, {0.2f}, {0}, {0.6f}, {100}}, {}, empty);
    EXPECT_TRUE(empty.corrected.empty());
}

}  // namespace
}  // namespace cardenor::test

namespace cardenor::test {
namespace {

// What a job holds may post another job as it goes: a job dropped unrun
// (its token cancelled) and the jobs still queued when the worker ends are
// destroyed outside the worker's lock. When the worker ends, the job under
// way waits until the job queued behind it has gone.
TEST(MARWorker, JobsDroppedUnrunMayPostAsTheyGo)
{
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the worker ends" : "a cancelled job");
        // Left to the process when the worker waits for itself.
        auto* worker = new MARWorker;
        auto dropped = std::make_shared<std::promise<void>>();
        std::shared_future<void> gone = dropped->get_future().share();
        if (ending) worker->post({}, [gone](const CancellationToken&) { gone.wait(); });
        struct PostsAsItGoes {
            MARWorker* worker;
            std::shared_ptr<std::promise<void>> dropped;
            std::shared_ptr<std::atomic<bool>> ran;
            ~PostsAsItGoes()
            {
                worker->post({}, [ran = ran](const CancellationToken&) { *ran = true; });
                dropped->set_value();
            }
        };
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<PostsAsItGoes>(worker, dropped, ran);
        dropped.reset();
        CancellationToken token;
        if (!ending) token.cancel();
        worker->post(token, [held](const CancellationToken&) {});
        held.reset();
        if (ending) {
            ASSERT_TRUE(returnsWithin([worker] { delete worker; }, 20)) << "the worker waits for itself";
            EXPECT_FALSE(ran->load());  // refused: the worker was ending
        } else {
            EXPECT_TRUE(returnsWithin([ran, worker] {
                while (!*ran || !worker->idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }, 20)) << "the worker waits for itself";
            if (!*ran) continue;
            delete worker;
        }
    }
}

}  // namespace
}  // namespace cardenor::test
