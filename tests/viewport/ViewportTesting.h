#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "viewport/views/PaneCanvas.h"
#include "volume/views/DICOMCorners.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLoading.h"

// Fixtures of the pane viewport tests: a painter that records what the
// drawing routines draw, a fake canvas that stands in for the GPU and CPU
// canvases, and PET/CT workspaces.
namespace cardenor::test {

// ---- Recording painter -----------------------------------------------------------

// One drawing call as the paint engine received it, in device coordinates.
struct Drawn {
    QPainterPath path;  // paths (strokes and fills)
    QString text;       // texts
    QPointF position;   // the baseline origin of a text
    QRectF textBox;     // its box (font metrics), in device coordinates
    QPen pen;
    QBrush brush;

    bool isText() const { return !text.isEmpty(); }
    bool isStroke() const { return !isText() && pen.style() != Qt::NoPen && brush.style() == Qt::NoBrush; }
    bool isFill() const { return !isText() && brush.style() != Qt::NoBrush; }
    QPointF textCentre() const { return textBox.center(); }
};

// A paint engine that only records (Qt's own QPainter in front of it, so
// widths, points and colours are exactly what the routines set).
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyPen) pen_ = state.pen();
        if (state.state() & DirtyBrush) brush_ = state.brush();
        if (state.state() & DirtyTransform) transform_ = state.transform();
        if (state.state() & DirtyFont) font_ = state.font();
    }
    void drawPath(const QPainterPath& path) override { calls.push_back({transform_.map(path), {}, {}, {}, pen_, brush_}); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << points[i];
        path.addPolygon(polygon);
        if (mode != PolylineMode) path.closeSubpath();
        calls.push_back({transform_.map(path), {}, {}, {}, pen_, mode == PolylineMode ? QBrush() : brush_});
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QFontMetricsF metrics(item.font());
        const QPointF origin = transform_.map(p);
        const QRectF box(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                         metrics.height());
        calls.push_back({{}, item.text(), origin, box, pen_, {}});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    std::vector<Drawn> calls;

private:
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
    QFont font_;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size = {400, 400}) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Drawn>& calls() const { return engine_.calls; }
    std::vector<Drawn> strokes() const
    {
        std::vector<Drawn> result;
        for (const Drawn& d : engine_.calls)
            if (d.isStroke()) result.push_back(d);
        return result;
    }
    std::vector<Drawn> texts() const
    {
        std::vector<Drawn> result;
        for (const Drawn& d : engine_.calls)
            if (d.isText()) result.push_back(d);
        return result;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
    mutable RecordingEngine engine_;
};

// The points of a path's elements, in order (moves and lines; curves give
// their control points too).
inline std::vector<QPointF> pathPoints(const QPainterPath& path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) points.push_back(path.elementAt(i));
    return points;
}

// ---- Fake canvas ---------------------------------------------------------------------

// What the fake canvases of one test saw.
struct CanvasLog {
    bool engineFails = false;  // the GPU engine "failed to start"
    QString startError = QStringLiteral("GPU device or shader resource unavailable");
    int gpuMade = 0;
    int cpuMade = 0;
    struct Update {
        PaneCanvas::Kind kind;
        Pane pane;
        Camera camera;
        bool textVisible;
    };
    std::vector<Update> updates;
    CanvasFailureSink lastSink;  // of the last GPU canvas made with one
};

// A canvas that paints one solid colour (green for GPU, blue for CPU) and
// records every update.
class FakeCanvas : public PaneCanvas {
public:
    FakeCanvas(Kind kind, QWidget* parent, std::shared_ptr<CanvasLog> log) : kind_(kind), log_(std::move(log))
    {
        widget_ = new Surface(kind == Kind::gpu ? QColor(0, 160, 0) : QColor(0, 0, 200), parent);
    }
    ~FakeCanvas() override { delete widget_; }
    Kind kind() const override { return kind_; }
    QWidget* widget() const override { return widget_; }
    void update(Workspace&, Pane pane, const Camera& camera, bool textVisible) override
    {
        log_->updates.push_back({kind_, pane, camera, textVisible});
    }

private:
    class Surface : public QWidget {
    public:
        Surface(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

    private:
        QColor colour_;
    };

    Kind kind_;
    std::shared_ptr<CanvasLog> log_;
    QWidget* widget_;
};

inline PaneCanvasMaker fakeCanvases(const std::shared_ptr<CanvasLog>& log)
{
    return {
        [log](QWidget* parent, CanvasFailureSink failure) -> std::unique_ptr<PaneCanvas> {
            if (log->engineFails) throw std::runtime_error(log->startError.toStdString());
            ++log->gpuMade;
            if (failure) log->lastSink = failure;
            return std::make_unique<FakeCanvas>(PaneCanvas::Kind::gpu, parent, log);
        },
        [log](QWidget* parent) -> std::unique_ptr<PaneCanvas> {
            ++log->cpuMade;
            return std::make_unique<FakeCanvas>(PaneCanvas::Kind::cpu, parent, log);
        },
    };
}

// ---- Workspaces ------------------------------------------------------------------------

// A workspace showing a CT (and a PET when given), geometry only.
inline std::unique_ptr<Workspace> petCTWorkspace(bool withPET = true)
{
    auto w = std::make_unique<Workspace>();
    const auto ct = test::ct();
    w->loading().install(ct, withPET ? test::pet() : nullptr, ct->worldCenter());
    return w;
}

// The liver and blood-pool spheres of `pet` at world points, their
// readings SUVmax 2.37 / SUVmean 1.92, set on `notes`.
inline void placeReferenceSpheres(PatientNotes& notes, const Volume& pet, Float3 liver, Float3 blood)
{
    PatientNotes::Spheres spheres;
    for (const auto& [organ, at] : {std::pair{ReferenceOrgan::liver, liver}, std::pair{ReferenceOrgan::blood, blood}}) {
        ImageMeasurement sphere;
        sphere.id = organ == ReferenceOrgan::liver ? QStringLiteral("liver") : QStringLiteral("blood");
        sphere.tool = DrawTool::voi;
        sphere.referenceOrgan = organ;
        sphere.a = at;
        sphere.emissionSourceID = pet.id();
        RegionStatistics statistics;
        statistics.count = 10;
        statistics.maximum = 2.37;
        statistics.mean = 1.92;
        sphere.stats.distribution = statistics;
        spheres[organ] = sphere;
    }
    notes.references.set({{annotationKey(pet), spheres}});
}

// The corner texts of a study: patient and date top left, the institution
// top right, the slab's thickness bottom left.
inline DICOMCorners::Content sampleCorners()
{
    DICOMCorners::Content corners;
    corners.metadata.patient = QStringLiteral("DOE JOHN");
    corners.metadata.date = QStringLiteral("2024-03-15");
    corners.metadata.institution = QStringLiteral("General Hospital");
    corners.metadata.thickness = 4;
    return corners;
}

}  // namespace cardenor::test
