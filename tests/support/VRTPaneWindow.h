#pragma once

// A real VRT pane for the Xvfb cases: a synthetic CT with a couch in a
// Viewport on the given engine, and the pictures it settles on.

#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/CPUProjectionFrames.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/VRTPhantoms.h"
#include "viewport/views/Viewport.h"
#include "vrt/Tissue.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor::test {

inline constexpr int side = 240;

struct VRTPaneWindow {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    std::shared_ptr<Volume> ct = couchPhantom(40, 160, {128, 128, 0});
    Workspace w;
    std::unique_ptr<Viewport> view;

    // `volume` in place of the couch phantom, when given.
    explicit VRTPaneWindow(ComputeEngine engine, std::shared_ptr<Volume> volume = nullptr)
    {
        if (volume) ct = std::move(volume);
        StationConfiguration record = settings.configuration();
        record.computeEngine = engine;
        settings.update(record);
        w.loading().install(ct, nullptr, ct->worldCenter());
        w.isVRT.set(true);
        w.cine().rotating.set(false);
        w.cine().setPlaying(false, Pane::anatomy);
        w.vrt().tissue.set(Tissue::muscle);  // soft tissue and the plate both show
        const WidthLevel look = window(Tissue::muscle, *ct);
        w.vrt().applyVRTWindow(look.width, look.level, std::nullopt);
        view = std::make_unique<Viewport>(
            w, Pane::anatomy,
            Viewport::Environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults});
        view->resize(side, side);
        view->show();
    }

    QImage shown() const
    {
        QWidget* canvas = view->canvas() ? view->canvas()->widget() : nullptr;
        if (auto* gpu = qobject_cast<GpuCanvas*>(canvas))
            return gpu->isTriggerRunning() || gpu->isFrameInFlight() ? QImage() : gpu->image();
        if (auto* cpu = qobject_cast<CPUProjectionCanvas*>(canvas)) {
            const CPUProjectionFrames& frames = cpu->frames();
            return frames.isRunning() || frames.hasPendingRequest() || frames.isPolishing() ? QImage()
                                                                                              : frames.image();
        }
        return {};
    }

    // The picture once the pane has settled on one other than `previous`.
    QImage next(const QImage& previous)
    {
        QImage image;
        const bool drawn = waitForFrames([&] {
            image = shown();
            return !image.isNull() && image != previous;
        });
        EXPECT_TRUE(drawn);
        idle(400);  // a late polish or frame
        return shown().isNull() ? image : shown();
    }

    // The pane's pixel of a world point.
    QRgb at(const QImage& image, Float3 world) const
    {
        const Point p = w.camera(Pane::anatomy, {double(side), double(side)}).viewPoint(world);
        const double sx = image.width() / double(side), sy = image.height() / double(side);
        return image.pixel(int(p.x * sx), int(p.y * sy));
    }
};

}  // namespace cardenor::test
