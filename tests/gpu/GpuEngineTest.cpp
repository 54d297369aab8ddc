#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


#include <cstdlib>

#include "GpuTesting.h"
#include "core/Failure.h"
#include "platform/Resources.h"
#include "render/EngineFailure.h"
#include "render/gpu/GpuError.h"
#include "render/gpu/GpuFrameTarget.h"
#include "scene/Palette.h"
#include "support/CapturedLog.h"
#include "support/LargeBlocks.h"

namespace cardenor {
namespace {

QString shaderText()
{
    QFile file(QStringLiteral(CARDENOR_SOURCE_DIR "/resources/VolumeShader.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// A shader file in a private folder: the real text with `from` replaced by `to`.
QString writeShader(const QTemporaryDir& folder, const QString& from, const QString& to)
{
    QString text = shaderText();
    text.replace(from, to);
    const QString path = folder.path() + QStringLiteral("/VolumeShader.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

// The message of the start-up of an engine with this setup.
std::string startUpFailure(const GpuEngine::Setup& setup)
{
    try {
        GpuEngine::make(setup);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "started";
}

TEST(GpuEngine, StartsWithItsProgramsAndFallbacks)
{
    GpuEngine& engine = GpuEngine::shared();
    EXPECT_EQ(&engine, &GpuEngine::shared());
    ASSERT_TRUE(engine.placeholder());
    EXPECT_EQ(engine.placeholder()->size(), (Int3{1, 1, 1}));
    ASSERT_TRUE(engine.blankTransfer());
    EXPECT_EQ(engine.blankTransfer()->size().x, 1);
    ASSERT_TRUE(engine.noDepths());
    EXPECT_EQ(engine.noDepths()->length(), 4);
    ASSERT_TRUE(engine.palettes());
    EXPECT_EQ(engine.palettes()->length(), 28672);
    for (const char* entry : {"vertexMain", "fragmentMain", "projectMIP", "displayMIP", "seedCortex",
                              "connectCavities", "enclosedMarrow", "uptakeDistance"})
        EXPECT_TRUE(engine.library().hasEntry(entry)) << entry;
}

TEST(GpuEngine, StartUpFailuresSayWhatIsMissing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The panes show the sentence; the log keeps it for whoever looks later.
        const test::CapturedLog log;
        EXPECT_EQ(startUpFailure({.withoutDevice = true}), "GPU device or shader resource unavailable");
        const std::vector<QString> warnings = log.warnings(QStringLiteral("cardenor.render.gpu"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("GPU device or shader resource unavailable")));
    }
    EXPECT_EQ(startUpFailure({.shaderPath = folder.path() + QStringLiteral("/none.txt")}),
              "GPU device or shader resource unavailable");
    QByteArray shortTables = *paletteTableData();
    shortTables.chop(1);
    EXPECT_EQ(startUpFailure({.paletteData = shortTables}), "Unable to load nuclear medicine color tables");

    EXPECT_EQ(startUpFailure({.shaderPath = writeShader(folder, QStringLiteral("void projectMIP()"),
                                                        QStringLiteral("void projectMaximum()"))}),
              "MIP shader unavailable");
    // A missing render entry or a syntax error is the platform's own error.
    const std::string noDisplay = startUpFailure(
        {.shaderPath = writeShader(folder, QStringLiteral("void displayMIP()"), QStringLiteral("void showMIP()"))});
    EXPECT_NE(noDisplay.find("displayMIP"), std::string::npos) << noDisplay;
    try {
        GpuEngine::make({.shaderPath = writeShader(folder, QStringLiteral("float clamp01(float x)"),
                                                   QStringLiteral("float clamp01(float x) error"))});
        ADD_FAILURE() << "a syntax error compiled";
    } catch (const GpuPlatformError& error) {
        EXPECT_NE(std::string(error.what()).find("did not compile"), std::string::npos) << error.what();
    }
}

// The shared engine remembers its failed start-up: every access gets the
// very same error, the reader's sentence, without a second attempt. Runs in
// a process of its own.
TEST(GpuEngineDeathTest, SharedEngineRemembersItsFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir folder;
            writeShader(folder, QStringLiteral("void projectMIP()"), QStringLiteral("void projectMaximum()"));
            qputenv(Resources::overrideVariable, folder.path().toLocal8Bit());
            const std::exception* first = nullptr;
            try {
                GpuEngine::shared();
            } catch (const Failure& error) {
                if (error.message() != gpuDidNotStartSentence.toStdString()) std::exit(1);
                first = &error;
            }
            // A repaired resource is not looked at again.
            qunsetenv(Resources::overrideVariable);
            try {
                GpuEngine::shared();
            } catch (const Failure& error) {
                std::exit(&error == first && error.message() == gpuDidNotStartSentence.toStdString() ? 0 : 2);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GpuEngine, VolumeTexturesAndDepthTablesAreUploadedOncePerVolume)
{
    GpuEngine& engine = GpuEngine::shared();
    EXPECT_EQ(engine.texture(nullptr), engine.placeholder());
    EXPECT_EQ(engine.depthTable(nullptr), engine.noDepths());
    const std::size_t before = engine.cachedTextureCount();
    {
        std::shared_ptr<const Volume> volume = test::spherePhantom(8, 2);
        const GpuTexturePtr first = engine.texture(volume);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), (Int3{8, 8, 8}));
        EXPECT_EQ(engine.texture(volume), first);
        EXPECT_EQ(engine.cachedTextureCount(), before + 1);
        // An even stack has no table of its own.
        EXPECT_EQ(engine.depthTable(volume), engine.noDepths());
    }
    EXPECT_EQ(engine.cachedTextureCount(), before);

    Volume::Parameters p;
    p.size = {2, 2, 3};
    p.spacing = {1, 1, 1};
    p.voxels.assign(12, 0.0f);
    p.depths = {0, 1, 3};
    std::shared_ptr<const Volume> uneven = Volume::make(std::move(p));
    const GpuBufferPtr table = engine.depthTable(uneven);
    ASSERT_TRUE(table);
    EXPECT_NE(table, engine.noDepths());
    EXPECT_EQ(table->length(), 12);
    EXPECT_EQ(engine.depthTable(uneven), table);
}

// The textures of the shared engine that an earlier test left are let go
// of, and every deletion has its queued work done: from here on only what a
// test makes changes the live count.
void settleSharedEngine()
{
    GpuEngine& engine = GpuEngine::shared();
    engine.purgeCaches();
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        if (GpuWorker* worker = engine.frameWorker()) worker->drain();
    }
}

// A volume that goes after its panes, held last by other work or by its
// own upload under way as the study closed: its texture goes soon after,
// though nothing asks the engine for a texture again. Each case has an
// engine of its own, so that no purge another case scheduled covers it.
TEST(GpuEngine, ATextureGoesSoonAfterItsVolumeThoughNothingAsksAgain)
{
    for (const bool uploaded : {false, true}) {
        SCOPED_TRACE(uploaded ? "made on the uploader thread" : "made at once");
        settleSharedEngine();
        const std::unique_ptr<GpuEngine> engine = GpuEngine::make({});
        const std::int64_t before = GpuTexture::liveCount();
        QObject receiver;
        bool arrived = !uploaded;
        {
            std::shared_ptr<const Volume> volume = test::spherePhantom(32, 8);
            if (uploaded) {
                bool pending = false;
                EXPECT_FALSE(engine->textureSoon(volume, pending, &receiver, [&] { arrived = true; }));
                if (!pending) GTEST_SKIP() << "no uploader thread: textures are made at once";
            } else {
                ASSERT_TRUE(engine->texture(volume));
                // The purge its making scheduled runs while the volume
                // lives: the texture stays, and is looked for again.
                ASSERT_TRUE(QTest::qWaitFor([&] { return engine->purgesRun() > 0; }, 10000));
                EXPECT_GT(GpuTexture::liveCount(), before);
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return GpuTexture::liveCount() == before; }, 10000))
            << GpuTexture::liveCount() - before << " textures more than before";
    }
}

TEST(GpuEngine, VolumeBeyondTheDeviceIsRefusedEachTime)
{
    GpuEngine& engine = GpuEngine::shared();
    std::shared_ptr<const Volume> wide = test::uniformVolume("CT", {4097, 1, 1}, 1, 0);
    const std::size_t before = engine.cachedTextureCount();
    EXPECT_FALSE(engine.texture(wide));
    EXPECT_FALSE(engine.anatomyTexture(wide, nullptr));
    EXPECT_EQ(engine.cachedTextureCount(), before);
}

TEST(GpuEngine, TransferTextureFollowsTheLastCurve)
{
    GpuEngine& engine = GpuEngine::shared();
    EXPECT_FALSE(engine.transferTexture(std::nullopt));
    const auto curve = HUColorCurve::make({{"a", "A", {{-100, {1, 0, 0, 0}}, {300, {1, 1, 1, 1}}}, false}},
                                          std::nullopt, std::nullopt);
    ASSERT_TRUE(curve);
    const GpuTexturePtr first = engine.transferTexture(*curve);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size().x, 4096);
    EXPECT_EQ(engine.transferTexture(*curve), first);
    EXPECT_FALSE(engine.transferTexture(std::nullopt));
    EXPECT_EQ(engine.transferTexture(*curve), first);  // no curve leaves the cache alone
    const auto recoloured = HUColorCurve::make({{"a", "A", {{-100, {0, 1, 0, 0}}, {300, {1, 1, 1, 1}}}, false}},
                                               std::nullopt, std::nullopt);
    const GpuTexturePtr second = engine.transferTexture(*recoloured);
    EXPECT_NE(second, first);
    EXPECT_EQ(engine.transferTexture(*recoloured), second);
    // With a basis the basis table follows the curve's own.
    const HUColorCurve::Layer layer{"a", "A", {{-100, {1, 0, 0, 0}}, {300, {1, 1, 1, 1}}}, false};
    const auto based = HUColorCurve::make({layer}, std::nullopt, HUColorCurve::Basis::make(2, {layer}));
    ASSERT_TRUE(based);
    EXPECT_EQ(engine.transferTexture(*based)->size().x, 8192);
}

// A volume texture drawn with in the main context or on the frame thread,
// then dropped: its storage leaves memory, although nothing draws in that
// context afterwards (a driver lets go of what a pass bound only at its
// next draw or dispatch).
TEST(GpuEngine, ATextureDrawnWithLeavesMemoryWhenDropped)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto settle = settleSharedEngine;
    if (!test::heapMeasured) GTEST_SKIP() << test::heapNotMeasured;
    ASSERT_TRUE(test::largeBlocksApart);
    for (const bool onFrameThread : {false, true}) {
        SCOPED_TRACE(onFrameThread ? "frame thread" : "main context");
        settle();
        const std::int64_t texturesBefore = GpuTexture::liveCount();
        // The storage, among the heap's large blocks that nothing else of
        // the process moves.
        const std::int64_t heapBefore = test::largeBlockBytes();
        constexpr std::int64_t textureBytes = std::int64_t(64) << 20;
        {
            std::shared_ptr<const Volume> volume = test::uniformVolume("PT", {256, 256, 256}, 1, 1000.0f);
            GpuEngine::PaneResources resources;
            resources.emission = engine.texture(volume);
            ASSERT_TRUE(resources.emission);
            GPUParameters params;
            params.flags = {0, 1, 0, 0};
            if (!onFrameThread) {
                EXPECT_FALSE(engine.render(params, resources, 8, 8).isNull());
            } else {
                ASSERT_TRUE(engine.frameWorker());
                bool drawn = false;
                engine.onFrameThread([&engine, &drawn, params, resources](GpuEngine::PassObjects objects) {
                    GpuFrameTarget target(engine);
                    if (!target.begin({8, 8})) return;
                    engine.encodePanePass(params, resources, 8, 8, objects);
                    drawn = !target.end().isNull();
                });
                engine.frameWorker()->drain();
                EXPECT_TRUE(drawn);
            }
            EXPECT_GE(test::largeBlockBytes() - heapBefore, textureBytes);
        }
        // The volume is gone: its texture with it, and every context lets go.
        settle();
        EXPECT_EQ(GpuTexture::liveCount(), texturesBefore);
        EXPECT_LT(test::largeBlockBytes() - heapBefore, textureBytes / 4);
    }
}

}  // namespace
}  // namespace cardenor
