// The engine when the application goes: a start under way is stopped or
// waited for, the process ends with status 0 and nothing said of a shader,
// and jobs that go while the engine's workers are drained or stopped may
// post again without the worker waiting for itself.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"
#include "render/gpu/GpuShaderLibrary.h"
#include "support/BoundedCall.h"
#include "support/CapturedLog.h"
#include "support/ChildTest.h"

namespace cardenor {
namespace {

// A worker whose one job waits until an idle job queued behind it has been
// destroyed, by `drain` or `stop`; what that idle job holds posts a job as it
// goes, as the last texture of a warming-up pass does through the engine.
TEST(GpuWorker, JobsDroppedByDrainOrStopMayPostAsTheyGo)
{
    std::unique_ptr<GpuContext> group;
    try {
        group = std::make_unique<GpuContext>();
    } catch (const GpuPlatformError& error) {
        GTEST_SKIP() << "no GL context: " << error.what();
    }
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "drain");
        // Left to the process when the worker waits for itself.
        auto* worker = new GpuWorker(*group);
        auto dropped = std::make_shared<std::promise<void>>();
        std::shared_future<void> gone = dropped->get_future().share();
        worker->post([gone] { gone.wait(); });
        struct PostsAsItGoes {
            GpuWorker* worker;
            std::shared_ptr<std::promise<void>> dropped;
            std::shared_ptr<std::atomic<bool>> ran;
            ~PostsAsItGoes()
            {
                worker->post([ran = ran] { *ran = true; });
                dropped->set_value();
            }
        };
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<PostsAsItGoes>(worker, dropped, ran);
        dropped.reset();
        worker->postIdle([held] {});
        held.reset();
        const bool returned = test::returnsWithin([worker, stopping] { stopping ? worker->stop() : worker->drain(); }, 20);
        ASSERT_TRUE(returned) << "the worker waits for itself";
        // Drained, the job posted as the idle one went has run; stopped, it
        // was refused.
        EXPECT_EQ(ran->load(), !stopping);
        delete worker;
    }
}

// The idle job under way queues another once drain has begun, as the
// warming up queues its next pass: when drain returns, that one has run or
// gone, and nothing of either is left to run later. Repeated, since the
// worker often takes the new job before drain looks again.
TEST(GpuWorker, DrainLeavesNoIdleJobTheIdleJobUnderWayQueued)
{
    std::unique_ptr<GpuContext> group;
    try {
        group = std::make_unique<GpuContext>();
    } catch (const GpuPlatformError& error) {
        GTEST_SKIP() << "no GL context: " << error.what();
    }
    GpuWorker worker(*group);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        // Held by each job while it is queued or runs.
        const auto held = std::make_shared<int>(0);
        std::promise<void> draining;
        std::shared_future<void> begun = draining.get_future().share();
        std::promise<void> started;
        // Goes when drain drops it, and says that drain has begun.
        struct Signal {
            explicit Signal(std::promise<void>& promise) : promise(promise) {}
            ~Signal() { promise.set_value(); }
            std::promise<void>& promise;
        };
        worker.postIdle([&worker, held, begun, &started] {
            started.set_value();
            begun.wait();
            worker.postIdle([held] {});
        });
        started.get_future().wait();
        worker.postIdle([signal = std::make_shared<Signal>(draining)] {});
        const bool returned = test::returnsWithin([&worker] { worker.drain(); }, 20);
        ASSERT_TRUE(returned) << "drain did not return";
        ASSERT_EQ(held.use_count(), 1) << "an idle job queued while drain waited is left to run";
    }
}

// A start whose stop flag is set ends without an engine and says nothing:
// the application going is no failure of the GPU or its shaders.
TEST(GpuEngine, AStoppedStartEndsWithoutAWord)
{
    const test::CapturedLog log;
    std::atomic<bool> stop{true};
    GpuEngine::Setup setup;
    setup.stop = &stop;
    EXPECT_THROW(GpuEngine::make(setup), GpuStartStopped);
    EXPECT_TRUE(log.warnings(QStringLiteral("cardenor.render.gpu")).empty());
}

// The flag is read between compiles: a library compiles until it is set,
// and from then on ends each compile or link asked for with the stop.
TEST(GpuShaderLibrary, AStopFlagEndsTheNextCompile)
{
    std::shared_ptr<const GpuContext> context;
    try {
        context = std::make_shared<const GpuContext>();
    } catch (const GpuPlatformError& error) {
        GTEST_SKIP() << "no GL context: " << error.what();
    }
    const GpuContext::Current current(*context);
    std::atomic<bool> stop{false};
    const GpuShaderLibrary library(context, "#ifdef ENTRY_entry\nlayout(local_size_x = 1) in;\n#endif\nvoid entry() { }\n",
                                   &stop);
    EXPECT_TRUE(library.computeProgram("entry"));
    stop = true;
    EXPECT_THROW(library.computeProgram("entry"), GpuStartStopped);
}

// The small program of the next test: starts the engine early, runs its
// event loop for CARDENOR_QUIT_AFTER_MS, counted from the start's end when
// CARDENOR_QUIT_AFTER_START is set, and returns from main, through the
// application's end and the process's exit handlers.
TEST(EarlyStartQuitChild, ReturnsFromMain)
{
    if (qEnvironmentVariableIsEmpty("CARDENOR_QUIT_AFTER_MS")) GTEST_SKIP() << "run by EarlyStartQuit.*";
    GpuEngine::startEarly();
    if (!qEnvironmentVariableIsEmpty("CARDENOR_QUIT_AFTER_START")) {
        QObject receiver;
        bool ended = false;
        GpuEngine::whenStarted(&receiver, [&ended] { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 120000));
    }
    QTest::qWait(qEnvironmentVariableIntValue("CARDENOR_QUIT_AFTER_MS"));
    std::printf("quit %s\n", GpuEngine::sharedIfStarted() ? "after the start" : "during the start");
}

// Quit at moments from the first instant to past the warming up (counted
// from the start's end, so that they fall in it on a slow machine and a
// fast one), with an empty shader cache so that the driver compiles all
// the while: each ends with status 0, soon, and without a word of a shader
// or of the engine. Several moments fall among the start's compiles, where
// a quit that does not wait for them ends in the driver's torn-down
// compiler only some of the time.
TEST(EarlyStartQuit, EndsWithStatusZeroWhateverTheMoment)
{
    const struct {
        int ms;
        bool afterTheStart;
    } moments[] = {{0, false},   {100, false}, {200, false}, {400, false}, {700, false}, {1000, false},
                   {1500, false}, {0, true},    {500, true},  {1000, true}, {1500, true}, {2500, true}};
    bool duringTheStart = false;
    for (const auto& moment : moments) {
        SCOPED_TRACE(std::to_string(moment.ms) + (moment.afterTheStart ? " ms after the start" : " ms"));
        QTemporaryDir cache;
        ASSERT_TRUE(cache.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CARDENOR_QUIT_AFTER_MS"), QString::number(moment.ms));
        if (moment.afterTheStart) environment.insert(QStringLiteral("CARDENOR_QUIT_AFTER_START"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MESA_SHADER_CACHE_DIR"), cache.path());
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        // Seconds past the moment at most, however loaded the machine.
        const test::ChildRun child =
            test::runChildTest(QStringLiteral("EarlyStartQuitChild.*"), environment, moment.ms + 60000);
        const QByteArray& output = child.output;
        ASSERT_TRUE(child.ended) << "the program did not end:\n" << output.toStdString();
        EXPECT_EQ(child.status, QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.code, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        for (const char* word : {"did not compile", "did not link", "GPU engine", "A GPU job failed"})
            EXPECT_FALSE(output.contains(word)) << output.toStdString();
        duringTheStart = duringTheStart || output.contains("quit during the start");
    }
    // The moments reach into the start itself, not only past it.
    EXPECT_TRUE(duringTheStart);
}

}  // namespace
}  // namespace cardenor
