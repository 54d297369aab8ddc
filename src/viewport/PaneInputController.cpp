/*
 * Turns the button, hover and wheel events of one pane into changes of a shared Workspace, and
 * paints the strokes still being drawn. A press picks a target in a fixed order of precedence and
 * stores the state at that moment; most drags then compute their result from that stored state,
 * and the release commits or discards it. The host must call update() with a camera first, because
 * presses without one are ignored. Measurement drags live in the Workspace and are shared between
 * panes, so the code compares their pane with its own before touching them. A left gesture also
 * remembers the Workspace's toolCancellation value and goes dead once that value changes.
 */
#include "viewport/PaneInputController.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "measure/AnnotationKey.h"
#include "measure/CalloutFrame.h"
#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "database/StudyAnnotations.h"
#include "segmentation/LesionLine.h"
#include "segmentation/LesionMask.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/IntersectionLimb.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// Thresholds of the gestures, in view points unless noted.
constexpr double centreRadius = 15;
// Largest distance from a crosshair line at which a press still takes hold of that line, measured
// at right angles to it.
constexpr double lineGrab = 6;
constexpr double polygonClose = 8;
constexpr double sphereMargin = 5;
constexpr double leaderReach = 5;
constexpr double dragStart = 3;
constexpr double cardMove = 2;
constexpr double shortestLine = 2;
constexpr double strokeSpacing = 1;
// A vertical drag of this length changes the zoom by a factor of e. The rotate tool also uses it
// as points per radian when the pointer is too near the pane centre to give an angle.
constexpr double zoomPoints = 160;
// Pointer travel that counts as one slice, for the slices tool as well as for the "Scroll Slices"
// button action.
constexpr double sliceStep = 6;
constexpr float smallestZoom = 0.2f;
constexpr float largestZoom = 12;

const QString lineHint = QStringLiteral("Drag a line across the CT target.");
const QString contourHint = QStringLiteral("Segment a lesion first, then select it and trace its new boundary.");

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double norm(Point v) { return std::hypot(v.x, v.y); }

bool isNavigationTool(DrawTool tool) { return tool == DrawTool::zoom || tool == DrawTool::pan; }
bool finishesOnDoubleClick(DrawTool tool) { return tool == DrawTool::openPolygon || tool == DrawTool::closedPolygon; }

bool comparing(const Workspace& m) { return m.primaryOwner && m.primaryOwner->comparison().comparing(); }

// Looks up a pane without inserting it, so a pane that has no stored value yet yields the fallback
// and the Workspace's map stays unchanged.
template <typename V>
V entry(const PaneMap<V>& map, Pane pane, V otherwise)
{
    const auto found = map.find(pane);
    return found != map.end() ? found->second : otherwise;
}

// The factor applies to the zoom at the press, not to the current one, so moving back to the start
// restores it exactly, even after hitting a limit. From zoom 2, dragging 160 points down gives 2 /
// e, about 0.74, and 160 points up gives about 5.4.
float clampedZoom(float initial, double dy)
{
    return std::clamp(float(initial * std::exp(dy / -zoomPoints)), smallestZoom, largestZoom);
}

}  // namespace

PaneInputController::PaneInputController(Workspace& model, Pane pane, PaneInputHost& host, SettingsReader settings)
    : model_(&model), pane_(pane), host_(host), settings_(std::move(settings))
{
}

PaneInputController::~PaneInputController()
{
    // A claim that names this controller must not outlive it.
    if (model_) model_->marks().releaseLineInput(this);
}

// The reader passed to the constructor wins; without one the Workspace's current settings apply,
// and without a Workspace the defaults. Callers therefore get a usable configuration in each case.
StationConfiguration PaneInputController::settings() const
{
    if (settings_) return settings_();
    return model_ ? *model_->settings.current() : StationConfiguration();
}

Workspace* PaneInputController::model() const { return model_.data(); }

// Compares the value stored by leftPress() with the present one. A difference means the tools were
// cancelled during the gesture, and what remains of the drag or release must then not alter the
// Workspace.
bool PaneInputController::sameGeneration() const
{
    return model_ && model_->tools().toolCancellation == gestureGeneration_;
}

// Reads model_ without a check, so callers must already hold a live Workspace. The roll is stored
// under the synced plane, which is why panes that share a plane share one value.
float PaneInputController::roll() const
{
    return entry(model_->paneRoll(), model_->syncedPlane(pane_), 0.0f);
}

bool PaneInputController::isEditingContour() const
{
    return model_ && model_->tools().tool() == DrawTool::segment &&
           model_->marks().activeSegmentationMode() == SegmentationMode::contour;
}

// dragCamera_ covers the plain tool drags, which have no state object of their own. A polygon
// collected click by click does not count between its clicks, as it lives in the Workspace and
// dragCamera_ is reset by then.
bool PaneInputController::hasGesture() const
{
    return batchDrag_ || boxDrag_ || dragCamera_ || ctLine_ || outlineID_ || limbDrag_ || rightPan_ || referenceDrag_ ||
           grabbingCenter_ || pendingHit_;
}

// Button 1 and any number not listed fall to the setting for the right button.
QString PaneInputController::actionFor(int button, const StationConfiguration& settings)
{
    switch (button) {
    case 2: return settings.middle;
    case 3: return settings.button4;
    case 4: return settings.button5;
    default: return settings.right;
    }
}

// ---- Refresh ---------------------------------------------------------------------------------

void PaneInputController::update(std::optional<Camera> camera, std::vector<StatisticsCard> callouts, bool textVisible,
                                 BeginBatchDrag beginBatchDrag)
{
    textVisible_ = textVisible;
    camera_ = std::move(camera);
    // Frames are compared by index, so a mere change of order counts as a change too. Starting
    // from the difference in count keeps the loop from indexing past the shorter list, and the
    // comparison has to come before callouts_ is overwritten.
    bool framesChanged = callouts.size() != callouts_.size();
    for (std::size_t i = 0; !framesChanged && i < callouts.size(); ++i)
        framesChanged = !(callouts[i].frame() == callouts_[i].frame());
    callouts_ = std::move(callouts);
    if (framesChanged) host_.cursorRectsChanged();
    beginBatchDrag_ = std::move(beginBatchDrag);
    // Both checks run after the new camera is in place, because the sketch is judged against
    // camera_.
    validateCTLine();
    validateSketch();
}

// Keeps the claim on line input in step with ctLine_: it is taken when a line first appears and
// given up whenever the line is cleared. Replacing one line by another keeps the existing claim.
// Go through this method instead of assigning ctLine_, except to move the end of a line that
// already exists.
void PaneInputController::setCTLine(std::optional<CTLine> line)
{
    const bool had = ctLine_.has_value();
    ctLine_ = std::move(line);
    if (model_) {
        if (!ctLine_) model_->marks().releaseLineInput(this);
        else if (!had) model_->marks().claimLineInput(this);
    }
    host_.requestRedraw();
}

// A line survives only while the segment tool, the segmentation mode, the cancellation value and
// the source volume are those it was begun with. Otherwise dragCamera_ goes as well, so the rest
// of the drag cannot turn into a gesture of whatever tool is now active.
void PaneInputController::validateCTLine()
{
    if (!ctLine_) return;
    Workspace* m = model();
    bool valid = m && m->tools().tool() == DrawTool::segment && m->tools().toolCancellation == gestureGeneration_ &&
                 m->marks().activeSegmentationMode() == ctLine_->mode;
    if (valid) {
        const auto source = m->marks().segmentationVolume(ctLine_->mode, pane_);
        valid = source && source->id() == ctLine_->source;
    }
    if (valid) return;
    setCTLine(std::nullopt);
    dragCamera_.reset();
}

void PaneInputController::validateSketch()
{
    if (sketchPlane_) {
        // The sketch ends when the view leaves the plane it was begun on: a dot product of 0.99999
        // allows a tilt of about a quarter of a degree, and the second test allows a shift of 0.01
        // along the normal. Panning within the plane or zooming passes both tests; the outline is
        // still applied with the camera stored in sketchPlane_.
        const bool valid = isEditingContour() && sameGeneration() && camera_ &&
                           dot(camera_->normal, sketchPlane_->normal) >= 0.99999f &&
                           std::abs(dot(sketchPlane_->normal, camera_->center - sketchPlane_->center)) <= 0.01f;
        if (!valid) endSketch();
    }
    host_.requestRedraw();
}

void PaneInputController::endSketch()
{
    // Releases the claim only if a trace was running, so ending a sketch that never began leaves
    // the claim of a CT line alone. The test must come before outlineID_ is reset.
    if (outlineID_ && model_) model_->marks().releaseLineInput(this);
    outlineID_.reset();
    sketchPlane_.reset();
    stroke_.clear();
    host_.requestRedraw();
}

void PaneInputController::endBoxDrag()
{
    if (!boxDrag_) return;
    boxDrag_.reset();
    host_.setPointer(PointerShape::arrow);
    host_.cursorRectsChanged();
}

// Sets the pointer to the arrow even when no batch drag was running; leftRelease() follows up with
// updateCursor() to restore the hand where one is due.
void PaneInputController::endBatchDrag()
{
    batchDrag_ = {};
    dragCamera_.reset();
    host_.setPointer(PointerShape::arrow);
}

void PaneInputController::endRightPan()
{
    if (!rightPan_) return;
    rightPan_.reset();
    host_.setPointer(PointerShape::arrow);
    host_.cursorRectsChanged();
}

// Abandons whatever is in progress. Traced outlines, CT lines and pending selections are dropped
// without effect, while changes a drag has already made in the Workspace stay.
void PaneInputController::endInteractions()
{
    endBatchDrag();
    endSketch();
    if (limbDrag_) {
        limbDrag_.reset();
        host_.setPointer(PointerShape::arrow);
    }
    endBoxDrag();
    endRightPan();
    setCTLine(std::nullopt);
    dragCamera_.reset();
    // A sphere moved so far is kept as the release would have kept it.
    saveReferenceDrag();
    grabbingCenter_ = false;
    pendingHit_.reset();
    // The measurement drag belongs to the Workspace, and another pane may own it, so it is ended
    // only if it was begun here.
    if (model_ && model_->marks().measurementDrag() && model_->marks().measurementDrag()->pane == pane_)
        model_->marks().endMeasurementDrag();
}

// ---- Pointer shape and hover -------------------------------------------------------------

void PaneInputController::updateCursor(Point at)
{
    // While a drag runs, the pointer shape belongs to that gesture, so hovering must not replace
    // the closed hand.
    if (!model_ || !camera_ || dragCamera_ || rightPan_ || !host_.isWindowKey()) return;
    bool hand = std::any_of(callouts_.begin(), callouts_.end(),
                            [&](const StatisticsCard& card) { return card.frame().contains(at); });
    // The callback serves here as a mere hit test and its handler is thrown away. It must
    // therefore have no effect until the returned handler is called.
    if (!hand && beginBatchDrag_) hand = beginBatchDrag_(at).has_value();
    if (!hand && !model_->marks().measurementDrag()) hand = model_->limb(at, pane_, *camera_).has_value();
    host_.setPointer(hand ? PointerShape::openHand : PointerShape::arrow);
}

void PaneInputController::moved(Point at)
{
    updateCursor(at);
    // The rubber band of the next side of a polygon drawn click by click.
    if (model_ && camera_ && model_->marks().measurementDrag() && model_->marks().measurementDrag()->collecting &&
        model_->marks().measurementDrag()->pane == pane_)
        model_->marks().dragMeasurement(pane_, camera_->worldPoint(at));
}

// ---- Buttons -------------------------------------------------------------------------------

void PaneInputController::press(const PointerEvent& event)
{
    if (event.button == 0) leftPress(event);
    else if (event.button == 1 || (event.button >= 2 && event.button <= 4)) rightPress(event);
}

void PaneInputController::drag(const PointerEvent& event)
{
    if (event.button == 0) leftDrag(event.position);
    else if (event.button >= 1 && event.button <= 4) rightDrag(event);
}

void PaneInputController::release(const PointerEvent& event)
{
    if (event.button == 0) leftRelease(event.position);
    else if (event.button >= 1 && event.button <= 4) rightRelease(event);
}

// ---- Left press ----------------------------------------------------------------------------

void PaneInputController::leftPress(const PointerEvent& event)
{
    Workspace* mp = model();
    // A left press during a right-button gesture is ignored as a whole, so the two never share the
    // stored start values.
    if (rightPan_ || !mp || !camera_) return;
    Workspace& m = *mp;
    const bool modified = event.modifiers.any();
    // Takes over the flag left by the previous click and clears it at once, so it can affect just
    // the click that directly follows.
    const bool spent = closedByFirstClick_;
    closedByFirstClick_ = false;

    setCTLine(std::nullopt);
    // The undo action outlives a press only if that press is the second of a double click. That
    // lets the double click put back the cursor that its first click moved.
    if (event.clickCount != 2) undoFirstPick_ = {};
    pendingHit_.reset();
    collapseOnClick_ = toggleOffOnClick_ = false;
    boxDrag_.reset();
    host_.makeFirstResponder();
    start_ = event.position;
    // Positions during the drag are converted through this copy, since update() may replace
    // camera_ meanwhile, for instance because the drag itself pans the view. Branches that use up
    // the press reset it, which makes continueToolGesture() return at once.
    dragCamera_ = camera_;
    m.focus(pane_);
    // From here on sameGeneration() answers for this gesture; all later steps that check it depend
    // on this assignment.
    gestureGeneration_ = m.tools().toolCancellation;
    grabbingCenter_ = false;
    crosshairDragNormal_.reset();
    limbDrag_.reset();
    referenceDrag_.reset();
    batchDrag_ = {};
    const Camera camera = *camera_;
    const bool projection = m.isProjection(pane_);

    // The export range box of a batch preview.
    if (event.clickCount == 1 && beginBatchDrag_) {
        // An empty result means the press missed the box, and the search for a target goes on.
        // Otherwise the handler receives the positions of the drag until the release.
        if (std::optional<BatchDrag> handler = beginBatchDrag_(start_)) {
            batchDrag_ = std::move(*handler);
            host_.setPointer(PointerShape::closedHand);
            return;
        }
    }

    if (pressReferenceSphere(m)) return;

    // The crosshair centre of comparison and oblique panes.
    pivot_ = camera.viewPoint(m.cursorPoint(pane_));
    const bool compared = comparing(m);
    // Comparison and oblique panes give the centre precedence over polygons, cards and marks,
    // whichever tool is active. Elsewhere the centre is tested later, in beginToolGesture(), after
    // marks and cards had their chance. Contour tracing is excluded so that a boundary may start
    // on the crosshair.
    if (textVisible_ && !isEditingContour() && (compared || (m.tabs().isObliqueSession && !projection)) && !modified &&
        m.referenceLines() && event.clickCount == 1 && distance(start_, pivot_) <= centreRadius) {
        grabbingCenter_ = true;
        if (compared) undoFirstPick_ = m.cursorRestoreAction(pane_);
        if (projection) m.cine().setPlaying(false, pane_);
        m.placeCursorOnPlane(camera, pane_);
        return;
    }

    // A polygon drawn click by click.
    if (const auto& collecting = m.marks().measurementDrag();
        collecting && collecting->collecting && collecting->pane == pane_) {
        // mark refers into the Workspace's own drag, so finish and point are settled before
        // collectMeasurementPoint() is called, and mark is not read after it.
        const ImageMeasurement& mark = collecting->mark;
        bool finish = event.clickCount >= 2 && finishesOnDoubleClick(mark.tool);
        Float3 point = world(start_);
        // A closed polygon also ends with a single click less than 8 points from its first corner.
        // That click is a command to close and not a corner, so the vertex at the back of the list
        // is passed instead of the clicked position.
        if (mark.tool == DrawTool::closedPolygon && mark.vertices.size() > 1 &&
            distance(start_, camera.viewPoint(mark.a)) < polygonClose) {
            finish = true;
            point = mark.vertices.back();
        }
        m.marks().collectMeasurementPoint(pane_, point, finish);
        dragCamera_.reset();
        // The second click of a double click that closes the polygon on its
        // first click must not also maximise the pane.
        closedByFirstClick_ = finish && event.clickCount == 1;
        return;
    }

    // A statistics card, topmost first.
    for (auto card = callouts_.rbegin(); card != callouts_.rend(); ++card) {
        // The list is walked from the back because later cards lie on top; where two overlap, the
        // visible one is taken.
        if (!card->frame().contains(start_)) continue;
        dragCamera_.reset();
        if (card->mark.segmentation) m.marks().updateMeasurement(card->mark);
        // The card is held as a copy from the time of the press, because update() may replace
        // callouts_ during the drag. moveCard() adds the pointer's total movement to this copy's
        // position. Whether the press was a click or a move is decided at the release, through
        // movedBox_.
        boxDrag_ = BoxDrag{*card, modified};
        movedBox_ = false;
        host_.setPointer(PointerShape::closedHand);
        return;
    }

    // A contour traced by hand.
    if (isEditingContour() && !modified) {
        // The trace must begin on a lesion that is already segmented, since the outline is applied
        // to that lesion's id. A press elsewhere only shows the hint.
        if (const std::optional<ImageMeasurement> lesion = m.marks().segmentedMark(world(start_), pane_)) {
            outlineID_ = lesion->id;
            sketchPlane_ = camera;
            stroke_ = {start_};
            m.marks().claimLineInput(this);
        } else {
            m.marks().segmentationStatus.set(contourHint);
        }
        return;
    }

    if (event.clickCount == 2) {
        dragCamera_.reset();
        // The first click already closed a polygon, so its partner is swallowed.
        if (spent) return;
        const std::optional<MeasurementHit> hit = m.marks().measurementHit(start_, pane_, camera, textVisible_);
        if (hit && hit->mark.tool == DrawTool::annotate) {
            m.marks().updateMeasurement(hit->mark);
            m.marks().annotationDraft.set(hit->mark);
            return;
        }
        if (undoFirstPick_) {
            // The action is moved out and the member emptied before the call, so it can run once
            // at most. It puts back the cursor moved by the first click before the pane is
            // maximised.
            const auto undo = std::move(undoFirstPick_);
            undoFirstPick_ = {};
            undo();
        }
        m.layout().toggleMaximized(pane_);
        return;
    }

    // With a modifier held, the segment tool behaves like the others here, so marks can be
    // selected without leaving it.
    if (modified || m.tools().tool() != DrawTool::segment) {
        m.marks().clearInspection();
        const std::optional<MeasurementHit> hit =
            textVisible_ ? m.marks().measurementHit(start_, pane_, camera, true) : std::nullopt;
        // A leader line crossing the inside of a region can still be clicked, whereas the edge of
        // a mark takes precedence over it.
        const bool onMarkEdge = hit && hit->part != MeasurementHit::Part::interior;
        if (!onMarkEdge && pressLeaderLine(m, modified)) return;

        if (!modified && textVisible_ && !hit) {
            if (const auto limb = m.limb(start_, pane_, camera)) {
                pivot_ = camera.viewPoint(m.cursorPoint(pane_));
                PaneMap<Quaternion> peers;
                // An oblique session turns its planes together, so the rotations of the other
                // planes are stored at the press. Outside such a session peers stays empty, and
                // continueToolGesture() takes that as the sign to turn just the target.
                if (m.tabs().isObliqueSession)
                    for (Pane plane : Workspace::obliquePanes)
                        if (plane != pane_) peers.emplace(plane, m.planeRotation(plane));
                limbDrag_ = LimbDrag{limb->target, m.rotation(limb->target), roll(), std::move(peers)};
                host_.setPointer(PointerShape::closedHand);
                return;
            }
        }
        if (!hit) {
            // A modified press on empty space must not start a tool: with command it toggles the
            // mark of this pane, with other modifiers it does nothing.
            if (modified) {
                if (event.modifiers.command) m.linking().toggleMark(pane_);
                dragCamera_.reset();
                return;
            }
            beginToolGesture(m, camera, std::nullopt);
            return;
        }
        m.marks().updateMeasurement(hit->mark);
        const auto& selected = m.marks().selectedIDs();
        // Pressing a mark that is already selected leaves the selection alone until the release,
        // so that several marks can be dragged together. With three marks selected, a plain click
        // on one reduces the selection to it, while a drag clears pendingHit_ first and keeps all
        // three.
        if (std::find(selected.begin(), selected.end(), hit->mark.id) != selected.end()) {
            toggleOffOnClick_ = modified;
            collapseOnClick_ = !modified;
        } else {
            m.marks().selectMeasurement(hit->mark.id, modified);
        }
        pendingHit_ = hit;
        return;
    }

    // A segmentation click: a CT line to draw, or a seed.
    const SegmentationMode mode = m.marks().activeSegmentationMode();
    // Modes other than uptake start a line if the pane has a source volume for them, and the
    // segmentation waits for the release. Uptake, or a pane without such a volume, is segmented at
    // once with the clicked point as the seed.
    if (mode != SegmentationMode::uptake) {
        if (const auto source = m.marks().segmentationVolume(mode, pane_)) {
            setCTLine(CTLine{mode, source->id(), start_});
            return;
        }
    }
    dragCamera_.reset();
    m.marks().segment(camera, pane_, std::nullopt, camera.worldPoint(start_));
}

// Returns true if the press took hold of a sphere; the caller then does nothing more with it. A
// press that misses drops any existing selection of a sphere and lets the search go on.
bool PaneInputController::pressReferenceSphere(Workspace& m)
{
    PatientNotes* notes = m.marks().patientNotes.get();
    if (!notes) return false;
    if (textVisible_) {
        if (const auto volume = m.marks().referenceVolume(pane_)) {
            const bool flattened = m.isProjection(pane_);
            const auto spheres = notes->references().find(annotationKey(*volume));
            if (spheres != notes->references().end()) {
                for (const auto& [organ, mark] : spheres->second) {
                    const std::optional<Rect> circle = sphereSection(organ, mark.a, *camera_, flattened);
                    // The grab area is the drawn circle plus 5 points: a circle 30 points wide is
                    // caught up to 20 points from its centre. The first match in the order of the
                    // map wins, not the nearest.
                    if (!circle || distance(start_, circle->center()) > circle->width / 2 + sphereMargin) continue;
                    notes->selectedReference.set(PatientNotes::SelectedReference{mark.id, organ, volume});
                    // The original centre is kept so that leftDrag() can add the pointer's
                    // movement to it, and the sphere does not jump to the pointer when caught off
                    // centre.
                    referenceDrag_ = ReferenceDrag{organ, volume, mark.a};
                    return true;
                }
            }
        }
    }
    if (notes->selectedReference()) notes->selectedReference.set(std::nullopt);
    return false;
}

bool PaneInputController::pressLeaderLine(Workspace& m, bool modified)
{
    const auto slab = m.slabs().find(pane_);
    const float thickness = slab != m.slabs().end() ? slab->second.thickness : 0;
    const StatisticsCard* winner = nullptr;
    // Starting at the reach means a line counts only if it is closer than 5 points. Because the
    // comparison is strict and the cards are visited from the top, the upper card wins a tie.
    double best = leaderReach;
    for (auto card = callouts_.rbegin(); card != callouts_.rend(); ++card) {
        const auto connector = card->connector(*camera_, pane_, thickness);
        if (!connector) continue;
        const double d = distanceFromPoint(start_, connector->first, connector->second);
        if (d < best) {
            best = d;
            winner = &*card;
        }
    }
    if (!winner) return false;
    // A copy, since winner points into callouts_, whose contents are replaced whenever update()
    // runs.
    const ImageMeasurement mark = winner->mark;
    if (mark.segmentation) m.marks().updateMeasurement(mark);
    m.marks().selectMeasurement(mark.id, modified);
    dragCamera_.reset();
    return true;
}

// ---- Tool gestures -------------------------------------------------------------------------

void PaneInputController::beginToolGesture(Workspace& m, const Camera& camera, const std::optional<MeasurementHit>& hit)
{
    // The values stored here are the base for the whole drag. Window, pan, zoom and angles are
    // computed from them plus the total movement, so rounding does not build up and returning to
    // the start undoes the change.
    const PaneIntensity intensity = m.windowing().intensity(pane_);
    windowTarget_ = m.windowing().windowTarget(pane_);
    initialWindow_ = intensity.windowWidthLevel();
    initialEmission_ = intensity.emission;
    const Pane synced = m.syncedPlane(pane_);
    initialPan_ = entry(m.pan(), synced, Float2{0, 0});
    initialZoom_ = entry(m.zoom(), synced, 1.0f);
    initialAngle_ = m.cine().projectionAngle(pane_);
    lastY_ = start_.y;
    pivot_ = camera.viewPoint(m.cursorPoint(pane_));

    const DrawTool tool = m.tools().tool();
    const bool projection = m.isProjection(pane_);
    // In projections the zoom and pan tools keep working at the crosshair centre, and active grips
    // also take precedence over it.
    const bool nearCentre = textVisible_ && !(projection && isNavigationTool(tool)) && !m.gripsActive() &&
                            m.referenceLines() && distance(start_, pivot_) <= centreRadius;

    // The measurement tools get the first chance. If the Workspace accepts the press, none of the
    // crosshair steps below may run, or one drag would move both a mark and the cursor.
    if (m.marks().beginMeasurementDrag(pane_, hit, start_, camera, !nearCentre)) {
        if (projection) m.cine().setPlaying(false, pane_);
        return;
    }

    if (!nearCentre) {
        const bool comparingCursor = comparing(m) && tool == DrawTool::cursor;
        if (textVisible_ && m.referenceLines() && (comparingCursor || projection) && !m.isVRT() &&
            !isNavigationTool(tool)) {
            const IntersectionLimb* nearest = nullptr;
            double best = std::numeric_limits<double>::infinity();
            const std::vector<IntersectionLimb> limbs = m.intersections(pane_, camera);
            for (const auto& limb : limbs) {
                // The cross product with the line's direction gives the distance at right angles,
                // provided the direction has unit length. With the centre at (100, 100), direction
                // (1, 0) and a press at (180, 104), it is 4, which lies within the 6 points of
                // lineGrab.
                const double d = std::abs((start_.x - pivot_.x) * limb.direction.y -
                                          (start_.y - pivot_.y) * limb.direction.x);
                if (d < best) {
                    best = d;
                    nearest = &limb;
                }
            }
            if (nearest && best <= lineGrab) {
                crosshairDragNormal_ = Point{-nearest->direction.y, nearest->direction.x};
                grabbingCenter_ = true;
                if (projection) m.cine().setPlaying(false, pane_);
                return;
            }
        }
    }
    if (nearCentre || tool == DrawTool::cursor || projection) {
        // The restore action must be fetched before the cursor moves, or it would bring back the
        // new position.
        undoFirstPick_ = m.cursorRestoreAction(pane_);
        if (nearCentre) {
            grabbingCenter_ = true;
            m.placeCursorOnPlane(camera, pane_);
            if (projection) m.cine().setPlaying(false, pane_);
            return;
        }
    }
    initialRoll_ = roll();
    if (projection) m.cine().setPlaying(false, pane_);
    // The cursor tool acts on the press itself, so a click without movement places the cursor too.
    if (tool == DrawTool::cursor) continueToolGesture(start_);
}

void PaneInputController::continueToolGesture(Point p)
{
    Workspace* mp = model();
    // A missing dragCamera_ marks a press that was already used up, and a changed generation one
    // that was cancelled; both end the gesture without a message.
    if (!mp || !dragCamera_ || !sameGeneration()) return;
    Workspace& m = *mp;
    const Camera camera = *dragCamera_;
    const double dx = p.x - start_.x;
    const double dy = p.y - start_.y;

    if (grabbingCenter_) {
        Point h{dx, dy};
        // A drag begun on one line moves it only across itself: the movement is projected onto the
        // line's normal. With a horizontal line the normal is (0, 1), so a movement of (10, 7)
        // becomes (0, 7) and the other line stays in place.
        if (const auto& n = crosshairDragNormal_) {
            const double along = h.x * n->x + h.y * n->y;
            h = {n->x * along, n->y * along};
        }
        // The movement is added to the old centre, not replaced by the pointer position, so a
        // centre caught 10 points off does not jump.
        m.locate(camera.worldPoint({pivot_.x + h.x, pivot_.y + h.y}), pane_, camera);
        return;
    }
    if (m.marks().measurementDrag() && m.marks().measurementDrag()->pane == pane_) {
        m.marks().dragMeasurement(pane_, measurementDragPoint(p));
        return;
    }
    if (limbDrag_) {
        const Point d = minus(p, pivot_);
        // Near the centre a tiny movement would swing the angle wildly, so positions within 3
        // points of it are ignored and the last rotation stays.
        if (norm(d) <= dragStart) return;
        const Point from = minus(start_, pivot_);
        // The angle between the press and the pointer as seen from the centre. From a press 100
        // points to its right to a pointer 100 points below it, the result is pi / 2. The product
        // of the two flip factors below reverses the sense when just one axis is mirrored.
        const float a = float(std::atan2(d.y, d.x) - std::atan2(from.y, from.x));
        const Float2 f = m.flip(pane_);
        const Quaternion q = Quaternion::fromAxisAngle(camera.normal, a * f.x * f.y);
        if (!limbDrag_->peers.empty()) {
            m.applyPlaneRotation(q, limbDrag_->peers);
        } else {
            // The turn is applied to the rotation stored at the press, so repeated moves do not
            // add up. If the target is this pane, its roll is reduced by the same angle, again
            // from the value at the press.
            m.setRotation(q * limbDrag_->rotation, limbDrag_->target);
            if (limbDrag_->target == pane_) {
                const float rolled = limbDrag_->sourceRoll - a;
                m.paneRoll.modify([&](PaneMap<float>& rolls) { rolls[m.syncedPlane(pane_)] = rolled; });
            }
        }
        return;
    }

    const bool projection = m.isProjection(pane_);
    switch (m.tools().tool()) {
    case DrawTool::cursor:
        m.locate(camera.worldPoint(p), pane_, camera);
        break;
    case DrawTool::window:
        dragWindow(dx, dy);
        break;
    case DrawTool::zoom:
        m.setZoom(clampedZoom(initialZoom_, dy), pane_);
        break;
    case DrawTool::pan: {
        const Float2 f = m.flip(pane_);
        const double s = camera.scale;
        // camera.scale converts view points to world units, so the picture follows the pointer at
        // any zoom. At scale 0.5, with no flip, 20 points to the right lower the horizontal pan by
        // 10.
        m.setPan({float(initialPan_.x - dx * s * f.x), float(initialPan_.y - dy * s * f.y)}, pane_);
        break;
    }
    case DrawTool::rotate:
        if (projection) {
            const double sensitivity = settings().rotationSensitivity;
            // Adding 360 keeps moderate drags to the left positive: at sensitivity 1, from 10
            // degrees, 30 points to the left give 340. With 400 points the sum is -30, which fmod
            // leaves negative, and the next line turns it into 330.
            double angle = std::fmod(sensitivity * dx + initialAngle_ + 360, 360.0);
            if (angle < 0) angle += 360;  // a drag of more than a turn to the left
            m.cine().setProjectionAngle(float(angle), pane_);
        } else {
            const Point c{camera.size.width / 2, camera.size.height / 2};
            double a;
            // Far enough from the pane centre, the picture turns with the pointer by the signed
            // angle between the two directions, taken from their cross and dot products. If the
            // press lies within 8 points of the centre or the pointer within 2, that angle is
            // unreliable, and horizontal travel is used at 160 points per radian.
            if (distance(start_, c) > 8 && distance(p, c) > 2) {
                const Point u = minus(start_, c);
                const Point v = minus(p, c);
                a = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
            } else {
                a = dx / zoomPoints;
            }
            const Float2 f = m.flip(pane_);
            const float rolled = float(initialRoll_ - a * f.x * f.y);
            m.paneRoll.modify([&](PaneMap<float>& rolls) { rolls[m.syncedPlane(pane_)] = rolled; });
        }
        break;
    case DrawTool::slices:
        if (!projection) {
            // Works from move to move, unlike the other tools: lastY_ advances to the pointer each
            // time and the fraction is passed on unrounded, so 3 points are half a step.
            // rightDrag() hands over whole steps instead.
            m.pointerStep(pane_, nullptr, float((p.y - lastY_) / sliceStep), camera.normal);
            lastY_ = p.y;
        }
        break;
    default:
        break;  // drawing tools act through the measurement drag
    }
}

void PaneInputController::dragWindow(double dx, double dy)
{
    Workspace* m = model();
    // Without a window target the pane has nothing to adjust, and the drag has no effect.
    if (!m || !windowTarget_) return;
    const double sensitivity = settings().sensitivity;
    dx *= sensitivity;
    dy *= sensitivity;
    if (*windowTarget_ == WindowTarget::emission) {
        const Float2 offset{float(dx), float(dy)};
        // The emission and MIP panes change the bounds, other panes the window; both work from the
        // values at the press.
        if (pane_ == Pane::emission || pane_ == Pane::mip) m->windowing().dragEmissionBounds(initialEmission_, pane_, offset);
        else m->windowing().dragEmissionWindow(initialEmission_, pane_, offset);
        return;
    }
    const double w0 = initialWindow_.width;
    const double l0 = initialWindow_.level;
    // Wide windows move faster, while widths up to 200 change by 1 per point. From width 400 and
    // level 40 the factor is 2, so at sensitivity 1 a drag of 10 right and 5 up gives width 420
    // and level 50.
    const double k = std::max(w0 / 200, 1.0);
    m->windowing().setAnatomicalWindow(float(w0 + dx * k), float(l0 - dy * k), std::nullopt, pane_);
}

// Reads model_ and dragCamera_ unchecked; both callers test them first. Drag and release share
// this method, so the preview and the finished mark agree on the end point.
Float3 PaneInputController::measurementDragPoint(Point p) const
{
    const auto& drag = model_->marks().measurementDrag();
    if (drag && drag->mark.tool == DrawTool::annotate && !drag->editing && distance(p, start_) < dragStart) {
        // A click without movement leaves a short arrow pointing into the pane.
        const double across = 4544 / std::hypot(36.0, 36.0) + 16 / std::numbers::sqrt2;
        const double down = 16 / std::numbers::sqrt2;
        const Size size = dragCamera_->size;
        // The sign points away from the nearer side, so the second point falls towards the middle
        // of the pane. A click at (300, 200) in a pane of 400 by 400 puts it at about (199.4,
        // 211.3).
        const double x = start_.x >= size.width / 2 ? start_.x - across : start_.x + across;
        const double y = size.height - start_.y > 16 ? start_.y + down : start_.y - down;
        return world({x, y});
    }
    return world(p);
}

// ---- Left drag and release --------------------------------------------------------------------

void PaneInputController::leftDrag(Point p)
{
    // Once the pointer has been dragged the press was no mere click, and a later double click must
    // not take its result back.
    undoFirstPick_ = {};
    if (batchDrag_) {
        if (sameGeneration()) batchDrag_(p);
        return;
    }
    if (referenceDrag_) {
        Workspace* m = model();
        if (!m || !dragCamera_ || !m->marks().patientNotes) return;
        const auto& selected = m->marks().patientNotes->selectedReference();
        const auto spheres = m->marks().patientNotes->references().find(annotationKey(*referenceDrag_->source));
        // The sphere may have been deselected or removed since the press, and the volume may have
        // changed, so all of this is checked on each move. The final position goes to the
        // annotation files at the release, through saveReferenceDrag().
        if (selected && selected->source == referenceDrag_->source &&
            spheres != m->marks().patientNotes->references().end() && spheres->second.contains(referenceDrag_->role)) {
            const Float3 centre = referenceDrag_->origin + (world(p) - world(start_));
            m->marks().setReferenceSphere(referenceDrag_->role, referenceDrag_->source, centre, std::nullopt, false);
        }
        return;
    }
    if (outlineID_) {
        // Points closer than 1 view point to the last one are skipped, which keeps slow strokes
        // from piling up near-identical vertices.
        if (stroke_.empty() || distance(p, stroke_.back()) >= strokeSpacing) stroke_.push_back(p);
        host_.requestRedraw();
        return;
    }
    // If this drops the line, dragCamera_ is gone too, so the code further down does nothing with
    // the move.
    validateCTLine();
    if (ctLine_) {
        ctLine_->end = p;
        host_.requestRedraw();
        return;
    }
    if (boxDrag_) {
        moveCard(p);
        return;
    }
    if (pendingHit_) {
        Workspace* m = model();
        // Up to 3 points of movement the press still counts as a click. Beyond that the pending
        // hit becomes a drag, and since beginToolGesture() works from start_, the distance covered
        // so far is not lost.
        if (distance(p, start_) < dragStart || !m || !dragCamera_ || !sameGeneration()) return;
        const MeasurementHit hit = *pendingHit_;
        pendingHit_.reset();
        const auto& marks = m->marks().measurements();
        // The mark may have been deleted between press and drag; beginning a drag with the stored
        // copy would then act on something that no longer exists.
        const bool present = std::any_of(marks.begin(), marks.end(),
                                         [&](const ImageMeasurement& mark) { return mark.id == hit.mark.id; });
        if (!present) {
            dragCamera_.reset();
            return;
        }
        beginToolGesture(*m, *dragCamera_, hit);
    }
    continueToolGesture(p);
}

void PaneInputController::moveCard(Point p)
{
    const double dx = p.x - start_.x;
    const double dy = p.y - start_.y;
    // The threshold applies until the card first moves. After that, positions close to the start
    // are accepted, so the card can be brought back.
    if (!movedBox_ && std::hypot(dx, dy) < cardMove) return;
    Workspace* m = model();
    if (!m || !camera_ || !sameGeneration()) return;
    const Camera& camera = *camera_;
    const StatisticsCard& card = boxDrag_->card;
    const ImageMeasurement& mark = card.mark;
    const std::optional<Region> region = mark.region();
    const auto slab = m->slabs().find(pane_);
    const float thickness = slab != m->slabs().end() ? slab->second.thickness : 0;
    const std::optional<float> visible = mark.visibleSize(camera, pane_, thickness);
    const Size bounds = camera.size;
    // Besides skipping marks not visible in this pane, this guarantees that region holds a value
    // whenever there is no segmentation, which the code further down relies on.
    if ((!region && !mark.segmentation) || !visible || !(bounds.width > 0) || !(bounds.height > 0)) return;
    movedBox_ = true;

    // The card avoids its fixed obstacles and the other cards as they stand now, the latter with a
    // gap of 2 points; its own frame is left out, or it would block itself.
    std::vector<Rect> obstacles = card.fixedObstacles;
    for (const StatisticsCard& other : callouts_)
        if (other.id() != card.id()) obstacles.push_back(other.expandedFrame.outset(2));

    const Point centre = card.expandedFrame.center();
    // The desired centre as a fraction of the pane: a centre at x 150 moved by 50 in a pane 400
    // wide gives 0.5.
    const double fx = (centre.x + dx) / bounds.width;
    const double fy = (centre.y + dy) / bounds.height;
    Point anchor;
    double radius = 0;
    if (mark.segmentation) {
        const Rect r = mark.segmentation->screenBounds(camera).value_or(Rect{});
        anchor = r.center();
        radius = std::max(std::abs(r.width), std::abs(r.height)) / 2;
    } else {
        anchor = camera.viewPoint(region->center);
        // For a sphere the size visible in this view counts instead of its full radius. Dividing
        // by the scale turns it into view points.
        radius = (mark.tool == DrawTool::voi ? *visible : region->radius) / camera.scale;
    }
    const Size size{std::abs(card.expandedFrame.width), std::abs(card.expandedFrame.height)};
    // If no frame can be found, the card stays at its last position. The pane size is stored along
    // with the centre.
    if (const std::optional<Rect> frame = calloutFrame(size, anchor, radius, obstacles, bounds, fx, fy, false, false))
        m->marks().moveStatisticsBox(card.id(), pane_, frame->center(), bounds);
}

// Finishes the gesture in the same order of precedence as leftDrag(). The batch drag comes first
// because it has to end even if the Workspace is gone.
void PaneInputController::leftRelease(Point p)
{
    Workspace* m = model();
    if (batchDrag_) {
        endBatchDrag();
        updateCursor(p);
        return;
    }
    if (!m) return;
    if (!referenceDrag_) {
        if (outlineID_ && sketchPlane_) {
            // Two points or fewer enclose no area and leave the lesion as it was. The sketch is
            // ended afterwards, because applying it still needs the plane and the id.
            if (stroke_.size() > 2 && sameGeneration()) {
                std::vector<Point> points = stroke_;
                points.push_back(p);
                m->marks().applyOutline(points, *sketchPlane_, *outlineID_);
            }
            endSketch();
            dragCamera_.reset();
            return;
        }
        validateCTLine();
        if (ctLine_ && m && dragCamera_) {
            // The camera is copied and the line cleared before the segmentation starts, so the
            // claim on line input is already released when the Workspace goes to work.
            const Camera camera = *dragCamera_;
            setCTLine(std::nullopt);
            dragCamera_.reset();
            if (distance(p, start_) >= shortestLine) {
                const Float3 a = camera.worldPoint(start_);
                const Float3 b = camera.worldPoint(p);
                // The midpoint of the line serves as the seed. A line shorter than 2 points counts
                // as a click and brings up the hint instead.
                m->marks().segment(camera, pane_, LesionLine{a, b}, (a + b) * 0.5f);
            } else {
                m->marks().segmentationStatus.set(lineHint);
            }
            return;
        }
        if (!boxDrag_) {
            // Applies the change of selection that leftPress() put off. pendingHit_ is still set
            // only if no drag began.
            if ((collapseOnClick_ || toggleOffOnClick_) && pendingHit_ && sameGeneration())
                m->marks().selectMeasurement(pendingHit_->mark.id, toggleOffOnClick_);
            // The last position is passed on before finishing, since the release may lie beyond
            // the last move event. A polygon in collection is left open, because it ends with a
            // later click and not with a release.
            if (!grabbingCenter_ && m && dragCamera_ && m->marks().measurementDrag() &&
                m->marks().measurementDrag()->pane == pane_ && !m->marks().measurementDrag()->collecting) {
                m->marks().dragMeasurement(pane_, measurementDragPoint(p));
                m->marks().finishMeasurementDrag(pane_);
            }
            const bool turnedLimb = limbDrag_.has_value();
            limbDrag_.reset();
            pendingHit_.reset();
            dragCamera_.reset();
            grabbingCenter_ = false;
            if (turnedLimb) updateCursor(p);
            return;
        }
        // A press that never moved the card toggles it, using the modifier state from the press
        // and not the one at release.
        if (!movedBox_ && sameGeneration())
            m->marks().toggleStatisticsBox(boxDrag_->card.id(), pane_, boxDrag_->extend);
        endBoxDrag();
        return;
    }
    saveReferenceDrag();
    dragCamera_.reset();
}

void PaneInputController::saveReferenceDrag()
{
    if (!referenceDrag_) return;
    // The state is copied and cleared first, so a release that follows endInteractions() does not
    // save a second time. The sphere is looked up afresh, as it may have been removed meanwhile,
    // and the stored value is the one saved, also after a press without movement.
    const ReferenceDrag moved = *referenceDrag_;
    referenceDrag_.reset();
    Workspace* m = model();
    if (!m || !m->marks().patientNotes || !moved.source) return;
    const auto spheres = m->marks().patientNotes->references().find(annotationKey(*moved.source));
    if (spheres == m->marks().patientNotes->references().end()) return;
    const auto sphere = spheres->second.find(moved.role);
    if (sphere == spheres->second.end()) return;
    m->marks().patientNotes->annotationFiles().saveMeasurement(sphere->second, *moved.source);
}

// ---- Right and other buttons ---------------------------------------------------------------

void PaneInputController::rightPress(const PointerEvent& event)
{
    Workspace* mp = model();
    // A CT line being drawn keeps the pane to itself. Any other left gesture loses its dragCamera_
    // below and so has no further effect.
    if (ctLine_ || !mp || !camera_) return;
    Workspace& m = *mp;
    m.focus(pane_);
    endBoxDrag();
    setCTLine(std::nullopt);
    dragCamera_.reset();
    if (m.marks().measurementDrag() && m.marks().measurementDrag()->pane == pane_) m.marks().endMeasurementDrag();

    const PaneIntensity intensity = m.windowing().intensity(pane_);
    const Pane synced = m.syncedPlane(pane_);
    mouseRotation_ = m.rotation(pane_);
    mouseRight_ = camera_->right;
    mouseDownAxis_ = camera_->down;
    initialAngle_ = m.cine().projectionAngle(pane_);
    initialRoll_ = roll();
    lastY_ = event.position.y;
    initialZoom_ = entry(m.zoom(), synced, 1.0f);
    windowTarget_ = m.windowing().windowTarget(pane_);
    initialWindow_ = intensity.windowWidthLevel();
    initialEmission_ = intensity.emission;
    pannedWithRightButton_ = false;
    // Start, pan and scale are frozen together, because the scale of camera_ may change while the
    // button is down.
    rightPan_ = RightPan{event.position, entry(m.pan(), synced, Float2{0, 0}), camera_->scale};
    host_.setPointer(PointerShape::closedHand);
}

void PaneInputController::rightDrag(const PointerEvent& event)
{
    Workspace* mp = model();
    if (!mp || !rightPan_) return;
    Workspace& m = *mp;
    const Point p = event.position;
    // Once 3 points are passed the flag stays set, so returning to the start counts as dragging
    // and does not suddenly open the menu.
    if (!pannedWithRightButton_) {
        if (distance(p, rightPan_->start) < dragStart) return;
        pannedWithRightButton_ = true;
    }
    const StationConfiguration configuration = settings();
    const QString action = actionFor(event.button, configuration);
    const bool projection = m.isProjection(pane_);
    // With a segmentation mode that draws lines, dragging these buttons does nothing in slice
    // panes. The flag above is already set by then, so releasing button 1 afterwards does not
    // count as a click.
    if (m.tools().tool() == DrawTool::segment && m.marks().activeSegmentationMode() != SegmentationMode::uptake &&
        !projection)
        return;
    // Both actions take effect in rightRelease(), so there is nothing to do while dragging.
    if (action == u"Toggle Crosshairs" || action == u"Context Menu") return;

    if (action == u"Scroll Slices") {
        // Whole steps are taken and lastY_ moves on by just the distance used: after 15 points, 2
        // steps are made, and the 3 points left over count towards the next.
        const double n = std::trunc((p.y - lastY_) / sliceStep);
        if (n != 0) {
            m.pointerStep(pane_, nullptr, float(n), camera_ ? camera_->normal : Float3{0, 0, 1});
            lastY_ += n * sliceStep;
        }
        return;
    }
    const double dx = p.x - rightPan_->start.x;
    const double dy = p.y - rightPan_->start.y;
    if (action == u"3D Rotate") {
        // The sensitivity is in degrees per point, here converted to radians: at 0.5, a drag of 90
        // points turns by 45 degrees. The axes are those of the view at the press, so they do not
        // turn along with the volume.
        const float k = float(configuration.rotationSensitivity) * piFloat / 180;
        const Quaternion r = Quaternion::fromAxisAngle(mouseDownAxis_, float(dx) * k) *
                             Quaternion::fromAxisAngle(mouseRight_, float(-dy) * k);
        if (m.isVRT()) {
            m.cine().setProjectionAngle(0, pane_);
            m.vrt().vrtOrientation.set((r * mouseRotation_).normalized());
        } else if (projection) {
            m.cine().setProjectionAngle(float(dx) * k * 180 / piFloat + initialAngle_, pane_);  // not wrapped
        } else {
            m.setRotation(r * mouseRotation_, pane_);
        }
    } else if (action == u"Zoom") {
        m.setZoom(clampedZoom(initialZoom_, dy), pane_);
    } else if (action == u"Window / Level") {
        dragWindow(dx, dy);
    } else {
        // Any action name not matched above pans.
        const Float2 f = m.flip(pane_);
        const double s = rightPan_->scale;
        m.setPan({float(rightPan_->offset.x - dx * s * f.x), float(rightPan_->offset.y - dy * s * f.y)}, pane_);
    }
}

void PaneInputController::rightRelease(const PointerEvent& event)
{
    const QString action = actionFor(event.button, settings());
    if (rightPan_ && action == u"Toggle Crosshairs" && model_) model_->setReferenceLines(!model_->referenceLines());
    // Must be evaluated before endRightPan(), which clears rightPan_. The "Context Menu" action
    // opens the menu even after a drag, while button 1 with another action opens it on a plain
    // click, unless that click toggles the crosshairs.
    const bool opens = rightPan_ && (action == u"Context Menu" || (event.button == 1 && !pannedWithRightButton_ &&
                                                                   action != u"Toggle Crosshairs"));
    endRightPan();
    if (opens) openMenu(event.position);
}

void PaneInputController::openMenu(Point at)
{
    Workspace* m = model();
    PaneContextMenu menu;
    if (m && m->isFused(pane_)) menu.items.push_back({QStringLiteral("Clear Fusion"), PaneContextMenu::Action::clearFusion});
    if (m && camera_) {
        // The position is stored in world coordinates, so a later paste lands where the menu was
        // opened, even if the view has changed by then.
        pastePoint_ = camera_->worldPoint(at);
        const std::optional<MeasurementHit> hit = m->marks().measurementHit(at, pane_, *camera_, true);
        if (hit && !hit->mark.referenceOrgan) {
            const auto& selected = m->marks().selectedIDs();
            // An unselected mark is selected first, because Copy acts on the selection; a mark
            // that is already selected leaves the whole selection to be copied.
            if (std::find(selected.begin(), selected.end(), hit->mark.id) == selected.end()) {
                m->marks().updateMeasurement(hit->mark);
                m->marks().selectMeasurement(hit->mark.id);
            }
            menu.items.push_back({QStringLiteral("Copy"), PaneContextMenu::Action::copy});
        }
        menu.items.push_back(
            {QStringLiteral("Paste"), PaneContextMenu::Action::paste, m->marks().canPasteRegions(pane_)});
    }
    host_.showContextMenu(menu, at);
}

// Runs when an entry of the menu is chosen, which may be some time after openMenu(), so the
// Workspace is checked again. Pasting uses the point stored there.
void PaneInputController::perform(PaneContextMenu::Action action)
{
    Workspace* m = model();
    if (!m) return;
    switch (action) {
    case PaneContextMenu::Action::clearFusion: m->clearFusion(pane_); break;
    case PaneContextMenu::Action::copy: m->marks().copySelectedRegions(); break;
    case PaneContextMenu::Action::paste: m->marks().pasteRegions(pane_, pastePoint_); break;
    }
}

// ---- Wheel -------------------------------------------------------------------------------

bool PaneInputController::scroll(const ScrollEvent& event)
{
    // The return value says whether the event was consumed; false is returned only for a slice
    // pane that has no camera yet.
    Workspace* m = model();
    // Gestures that a scroll must not disturb swallow it.
    if (outlineID_ || ctLine_ || boxDrag_ || batchDrag_ || (m && m->marks().measurementDrag())) return true;
    if (m && m->isProjection(pane_)) {
        const double f = event.precise ? 0.35 : 4.0;
        m->cine().rotateProjection(pane_, float(event.dx * f), float(event.dy * f));
        return true;
    }
    if (!camera_) return false;
    if (!m) return true;
    // Without the natural setting, an event that the system has inverted is turned round again, so
    // the wheel keeps one direction. Precise devices report finer distances, so 30 units make 3
    // steps.
    const double u = settings().natural ? 1 : event.inverted ? -1 : 1;
    double step = event.dy * u;
    if (event.precise) step /= 10;
    m->focus(pane_);
    m->pointerStep(pane_, nullptr, float(step), camera_->normal);
    return true;
}

// ---- Drawing -------------------------------------------------------------------------------

void PaneInputController::paint(QPainter& painter) const
{
    if (!textVisible_) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QColor orange = annotationOrange();
    if (!stroke_.empty()) {
        QPainterPath path(QPointF(stroke_.front().x, stroke_.front().y));
        for (std::size_t i = 1; i < stroke_.size(); ++i) path.lineTo(stroke_[i].x, stroke_[i].y);
        QPen pen(orange, 1);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    // The line is drawn from start_ to its moving end. dragCamera_ is needed for the length, and
    // must be the one from the press, which leftRelease() also uses for the segmentation.
    if (ctLine_ && dragCamera_) {
        const QPointF a(start_.x, start_.y);
        const QPointF b(ctLine_->end.x, ctLine_->end.y);
        QPainterPath line(a);
        line.lineTo(b);
        painter.strokePath(line, QPen(orange, 1.3));

        const QPointF centre = (a + b) / 2;
        // The circle is centred on the middle of the line and grows with it: a line of 40 points
        // gives a radius of 54.
        const double radius = 1.35 * std::hypot(b.x() - a.x(), b.y() - a.y());
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        QPen dashed(orange, 0.7);
        // Qt measures dashes in pen widths: 3 points on, 4 off.
        dashed.setDashPattern({3 / 0.7, 4 / 0.7});
        dashed.setDashOffset(0);
        painter.strokePath(circle, dashed);

        const double millimetres = length(dragCamera_->worldPoint(start_) - dragCamera_->worldPoint(ctLine_->end));
        // The system font at 11 view points (96 dpi: 0.75 point per view point).
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(0.75 * 11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(font);
        // drawText() expects the baseline, so adding the ascent puts the top of the text 3 points
        // below the end of the line.
        painter.drawText(QPointF(b.x() + 5, b.y() + 3 + metrics.ascent()), settings().lengthText(float(millimetres), 1));
    }
    painter.restore();
}

}  // namespace cardenor
