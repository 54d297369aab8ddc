/*
 * Drives metal reduction of CT volumes from the switch to the finished display, with a fake slice
 * engine and a texture maker in place of the slow steps. A call to update starts or changes the
 * work; the worker corrects slice by slice, then blends the result with the acquired voxels, and
 * the tests wait in processUntil, which keeps the event loop running. The engine override, the GPU
 * hooks, the texture flags and the display cache are shared by the whole process, so the fixture
 * resets them around each test. Holding the engine or the texture pins the worker in a known
 * phase, so that a change can be made in the middle of it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "mar/MARTesting.h"
#include "mar/MetalReduction.h"
#include "platform/ValueCoding.h"
#include "preferences/SoftwareRenderer.h"
#include "support/SettingsStore.h"

namespace cardenor::test {
namespace {

// A texture maker that can hold the blend on the worker.
struct HeldTexture {
    // Static because the maker is installed as a plain function with no object behind it, and
    // atomic because the test thread writes it while the worker reads it.
    static inline std::atomic<bool> hold{false};
    static inline std::atomic<int> made{0};
    static std::shared_ptr<const MARTexture> make(const std::shared_ptr<const Volume>&)
    {
        // The wait gives up after 10000 ms, so a test that never clears hold slows the run down
        // instead of hanging it.
        QElapsedTimer timer;
        timer.start();
        while (hold && timer.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++made;
        // An empty texture is enough: the tests only compare the pointer with null.
        return std::make_shared<MARTexture>();
    }
};

class MetalReductionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Work left over is drained before the cache is cleared; in the other order a late job
        // could still put its display into the emptied cache.
        settle();
        MetalReduction::clearCache();
        MARWorker::setEngineOverride(engine);
        // The first hook, the maker of a GPU engine, stays null here; only the texture maker is
        // supplied, and the slices go to the override.
        MARWorker::installGpu({nullptr, &HeldTexture::make});
    }
    void TearDown() override
    {
        // Both holds are released before settle, which would otherwise wait on a worker that is
        // itself waiting. The override and the hooks go last, once no job can still be using them.
        engine->hold = false;
        HeldTexture::hold = false;
        settle();
        MARWorker::setEngineOverride(nullptr);
        MARWorker::installGpu({});
    }

    static bool shown(const MetalReduction& state) { return state.display() != nullptr; }

    // Shared with the worker through the override. GoogleTest builds a new fixture for each test,
    // so the call counter starts afresh every time.
    std::shared_ptr<FakeSliceEngine> engine = std::make_shared<FakeSliceEngine>();
};

TEST_F(MetalReductionTest, MediumRisesTo092Then095ThenShowsTheBlend)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    std::vector<std::optional<double>> progress;
    // The signal may come without a new progress value, so only a value that differs from the last
    // one is recorded: 0, 0, 0.92 is kept as 0, 0.92.
    QObject::connect(&state, &MetalReduction::changed, [&] {
        if (progress.empty() || progress.back() != state.progress()) progress.push_back(state.progress());
    });
    QSignalSpy selection(&state, &MetalReduction::selectionChanged);
    state.update(true, MARStrength::medium, ct, SettingsSource());
    // Checked before the event loop runs again: update itself sets the progress and announces the
    // selection, without waiting for the worker.
    EXPECT_EQ(state.progress(), 0.0);
    EXPECT_EQ(selection.count(), 1);
    ASSERT_TRUE(processUntil([&] { return shown(state); }));

    while (!progress.empty() && !progress.front()) progress.erase(progress.begin());  // before the start
    // The shortest run accepted is 0, 0.92, 0.95, nullopt. The size must be asserted first, since
    // the lines below index back from the end.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), std::nullopt);
    EXPECT_EQ(progress[progress.size() - 2], 0.95);
    // An empty entry becomes 0 and fails the comparison, where reading it directly would be
    // undefined. The tolerance allows for rounding on the way to 0.92.
    EXPECT_NEAR(progress[progress.size() - 3].value_or(0), 0.92, 1e-12);
    // The loop stops before the last entry, which is nullopt and must not be dereferenced.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GT(*progress[i], *progress[i - 1]);
    // One call for each corrected slice.
    EXPECT_EQ(engine->calls, 3);
    EXPECT_TRUE(state.message().isEmpty());

    // Changed voxels move 75 % of the way, bit for bit; the others are the acquired ones.
    const MARDisplay& display = *state.display();
    EXPECT_EQ(display.strength, MARStrength::medium);
    EXPECT_NE(display.volume->id(), ct->id());
    EXPECT_NE(display.texture, nullptr);
    ASSERT_NE(state.reconstruction(), nullptr);
    EXPECT_EQ(state.reconstruction()->corrected.size(), 3u);
    const std::int64_t count = 128 * 128;
    std::int64_t changed = 0;
    for (std::int64_t z = 0; z < 6; ++z) {
        // A slice without an entry was not corrected, so its expected voxels are the acquired
        // ones.
        const auto entry = state.reconstruction()->corrected.find(z);
        for (std::int64_t i = 0; i < count; ++i) {
            const float a = ct->voxels()[std::size_t(z * count + i)], shownValue = display.volume->voxels()[std::size_t(z * count + i)];
            const float c = entry == state.reconstruction()->corrected.end() ? a : entry->second[std::size_t(i)];
            // With a = 100 and c = 20 this gives (20 - 100) * 0.75 + 100 = 40. The order of the
            // operations matters, because another arrangement of the same formula can round
            // differently and the bytes are compared below.
            const float expected = c != a ? (c - a) * 0.75f + a : a;
            changed += c != a;
            ASSERT_EQ(std::memcmp(&shownValue, &expected, 4), 0) << z << " " << i;
        }
    }
    // Without this the loop above would also pass if the engine had corrected nothing.
    EXPECT_GT(changed, 1000);
}

TEST_F(MetalReductionTest, HighLowHighReconstructsOnceAndShowsTheCachedDisplay)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    state.update(true, MARStrength::high, ct, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return shown(state); }));
    // Keeps the pointer, so the later comparisons ask for the very same display and not just an
    // equal one.
    const auto high = state.display();
    state.update(true, MARStrength::low, ct, SettingsSource());
    EXPECT_EQ(state.progress(), 0.95);  // blends again from the kept slices
    ASSERT_TRUE(processUntil([&] { return shown(state) && state.display()->strength == MARStrength::low; }));
    state.update(true, MARStrength::high, ct, SettingsSource());
    // No event loop runs between update and this check, so the display has to come straight from
    // the cache.
    EXPECT_EQ(state.display(), high);
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_EQ(engine->calls, 3);
    EXPECT_TRUE(MetalReduction::cacheContains(ct->id() + rawValue(MARStrength::low)));
    // One key for high and one for low; going back to high added none.
    EXPECT_EQ(state.cacheKeys().size(), 2);

    // Off and on again: at once, from the cache.
    state.update(false, MARStrength::high, ct, SettingsSource());
    EXPECT_EQ(state.display(), nullptr);
    state.update(true, MARStrength::high, ct, SettingsSource());
    EXPECT_EQ(state.display(), high);
}

TEST_F(MetalReductionTest, StrengthChangeWhileReconstructingRestartsNothing)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    engine->hold = true;
    state.update(true, MARStrength::low, ct, SettingsSource());
    // Once entered is above zero the worker is inside the engine, so the change below surely falls
    // in the middle of the reconstruction.
    ASSERT_TRUE(processUntil([&] { return engine->entered > 0; }));
    const int generation = state.generation();
    state.update(true, MARStrength::high, ct, SettingsSource());
    // The same generation means the running job was kept. The strength matters only to the blend,
    // so the new one just has to be known by the time the slices are done.
    EXPECT_EQ(state.generation(), generation);
    EXPECT_EQ(state.strength(), MARStrength::high);
    engine->hold = false;
    ASSERT_TRUE(processUntil([&] { return shown(state); }));
    EXPECT_EQ(state.display()->strength, MARStrength::high);
    EXPECT_EQ(engine->calls, 3);
}

TEST_F(MetalReductionTest, StrengthChangeWhileBlendingDropsTheFirstBlend)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    std::vector<MARStrength> shownStrengths;
    QObject::connect(&state, &MetalReduction::displayChanged, [&] {
        if (state.display()) shownStrengths.push_back(state.display()->strength);
    });
    // Set before update, so that the first blend cannot finish before the strength changes.
    HeldTexture::hold = true;
    HeldTexture::made = 0;
    state.update(true, MARStrength::low, ct, SettingsSource());
    // 0.95 is reached when the slices are done and the blend is waiting for its texture.
    ASSERT_TRUE(processUntil([&] { return state.progress() == 0.95; }));
    state.update(true, MARStrength::medium, ct, SettingsSource());
    EXPECT_EQ(state.progress(), 0.95);
    HeldTexture::hold = false;
    ASSERT_TRUE(processUntil([&] { return shown(state); }));
    // Gives the dropped low blend time to arrive, so that it would be recorded if it were still
    // delivered.
    settle();
    EXPECT_EQ(shownStrengths, std::vector<MARStrength>{MARStrength::medium});
    EXPECT_EQ(engine->calls, 3);
}

TEST_F(MetalReductionTest, OffWhileReconstructingEndsAtOnceAndShowsNothingLater)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    engine->hold = true;
    state.update(true, MARStrength::high, ct, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return engine->entered > 0; }));

    // The main loop runs while the worker is busy.
    bool fired = false;
    QTimer::singleShot(1, [&] { fired = true; });
    ASSERT_TRUE(processUntil([&] { return fired; }));

    QSignalSpy changed(&state, &MetalReduction::changed);
    state.update(false, MARStrength::high, ct, SettingsSource());
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_EQ(state.display(), nullptr);
    // Released only after the checks above, which shows that switching off does not wait for the
    // worker.
    engine->hold = false;
    settle();
    EXPECT_EQ(state.display(), nullptr);
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_FALSE(state.enabled());
    EXPECT_LT(engine->calls, 3);  // the cancelled job stopped at its next check
}

TEST_F(MetalReductionTest, MetalSliceListsWithoutWorkOrOutsideTheVolume)
{
    // An empty list of metal slices is settled within update: there is a message at once and no
    // engine call, yet the switch stays on.
    const auto none = metalCT(std::vector<std::int64_t>{});
    MetalReduction& empty = none->metalReduction();
    empty.update(true, MARStrength::medium, none, SettingsSource());
    EXPECT_EQ(empty.message(), MetalReduction::noMetalText());
    EXPECT_EQ(empty.progress(), std::nullopt);
    EXPECT_TRUE(empty.enabled());
    settle();
    EXPECT_EQ(engine->calls, 0);

    // Out of order, with 2 given twice and 9 past the last slice. Unlike the empty list, this ends
    // in an error that switches the reduction off.
    const auto bad = metalCT(std::vector<std::int64_t>{4, 2, 2, 9});
    MetalReduction& state = bad->metalReduction();
    QSignalSpy selection(&state, &MetalReduction::selectionChanged);
    state.update(true, MARStrength::medium, bad, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return !state.message().isEmpty(); }));
    EXPECT_EQ(state.message(), QStringLiteral("Invalid CT metal slice index."));
    EXPECT_FALSE(state.enabled());
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_EQ(selection.count(), 1);
}

TEST_F(MetalReductionTest, EngineErrorSwitchesOffWithItsText)
{
    const auto ct = metalCT();
    MetalReduction& state = ct->metalReduction();
    engine->failing = true;
    QSignalSpy selection(&state, &MetalReduction::selectionChanged);
    state.update(true, MARStrength::high, ct, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return !state.message().isEmpty(); }));
    EXPECT_EQ(state.message(), QStringLiteral("CT reconstruction failed."));
    EXPECT_FALSE(state.enabled());
    EXPECT_EQ(state.display(), nullptr);
    EXPECT_EQ(state.progress(), std::nullopt);
    // Switching on gives one signal by itself, as the first test shows, so the switch-off after a
    // failure is expected to add none.
    EXPECT_EQ(selection.count(), 1);

    // A later start clears the message.
    engine->failing = false;
    state.update(true, MARStrength::high, ct, SettingsSource());
    EXPECT_TRUE(state.message().isEmpty());
    ASSERT_TRUE(processUntil([&] { return shown(state); }));
}

TEST_F(MetalReductionTest, OtherVolumesAndRepeatsChangeNothing)
{
    for (const auto& volume : {metalCT({}, QStringLiteral("MR"), QStringLiteral("")),
                               metalCT({}, QStringLiteral("CT"), QStringLiteral("mu"))}) {
        MetalReduction& state = volume->metalReduction();
        QSignalSpy changed(&state, &MetalReduction::changed);
        QSignalSpy selection(&state, &MetalReduction::selectionChanged);
        state.update(true, MARStrength::high, volume, SettingsSource());
        EXPECT_FALSE(state.enabled());
        // Counts cannot be negative, so a sum of zero means that neither signal was sent.
        EXPECT_EQ(changed.count() + selection.count(), 0);
    }
    const auto ct = metalCT(std::vector<std::int64_t>{});
    MetalReduction& state = ct->metalReduction();
    QSignalSpy selection(&state, &MetalReduction::selectionChanged);
    state.update(false, MARStrength::medium, ct, SettingsSource());
    EXPECT_EQ(selection.count(), 0);
    settle();
    EXPECT_EQ(engine->calls, 0);
}

TEST_F(MetalReductionTest, ReleaseRemovesItsCacheKeys)
{
    auto ct = metalCT();
    ct->metalReduction().update(true, MARStrength::high, ct, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return shown(ct->metalReduction()); }));
    // Built while the volume is alive, because its id is needed after the volume has gone.
    const QString key = ct->id() + rawValue(MARStrength::high);
    EXPECT_TRUE(MetalReduction::cacheContains(key));
    // Drops the last reference held here. The keys can only go at this point if neither the cached
    // display nor the worker keeps the acquired volume alive.
    ct.reset();
    EXPECT_FALSE(MetalReduction::cacheContains(key));
}

TEST_F(MetalReductionTest, DroppedVolumeEndsItsJobAndTheNextVolumeRuns)
{
    auto first = metalCT();
    const auto second = metalCT();
    engine->hold = true;
    first->metalReduction().update(true, MARStrength::high, first, SettingsSource());
    ASSERT_TRUE(processUntil([&] { return engine->entered > 0; }));
    // Queued behind the first job, which is still held inside the engine.
    second->metalReduction().update(true, MARStrength::high, second, SettingsSource());
    first.reset();  // closing the study
    engine->hold = false;
    ASSERT_TRUE(processUntil([&] { return shown(second->metalReduction()); }));
    // The call of the first volume that was already held, then the three slices of the second; the
    // other two slices of the first never start.
    EXPECT_EQ(engine->calls, 1 + 3);
}

// The engine is the one that draws the projections, read through the
// settings handed down: on a software rasteriser our kernels run unless
// the reader picked the GPU.
TEST_F(MetalReductionTest, ReconstructsOnTheEngineThatDrawsTheProjections)
{
    std::atomic<int> gpuMade{0};
    // The override has to go, so that the choice between our kernels and the GPU engine is really
    // made.
    MARWorker::setEngineOverride(nullptr);
    MARWorker::installGpu({[&] {
                               ++gpuMade;
                               return std::shared_ptr<MARSliceEngine>(engine);
                           },
                           &HeldTexture::make});
    SettingsStore store;
    // llvmpipe is Mesa's software rasteriser, so this name makes the renderer count as software.
    store.preferences.noteRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    // The setting still says GPU, so it is the renderer's name, not a changed default, that leads
    // to our kernels below.
    ASSERT_EQ(store.preferences.configuration().computeEngine, ComputeEngine::gpu);

    const auto software = metalCT();
    software->metalReduction().update(true, MARStrength::high, software, store.source());
    ASSERT_TRUE(processUntil([&] { return shown(software->metalReduction()); }));
    EXPECT_EQ(gpuMade, 0);
    EXPECT_EQ(engine->calls, 0);

    // Picks the value the configuration already holds: what counts is that the reader picked it,
    // not that the value changed.
    ASSERT_FALSE(store.preferences.pickComputeEngine(ComputeEngine::gpu));
    // A new volume, because the first one already has its display at this strength and would not
    // be reconstructed again.
    const auto picked = metalCT();
    picked->metalReduction().update(true, MARStrength::high, picked, store.source());
    ASSERT_TRUE(processUntil([&] { return shown(picked->metalReduction()); }));
    EXPECT_EQ(gpuMade, 1);
    EXPECT_EQ(engine->calls, 3);
}

}  // namespace
}  // namespace cardenor::test
