/*
 * Implements three overlays for a volume-rendered pane: a freehand lasso, a crop box with
 * draggable faces and an orientation cube. Each holds a guarded pointer to the workspace and a
 * copy of the camera its owner hands over, and until that camera arrives it shows no geometry.
 * Edits go straight into the workspace's sculpt and crop state, and painting reads that state back
 * and projects it through the camera. The geometry functions outside the classes are pure, so
 * placing, painting and dragging all work from the same numbers.
 */
#include "vrt/views/VRTPaneOverlays.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>

#include <cmath>

#include "platform/views/Accessible.h"
#include "platform/views/ClickThrough.h"
#include "theme/Theme.h"
#include "vrt/VRTControls.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

VRTSculptCanvas::VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setFocusPolicy(Qt::NoFocus);
    connect(&model, &Workspace::changed, this, &VRTSculptCanvas::refresh);
    refresh();
}

void VRTSculptCanvas::setCamera(const Camera& camera)
{
    if (camera_ == camera) return;
    camera_ = camera;
    update();
}

void VRTSculptCanvas::refresh()
{
    const bool pending = model_ && model_->vrt().sculpt().pendingCut();
    // While a cut is pending the canvas is transparent to the mouse, so presses reach whatever
    // lies beneath. The attribute is touched only when it has to change, as this runs at every
    // workspace change.
    if (testAttribute(Qt::WA_TransparentForMouseEvents) != pending)
        setAttribute(Qt::WA_TransparentForMouseEvents, pending);
    update();
}

std::vector<QPointF> VRTSculptCanvas::lassoPath() const
{
    if (!model_ || !camera_ || model_->vrt().sculpt().pendingCut()) return {};
    const std::optional<VRTContour>& draft = model_->vrt().sculpt().sculptDraft();
    if (!draft || draft->pane != pane_ || draft->points.empty()) return {};
    std::vector<QPointF> path;
    path.reserve(draft->points.size());
    for (const Point& point : draft->points) {
        // The points are stored in the view coordinates of the camera they were drawn through.
        // Going through world space keeps the lasso fixed in the scene when the pane's camera has
        // since turned, moved or zoomed.
        const Point shown = camera_->viewPoint(draft->camera.worldPoint(point));
        path.emplace_back(shown.x, shown.y);
    }
    return path;
}

void VRTSculptCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return event->ignore();
    // A press only notes where it began. The draft is not touched until the pointer moves, so a
    // plain click leaves an existing lasso alone.
    start_ = event->position();
    drawing_ = false;
}

void VRTSculptCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!start_ || !model_ || !camera_) return;
    const QPointF at = event->position();
    if (!drawing_) {
        // Measured from the press, so a slow start still becomes a drag once it is one point away.
        if (QLineF(*start_, at).length() < 1) return;  // not yet a drag
        drawing_ = true;
        model_->focus(pane_);
        // Replaces any earlier draft, from this pane or another. The press position becomes the
        // first point, and the code below adds the current one in the same event: a press at (10,
        // 10) and a move to (12, 10) give two points.
        model_->vrt().sculpt().sculptDraft.set(VRTContour{pane_, *camera_, {Point{start_->x(), start_->y()}}});
    }
    const std::optional<VRTContour>& draft = model_->vrt().sculpt().sculptDraft();
    // The draft belongs to the workspace and can be cleared during the drag; further moves then
    // add nothing.
    if (!draft || draft->points.empty()) return;
    const Point last = draft->points.back();
    // Points closer than one point to the last kept one are dropped, which limits the length of
    // the list. Distance is taken from the kept point, so many tiny moves still add up to a new
    // one.
    if (std::hypot(at.x() - last.x, at.y() - last.y) < 1) return;
    model_->vrt().sculpt().sculptDraft.modify(
        [&](std::optional<VRTContour>& lasso) { lasso->points.push_back({at.x(), at.y()}); });
}

void VRTSculptCanvas::mouseReleaseEvent(QMouseEvent*)
{
    start_.reset();
    // Without a drag there is no outline to finish, so a click never reaches
    // finishSculptOutline().
    if (!drawing_) return;
    drawing_ = false;
    if (model_) model_->vrt().sculpt().finishSculptOutline();
}

void VRTSculptCanvas::paintEvent(QPaintEvent*)
{
    const std::vector<QPointF> points = lassoPath();
    if (points.empty()) return;
    QPainterPath path;
    // Where the lasso crosses itself, areas enclosed twice stay unfilled.
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(points.front());
    for (std::size_t k = 1; k < points.size(); ++k) path.lineTo(points[k]);
    // Joins the last point to the first, so the enclosed area shows while the drag is still going
    // on.
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = workstationAccent();
    fill.setAlphaF(0.12f);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(workstationAccent(), 1.25));
}

// ---- Crop guide --------------------------------------------------------------------------------

namespace {

// Sets the order of the face lists and the order in which handles and buttons are created. The
// arrays of six are indexed by the face's own value instead, so those values must stay within 0 to
// 5.
constexpr std::array<VRTFace, 6> allFaces{VRTFace::anterior, VRTFace::posterior, VRTFace::left,
                                          VRTFace::right,    VRTFace::superior,  VRTFace::inferior};

QPointF viewPoint(const Camera& camera, Float3 world)
{
    const Point p = camera.viewPoint(world);
    return {p.x, p.y};
}

QFont overlayLetterFont()
{
    QFont font;
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    return font;
}

// A fraction of the volume's whole extent along the axis: 40 steps lead from 0 to 1.
constexpr float cropStep = 0.025f;

// One face's handle: 22 × 20, its letter on a dark chip framed in the
// accent, or black on the accent while it is dragged.
class CropHandle : public QWidget {
public:
    CropHandle(VRTCropGuide& guide, VRTFace face) : QWidget(&guide), guide_(guide), face_(face)
    {
        setFixedSize(22, 20);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::OpenHandCursor);
        accessible::setLabel(*this, QStringLiteral("Crop ") + title(face));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return event->ignore();
        // Global coordinates are needed because the handle moves along with the face. A position
        // local to the handle would shift under the pointer and feed back into the drag.
        pressed_ = event->globalPosition();
        // A drag of zero changes no fraction, but it makes the guide record the starting value and
        // repaint this handle as dragged.
        guide_.dragFace(face_, {0, 0});
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (pressed_) guide_.dragFace(face_, event->globalPosition() - *pressed_);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (!pressed_) return;
        pressed_.reset();
        guide_.endDrag();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        // The keys raise or lower the fraction itself, whichever way the axis runs on screen.
        case Qt::Key_Up:
        case Qt::Key_Right:
            return guide_.stepFace(face_, true);
        case Qt::Key_Down:
        case Qt::Key_Left:
            return guide_.stepFace(face_, false);
        default:
            // The base class ignores the event, so keys not used here go on to the parent.
            QWidget::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        // With no drag under way the optional is empty and equals no face.
        const bool dragged = guide_.dragged() == face_;
        const QColor accent = workstationAccent();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF chip = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);  // stroke inside the edge
        QPainterPath shape;
        shape.addRoundedRect(chip, 3, 3);
        painter.fillPath(shape, dragged ? accent : QColor::fromRgbF(0.09f, 0.09f, 0.09f));
        QColor edge = accent;
        edge.setAlphaF(0.8f);
        painter.strokePath(shape, QPen(edge, 0.75, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setFont(overlayLetterFont());
        painter.setPen(dragged ? QColor(Qt::black) : accent);
        painter.drawText(rect(), Qt::AlignCenter, rawValue(face_));
    }

private:
    VRTCropGuide& guide_;
    VRTFace face_;
    std::optional<QPointF> pressed_;
};

}  // namespace

QPointF cropHandleCenter(VRTFace face, const Camera& camera, const VRTBounds& box)
{
    QPointF p = viewPoint(camera, box.center(face));
    const float facing = std::abs(dot(normal(face), camera.normal));
    // Above 0.86 the axis is within about 31° of the line of sight, and the centres of its two
    // faces nearly meet on screen. The upper face moves one way and the lower one the other, which
    // puts 28 points between them horizontally.
    if (facing > 0.86f) {
        const double side = isUpper(face) ? 1 : -1;
        if (axis(face) == 2)
            p.rx() += 14 * side;
        else
            p += QPointF(14 * side, 13 * side);
    }
    const double width = camera.size.width, height = camera.size.height;
    // The inner max keeps the range from turning over in a tiny pane. At a width of 400 the centre
    // stays within 13 to 387; at a width of 20 the upper limit is also 13, so it is pinned there.
    p.setX(std::min(std::max(width - 13, 13.0), std::max(p.x(), 13.0)));
    p.setY(std::min(std::max(height - 13, 13.0), std::max(p.y(), 13.0)));
    return p;
}

float cropDragDelta(VRTFace face, const Camera& camera, const VRTBounds& extent, QPointF translation)
{
    // The lower limit of 1 keeps a flat extent from giving an axis of no length.
    const float length = std::max(extent.size()[axis(face)], 1.0f);
    Float3 up;
    up[axis(face)] = 1;
    const Float3 q0 = extent.center(face);
    // How far, and in which direction, the full extent of this axis reaches on screen; a drag
    // along all of it is a change of 1.
    const QPointF span = viewPoint(camera, q0 + up * length) - viewPoint(camera, q0);
    const double m = span.x() * span.x() + span.y() * span.y();
    const float towardsViewer = dot(up, camera.normal);
    // The projection is used when the axis spans more than 12 points (144 is the square) and lies
    // more than about 20° off the line of sight; otherwise the division would blow up small drags.
    // With a span of (200, 0), a drag of (50, 30) gives 10000 / 40000 = 0.25, and its vertical
    // part has no effect.
    if (m > 144 && std::abs(towardsViewer) < 0.94f)
        return float((translation.x() * span.x() + translation.y() * span.y()) / m);
    const double divisor = std::max(0.65 * camera.size.height, 80.0);
    // View y grows downwards, so the minus makes an upward drag positive. It raises the fraction
    // when the axis runs along camera.normal and lowers it when it runs against. In a pane 600
    // high the divisor is 390, so 39 points change the fraction by 0.1.
    return float((towardsViewer >= 0 ? -translation.y() : translation.y()) / divisor);
}

VRTCropGuide::VRTCropGuide(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    // The guide itself lets presses beside the handles go on to the pane
    // (it ignores them); only the handles take the pointer.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The handles are child widgets and so are deleted with the guide. They have no useful
    // position until configure() supplies a camera and bounds.
    for (VRTFace face : allFaces) handles_[std::size_t(face)] = new CropHandle(*this, face);
    connect(&model, &Workspace::changed, this, &VRTCropGuide::refresh);
}

void VRTCropGuide::configure(const Camera& camera, const VRTBounds& bounds)
{
    camera_ = camera;
    bounds_ = bounds;
    refresh();
}

void VRTCropGuide::refresh()
{
    if (!model_ || !camera_ || !bounds_) return;
    const VRTCrop& crop = model_->vrt().vrtCrop();
    // The crop is stored as fractions of the full bounds; this turns them into a box in world
    // coordinates.
    const VRTBounds box = bounds_->subBox(crop.lower, crop.upper);
    for (VRTFace face : allFaces) {
        QWidget& handle = *handles_[std::size_t(face)];
        const QPointF centre = cropHandleCenter(face, *camera_, box);
        // Subtracts half of the handle's 22 × 20, since move() takes the top-left corner.
        handle.move(QPoint(qRound(centre.x() - 11), qRound(centre.y() - 10)));
        accessible::setValue(handle, percentText(crop.fraction(face)));
        handle.update();
    }
    update();
}

void VRTCropGuide::resizeEvent(QResizeEvent*) { refresh(); }

void VRTCropGuide::dragFace(VRTFace face, QPointF translation)
{
    if (!model_ || !camera_ || !bounds_) return;
    // Only the first call of a drag gets in here. It keeps the fraction the face had then, which
    // later calls build on.
    if (dragged_ != face) {
        dragged_ = face;
        start_ = model_->vrt().vrtCrop().fraction(face);
        handles_[std::size_t(face)]->update();
    }
    // The translation counts from the press, so it is added to the starting fraction and not the
    // current one, which would count earlier movement again. The delta is measured on the full
    // bounds, because the fractions refer to them and not to the cropped box.
    const float fraction = start_ + cropDragDelta(face, *camera_, *bounds_, translation);
    model_->vrt().vrtCrop.modify([&](VRTCrop& crop) { crop.setFace(face, fraction); });
}

void VRTCropGuide::endDrag()
{
    if (!dragged_) return;
    const VRTFace face = *dragged_;
    // Forgetting the face also makes the next drag record a new starting fraction, even on the
    // same handle.
    dragged_.reset();
    handles_[std::size_t(face)]->update();
}

void VRTCropGuide::stepFace(VRTFace face, bool increment)
{
    if (!model_) return;
    // Works from the current fraction and needs neither camera nor bounds, unlike a drag.
    model_->vrt().vrtCrop.modify(
        [&](VRTCrop& crop) { crop.setFace(face, crop.fraction(face) + (increment ? cropStep : -cropStep)); });
}

void VRTCropGuide::paintEvent(QPaintEvent*)
{
    if (!model_ || !camera_ || !bounds_) return;
    const VRTCrop& crop = model_->vrt().vrtCrop();
    const VRTBounds box = bounds_->subBox(crop.lower, crop.upper);
    QPainterPath frame;
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4}) {
            // Each bit of a corner's number stands for one axis, and an edge joins two corners
            // that differ in one bit. Starting only from the corner where the bit is clear draws
            // each of the 12 edges once: corner 1 leads to 3 and 5.
            if (i & bit) continue;
            frame.moveTo(viewPoint(*camera_, box.corner(i)));
            frame.lineTo(viewPoint(*camera_, box.corner(i + bit)));
        }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A wide dark line under the thin accent one keeps the frame visible on bright and dark parts
    // of the rendering alike.
    painter.strokePath(frame, QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 2.4));
    QColor accent = workstationAccent();
    accent.setAlphaF(0.9f);
    painter.strokePath(frame, QPen(accent, 0.85));
}

// ---- Orientation cube ---------------------------------------------------------------------------

namespace {

constexpr QPointF cubeOrigin{4, 4};  // the drawing inside the padding
// Drawing points per cube unit; the cube runs from −1 to 1, so its edge is 34 points long before
// turning.
constexpr double cubeScale = 17;
constexpr float facingThreshold = 0.15f;

// The cube turned a little off the camera's axes (0.29 rad about right,
// 0.33 rad about down) so that a head-on view still shows its depth.
Quaternion cubeTilt(const Camera& camera)
{
    // A rotation quaternion holds the axis times the sine of half the angle, and the cosine of
    // that half: 0.1445 and 0.9895 belong to 0.145, half of 0.29. The axes are the camera's own,
    // so the tilt looks the same from every direction.
    const Quaternion aboutRight{camera.right.x * 0.14449243f, camera.right.y * 0.14449243f,
                                camera.right.z * 0.14449243f, 0.9895059f};
    const Quaternion aboutDown{camera.down.x * 0.16425234f, camera.down.y * 0.16425234f,
                               camera.down.z * 0.16425234f, 0.98641837f};
    return aboutRight * aboutDown;
}

// A face button: its white letter over the cube, the whole frame taking clicks.
class CubeFaceButton : public QAbstractButton {
public:
    CubeFaceButton(VRTFace face, QWidget* parent) : QAbstractButton(parent), face_(face)
    {
        setFocusPolicy(Qt::TabFocus);
        setText(rawValue(face));
        const QString tip = QStringLiteral("View from ") + title(face);
        setToolTip(tip);
        accessible::setLabel(*this, tip);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(overlayLetterFont());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(workstationAccent(), 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    VRTFace face_;
};

}  // namespace

float cubeFacing(VRTFace face, const Camera& camera)
{
    // camera.normal points away from the viewer, hence the minus: 1 is a face seen squarely,
    // negative values are faces turned away. Opposite faces get opposite values, so at most one of
    // each pair counts as visible.
    return dot(cubeTilt(camera).act(normal(face)), -camera.normal);
}

QPointF cubeDrawingPoint(Float3 cubePoint, const Camera& camera)
{
    const Float3 turned = cubeTilt(camera).act(cubePoint);
    // A parallel projection that drops the depth, centred in the 65 × 60 drawing. A turned point
    // one unit along camera.right lands at (49.5, 30).
    return {32.5 + cubeScale * dot(turned, camera.right), 30 + cubeScale * dot(turned, camera.down)};
}

std::vector<VRTFace> cubeVisibleFaces(const Camera& camera)
{
    std::vector<VRTFace> faces;
    for (VRTFace face : allFaces)
        if (cubeFacing(face, camera) > facingThreshold) faces.push_back(face);
    return faces;
}

std::vector<VRTFace> cubeHiddenFaces(const Camera& camera)
{
    std::vector<VRTFace> faces;
    // The exact negation of the test in cubeVisibleFaces(), so each face is in one list and never
    // in both. setCamera() relies on this to place all six buttons.
    for (VRTFace face : allFaces)
        if (!(cubeFacing(face, camera) > facingThreshold)) faces.push_back(face);
    return faces;
}

VRTOrientationCube::VRTOrientationCube(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    accessible::setLabel(*this, QStringLiteral("3D Orientation Cube"));
    for (VRTFace face : allFaces) {
        auto* button = new CubeFaceButton(face, this);
        connect(button, &QAbstractButton::clicked, this, [this, face] {
            if (model_) model_->vrt().snapVRT(face, pane_);
        });
        buttons_[std::size_t(face)] = button;
        // No button has a place before the first camera; setCamera() shows them.
        button->hide();
    }
}

void VRTOrientationCube::setCamera(const Camera& camera)
{
    if (camera_ == camera) return;
    camera_ = camera;
    for (VRTFace face : cubeVisibleFaces(camera)) {
        // A face's unit normal is also the centre of that face on the cube, so the button sits in
        // the middle of the drawn face.
        const QPointF centre = cubeOrigin + cubeDrawingPoint(normal(face), camera);
        QAbstractButton& button = *buttons_[std::size_t(face)];
        button.setGeometry(qRound(centre.x() - 11), qRound(centre.y() - 11), 22, 22);
        button.show();
    }
    const std::vector<VRTFace> hidden = cubeHiddenFaces(camera);
    const int rowWidth = int(hidden.size()) * 15 + std::max(int(hidden.size()) - 1, 0) * 2;
    // Centres the row, with buttons 15 wide and 2 apart. Three hidden faces take 3 × 15 + 2 × 2 =
    // 49 points, so the row starts at 12 and the buttons stand at 12, 29 and 46.
    int x = (cubeSize.width() - rowWidth) / 2;
    for (VRTFace face : hidden) {
        QAbstractButton& button = *buttons_[std::size_t(face)];
        // The row starts at 4 + 60 + 3 = 67 and ends at 82, leaving the 4 points of padding at the
        // bottom.
        button.setGeometry(x, int(cubeOrigin.y()) + 60 + 3, 15, 15);
        button.show();
        x += 17;
    }
    update();
}

void VRTOrientationCube::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath backing;
    backing.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(backing, QColor::fromRgbF(0, 0, 0, 0.7f));
    if (!camera_) return;
    QColor edge(Qt::white);
    edge.setAlphaF(0.58f);
    // The faces need no sorting by depth, because the visible faces of a cube do not cover each
    // other. Their letters come from the child buttons, which Qt paints over this widget.
    for (VRTFace face : cubeVisibleFaces(*camera_)) {
        // The two axes that span the face, the smaller index first. The three indices add up to 3,
        // which gives the last one: for axis 1, u is 0 and v is 2.
        const int k = axis(face), u = (k + 1) % 3 < (k + 2) % 3 ? (k + 1) % 3 : (k + 2) % 3;
        const int v = 3 - k - u;
        QPainterPath path;
        const std::array<std::pair<float, float>, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
        for (std::size_t c = 0; c < corners.size(); ++c) {
            // The normal already holds ±1 on the face's own axis, so only the other two
            // coordinates are set for each corner. The corners run around the face in order; any
            // other order would cross the outline.
            Float3 point = normal(face);
            point[u] = corners[c].first;
            point[v] = corners[c].second;
            const QPointF shown = cubeOrigin + cubeDrawingPoint(point, *camera_);
            if (c == 0)
                path.moveTo(shown);
            else
                path.lineTo(shown);
        }
        path.closeSubpath();
        // The more squarely a face looks at the viewer, the lighter it is: 0.34 at a facing of 1,
        // and about 0.18 just above the visibility threshold.
        const float grey = std::max(cubeFacing(face, *camera_), 0.0f) * 0.19f + 0.15f;
        painter.fillPath(path, QColor::fromRgbF(grey, grey, grey));
        painter.strokePath(path, QPen(edge, 0.85));
    }
}

}  // namespace cardenor
