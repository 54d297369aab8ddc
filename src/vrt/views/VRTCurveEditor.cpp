#include "vrt/views/VRTCurveEditor.h"

#include <QThread>
#include <QVBoxLayout>

#include "volume/Volume.h"
#include "vrt/VRTControls.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

VRTCurveEditor::VRTCurveEditor(WorkspaceVRT& vrt, QString identity, QWidget* parent)
    : QWidget(parent),
      vrt_(vrt),
      owner_(vrt.owner()),
      identity_(std::move(identity)),
      graph_(new VRTTransferGraph(this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    graph_->setFixedHeight(graphHeight);
    stack->addWidget(graph_);
}

VRTCurveEditor::~VRTCurveEditor() { retire(); }

void VRTCurveEditor::retire()
{
    request_.cancel();
    graph_->detach();
    owner_ = nullptr;
}

void VRTCurveEditor::setCurve(const HUColorCurve& curve, std::optional<WidthLevel> nativeWindow,
                              const std::shared_ptr<const Volume>& anatomy)
{
    if (!owner_) return;
    const QString volumeID = anatomy ? anatomy->id() : QString();
    if (volumeID != counted_) {
        counted_ = volumeID;
        histogram_.clear();
        if (anatomy) countHistogram(anatomy);
    }
    curve_ = curve;
    nativeWindow_ = nativeWindow;
    showCurve();
}

void VRTCurveEditor::showCurve()
{
    graph_->setNativeWindow(nativeWindow_);
    graph_->setEdit([owner = owner_, vrt = &vrt_](const HUColorCurve& edited) {
        if (owner) vrt->applyColorCurve(edited, vrt->vrtLook().filterID);
    });
    graph_->setHistogram(histogram_);
    graph_->update(*curve_);
}

void VRTCurveEditor::countHistogram(const std::shared_ptr<const Volume>& volume)
{
    request_.cancel();
    request_ = CancellationToken();
    const CancellationToken request = request_;
    const QString volumeID = volume->id();
    // The work holds the volume, so its voxels stay while they are read; it
    // runs below the pool's other work, as nobody waits for it.
    runInBackground<std::vector<float>>(
        this, request,
        [volume, mainThread = QThread::currentThread()](const CancellationToken&) {
            // Lowered only on a pool thread (a test's scheduler runs work on
            // the main thread), and back for the pool's next work.
            QThread* thread = QThread::currentThread();
            const bool pooled = thread != mainThread;
            const QThread::Priority before = thread->priority();
            if (pooled) thread->setPriority(QThread::LowPriority);
            std::vector<float> bins = volumeHistogram(volume->voxels());
            if (pooled) thread->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
            return bins;
        },
        [this](TaskOutcome<std::vector<float>> outcome) {
            if (!outcome.value || !curve_) return;
            histogram_ = std::move(*outcome.value);
            // Still the anatomy counted: the request is dropped when it changes.
            if (owner_) showCurve();
        },
        [this, request, volumeID] { return request_ == request && counted_ == volumeID; });
}

}  // namespace cardenor
