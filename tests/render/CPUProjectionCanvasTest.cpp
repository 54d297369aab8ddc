#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <deque>

#include "core/Failure.h"
#include "render/views/CPUProjectionCanvas.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

// A renderer that keeps its calls until the test completes them, and a
// clock the test sets.
struct StubRenderer {
    struct Call {
        CPUProjectionRequest request;
        int maxSide = 0;
        RayCancellation token;
        RenderCompletion done;
    };
    std::deque<Call> calls;
    double now = 100;

    CPUProjectionFrames* make(QObject* parent = nullptr)
    {
        return new CPUProjectionFrames(
            parent,
            [this](const CPUProjectionRequest& request, int maxSide, RayCancellation token, QObject*,
                   RenderCompletion done) { calls.push_back({request, maxSide, token, std::move(done)}); },
            [this] { return now; });
    }

    // Completes the oldest call with an image of its scaled size, after
    // `seconds` on the clock.
    QSize succeed(double seconds = 0.01)
    {
        Call call = take();
        now += seconds;
        const QSize size = renderedSize(call.request.identity.width, call.request.identity.height, call.maxSide);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        call.done(image, nullptr);
        return size;
    }
    void fail(std::exception_ptr error)
    {
        Call call = take();
        call.done(QImage(), error);
    }
    Call take()
    {
        EXPECT_FALSE(calls.empty());
        Call call = std::move(calls.front());
        calls.pop_front();
        return call;
    }
};

// Runs the event loop for a while (the loop start and the polish pause).
void spin(int milliseconds = 0)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
constexpr int pause = CPUProjectionFrames::polishDelayMilliseconds + 60;

CPUProjectionRequest request(std::int64_t width, std::int64_t height, const char* anatomy = "CT",
                             std::optional<HUColorCurve> curve = std::nullopt)
{
    CPUProjectionRequest r;
    r.identity.width = width;
    r.identity.height = height;
    r.identity.anatomy = QString::fromLatin1(anatomy);
    r.identity.colorCurve = std::move(curve);
    return r;
}

HUColorCurve curve(int top)
{
    return *HUColorCurve::make({HUColorCurve::Layer::fromPoints(QStringLiteral("a"), QStringLiteral("A"),
                                                                {{0, 0.0f}, {top, 1.0f}}, {1, 1, 1})});
}

std::exception_ptr failure(const char* text) { return std::make_exception_ptr(Failure(text)); }

TEST(CPUProjectionFrames, SmallRequestRendersOnceAtFullSize)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(300, 200));
    EXPECT_EQ(frames->generation(), 1);
    spin();
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].maxSide, 312);
    EXPECT_EQ(stub.succeed(), QSize(300, 200));
    EXPECT_EQ(frames->image().size(), QSize(300, 200));
    EXPECT_TRUE(frames->displayed());
    spin(pause);
    EXPECT_TRUE(stub.calls.empty());  // no polish
    EXPECT_FALSE(frames->isRunning());
    EXPECT_FALSE(frames->isPolishing());
}

TEST(CPUProjectionFrames, PreviewThenPolish)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(1000, 800));
    spin();
    EXPECT_EQ(stub.succeed(), QSize(312, 249));
    EXPECT_TRUE(frames->isPolishing());
    EXPECT_TRUE(stub.calls.empty());  // the pause
    spin(pause);
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].maxSide, 900);
    EXPECT_EQ(stub.succeed(), QSize(900, 720));
    EXPECT_EQ(frames->image().size(), QSize(900, 720));
    EXPECT_FALSE(frames->isRunning());
}

TEST(CPUProjectionFrames, SubmissionsCoalesceAndInterruptThePolish)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(300, 200));
    spin();
    stub.succeed();
    frames->submit(request(1000, 800));
    spin();
    frames->submit(request(1001, 800));
    frames->submit(request(1002, 800));
    stub.succeed();  // the preview in flight is published, then the latest request taken
    ASSERT_TRUE(frames->displayed());
    EXPECT_EQ(frames->displayed()->width, 1000);
    spin();
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].request.identity.width, 1002);
    stub.succeed();
    EXPECT_TRUE(frames->isPolishing());

    // A submission during the pause abandons the polish: two generations on.
    const long long generation = frames->generation();
    frames->submit(request(500, 400));
    EXPECT_EQ(frames->generation(), generation + 2);
    EXPECT_EQ(frames->image().width(), 312);  // same volumes: the image stays
    spin(pause);
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].request.identity.width, 500);
    EXPECT_EQ(stub.calls[0].maxSide, 312);

    // Taken down: the render in flight is cancelled and publishes nothing.
    frames->cancel();
    EXPECT_TRUE(stub.calls[0].token.isCancelled());
    stub.succeed();
    spin(pause);
    EXPECT_TRUE(stub.calls.empty());
    EXPECT_EQ(frames->displayed()->width, 1002);
    EXPECT_FALSE(frames->isRunning());
}

TEST(CPUProjectionFrames, VolumeChangeClearsTheImageAndStopsTheRender)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(300, 200));
    spin();
    stub.succeed();
    frames->submit(request(300, 200, "CT"));  // same volumes
    EXPECT_FALSE(frames->image().isNull());
    spin();
    frames->submit(request(300, 200, "MR"));
    EXPECT_TRUE(frames->image().isNull());
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_TRUE(stub.calls[0].token.isCancelled());
    stub.succeed();  // the stopped render is not published
    EXPECT_TRUE(frames->image().isNull());
    spin();
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].request.identity.anatomy, "MR");
    stub.succeed();
    EXPECT_FALSE(frames->image().isNull());
}

TEST(CPUProjectionFrames, ColourCurvePreviewsAimAtTheBudget)
{
    struct Case {
        double seconds;
        int side;
    };
    for (const Case& c : {Case{0.0625, 249}, Case{0.01, 312}, Case{4.0, 48}}) {
        StubRenderer stub;
        std::unique_ptr<CPUProjectionFrames> frames(stub.make());
        // Nothing shown yet counts as a change, but the pane's first picture
        // (which builds the volume's fields) aims nothing, however long.
        frames->submit(request(312, 300, "CT", curve(100)));
        spin();
        EXPECT_EQ(stub.calls[0].maxSide, 312);
        EXPECT_EQ(stub.calls[0].request.scene.stepScale, CPUProjectionFrames::transferStepScale);
        EXPECT_TRUE(stub.calls[0].request.scene.quickPreview);
        stub.succeed(4.0);
        EXPECT_EQ(frames->transferPreviewSide(), 312);
        frames->submit(request(312, 300, "CT", curve(150)));
        spin();
        stub.succeed(c.seconds);
        EXPECT_EQ(frames->transferPreviewSide(), c.side) << c.seconds;

        // A new curve previews at the adapted side; the same curve at 312.
        frames->submit(request(1000, 800, "CT", curve(200)));
        spin();
        EXPECT_EQ(stub.calls[0].maxSide, c.side);
        frames->cancel();
        stub.calls.clear();
        frames->submit(request(1000, 800, "CT", curve(150)));
        spin();
        EXPECT_EQ(stub.calls[0].maxSide, 312);
        EXPECT_EQ(stub.calls[0].request.scene.stepScale, 1);  // the curve shown: full sampling
        stub.succeed();
        spin(pause);
        ASSERT_EQ(stub.calls.size(), 1u);
        EXPECT_EQ(stub.calls[0].maxSide, 900);
        EXPECT_EQ(stub.calls[0].request.scene.stepScale, 1);  // nor does a polish sample sparsely
        EXPECT_FALSE(stub.calls[0].request.scene.quickPreview);
    }

    // Without a curve the side never changes.
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(300, 200));
    spin();
    stub.succeed(1.0);
    EXPECT_EQ(frames->transferPreviewSide(), 312);

    // A curve's sparse preview at the pane's full size is still polished.
    frames->submit(request(300, 200, "CT", curve(300)));
    spin();
    stub.succeed(0.001);
    ASSERT_EQ(stub.calls.size(), 0u);
    spin(pause);
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].request.scene.stepScale, 1);
}

TEST(CPUProjectionFrames, APolishedCurveAimsTheNextDragsFirstPreview)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(1000, 800, "CT", curve(100)));
    spin();
    stub.succeed(4.0);
    spin(pause);
    ASSERT_EQ(stub.calls.size(), 1u);
    // 2 s for 900 px at four times a preview's samples: a preview of 900 px
    // would take 0.5 s, one of 254 px the budget.
    stub.succeed(2.0);
    EXPECT_EQ(frames->transferPreviewSide(), 254);
    frames->submit(request(1000, 800, "CT", curve(200)));
    spin();
    EXPECT_EQ(stub.calls[0].maxSide, 254);
    stub.succeed();
    const int side = frames->transferPreviewSide();

    // Without a curve a polish aims nothing.
    frames->submit(request(1000, 800));
    spin(pause);
    stub.succeed();
    spin(pause);
    ASSERT_EQ(stub.calls.size(), 1u);
    stub.succeed(100.0);
    EXPECT_EQ(frames->transferPreviewSide(), side);
}

TEST(CPUProjectionFrames, ErrorsOfPreviewsAndPolishes)
{
    StubRenderer stub;
    std::unique_ptr<CPUProjectionFrames> frames(stub.make());
    frames->submit(request(1000, 800));
    spin();
    stub.fail(failure("Unable to display the CPU-rendered image."));
    EXPECT_EQ(frames->error(), QString("Unable to display the CPU-rendered image."));
    EXPECT_TRUE(frames->image().isNull());
    spin(pause);  // a failed preview still polishes
    ASSERT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(stub.calls[0].maxSide, 900);
    stub.succeed();  // a polish leaves the error text alone
    EXPECT_FALSE(frames->image().isNull());
    EXPECT_TRUE(frames->error());

    // The next successful preview clears it.
    frames->submit(request(1000, 801));
    spin();
    stub.succeed();
    EXPECT_FALSE(frames->error());

    // A preview error keeps the image shown, beside the error text.
    spin(pause);
    stub.fail(failure("ignored"));  // a failed polish is silent
    EXPECT_FALSE(frames->error());
    frames->submit(request(1000, 802));
    spin();
    stub.fail(failure("The ray caster failed."));
    EXPECT_EQ(frames->error(), QString("The ray caster failed."));
    EXPECT_EQ(frames->image().width(), 312);

    // Cancellations are never shown.
    frames->cancel();
    stub.calls.clear();
    frames->submit(request(300, 200));
    spin();
    stub.fail(std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(frames->error(), QString("The ray caster failed."));
}

TEST(CPUProjectionCanvas, SubmitsNewIdentitiesWhileShown)
{
    StubRenderer stub;
    CPUProjectionCanvas canvas(nullptr, stub.make());
    canvas.resize(200, 150);
    canvas.setRequest(request(300, 200));
    spin();
    EXPECT_TRUE(stub.calls.empty());  // not shown yet
    EXPECT_EQ(canvas.accessibleLabel(), "Rendering CPU projection");

    canvas.show();
    spin();
    ASSERT_EQ(stub.calls.size(), 1u);
    stub.succeed();
    EXPECT_EQ(canvas.accessibleLabel(), "CPU-rendered projection");

    // Another scene under the same identity is not rendered again.
    CPUProjectionRequest same = request(300, 200);
    same.scene.mode = 5;
    canvas.setRequest(same);
    spin();
    EXPECT_TRUE(stub.calls.empty());

    // An error over the image: the label stays, the text is described.
    canvas.setRequest(request(300, 201));
    spin();
    stub.fail(failure("The ray caster failed."));
    EXPECT_EQ(canvas.accessibleLabel(), "CPU-rendered projection");
    EXPECT_EQ(canvas.accessibleDescription(), "The ray caster failed.");
    EXPECT_FALSE(canvas.grab().isNull());  // paints image and text

    // Hidden: everything stops.
    canvas.setRequest(request(300, 202, "MR"));
    EXPECT_EQ(canvas.accessibleLabel(), "The ray caster failed.");
    canvas.hide();
    EXPECT_FALSE(canvas.frames().isRunning());
    EXPECT_TRUE(stub.calls.empty() || stub.calls.back().token.isCancelled());
}

// A pane that no longer shows a volume hides its canvas: the canvas keeps
// none of the volumes of the request it rendered.
TEST(CPUProjectionCanvas, HiddenItHoldsNoneOfItsVolumes)
{
    StubRenderer stub;
    CPUProjectionCanvas canvas(nullptr, stub.make());
    canvas.resize(200, 150);
    std::weak_ptr<const Volume> held;
    {
        Volume::Parameters p;
        p.size = {4, 4, 4};
        p.spacing = {1, 1, 1};
        p.voxels.assign(64, 0.0f);
        const std::shared_ptr<const Volume> volume = Volume::make(std::move(p));
        held = volume;
        CPUProjectionRequest r = request(300, 200);
        r.scene.anatomy = RayVolume::of(volume);
        canvas.setRequest(std::move(r));
    }
    canvas.show();
    spin();
    ASSERT_EQ(stub.calls.size(), 1u);
    stub.succeed();
    ASSERT_FALSE(held.expired());
    canvas.hide();
    spin();
    EXPECT_TRUE(held.expired());
    // Shown again, the next request is rendered.
    canvas.show();
    canvas.setRequest(request(300, 200));
    spin();
    EXPECT_EQ(stub.calls.size(), 1u);
}

// A turning pane's request: the view vectors carry the angle.
CPUProjectionRequest turning(float angle, const char* anatomy = "CT")
{
    CPUProjectionRequest r = request(300, 200, anatomy);
    r.identity.params.right = {std::cos(angle), std::sin(angle), 0, 0};
    r.turn = angle;
    return r;
}

TEST(CPUProjectionCanvas, ATurningPaneReplaysItsRevolution)
{
    StubRenderer stub;
    CPUProjectionCanvas canvas(nullptr, stub.make());
    canvas.resize(200, 150);
    canvas.show();
    for (float angle : {0.f, 1.f, 2.f}) {
        canvas.setRequest(turning(angle));
        spin();
        ASSERT_EQ(stub.calls.size(), 1u);
        stub.succeed();
    }
    EXPECT_EQ(canvas.revolution().size(), 3u);

    // Round again: shown from the frames kept, nothing rendered.
    for (float angle : {0.f, 1.f}) {
        canvas.setRequest(turning(angle));
        spin();
        EXPECT_TRUE(stub.calls.empty());
        EXPECT_EQ(canvas.frames().displayed(), turning(angle).identity);
    }
    EXPECT_EQ(canvas.framesReplayed(), 2);

    // Another picture at an angle already turned: rendered, the revolution dropped.
    canvas.setRequest(turning(2, "MR"));
    spin();
    EXPECT_EQ(stub.calls.size(), 1u);
    EXPECT_EQ(canvas.revolution().size(), 0u);
    stub.succeed();
    EXPECT_EQ(canvas.revolution().size(), 1u);

    // A still pane keeps nothing; a change of its picture drops the revolution.
    CPUProjectionRequest still = request(300, 200, "MR");
    still.identity.params.flags.w = 3;
    canvas.setRequest(still);
    EXPECT_EQ(canvas.revolution().size(), 0u);
    spin();
    stub.succeed();
    EXPECT_EQ(canvas.revolution().size(), 0u);
}

}  // namespace
}  // namespace cardenor
