/*
 * Works out, for a single pane, its title, which controls and overlays it shows and what they say,
 * by asking the workspace afresh on each call instead of caching answers. The rules mostly turn on
 * the pane's role, on whether it shows a projection and on textVisible, which hides overlays and
 * controls. A set batchCamera marks an export preview: it replaces the workspace camera and
 * switches the badge, the window row and the export overlays to their export form. Actions such as
 * toggleFusion() and toggleCine() change the workspace, not the model, so the next query sees
 * their effect.
 */
#include "viewport/ViewportModel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "commands/SlabSummary.h"
#include "export/BatchPlan.h"
#include "mar/MARDisplay.h"
#include "measure/PatientNotes.h"
#include "planar/ReferenceSeries.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

bool isDynamicPlanar(const Workspace& m) { return m.planarSeries && m.planarSeries->isDynamic(); }

}  // namespace

QString orientationLetter(Float3 d)
{
    const float x = std::fabs(d.x), y = std::fabs(d.y), z = std::fabs(d.z);
    // Equal sizes fall to the earlier axis: (0.5, -0.5, 0.1) gives "L", and so does a zero vector.
    if (x >= y && x >= z) return d.x >= 0 ? QStringLiteral("L") : QStringLiteral("R");
    if (y >= z) return d.y >= 0 ? QStringLiteral("P") : QStringLiteral("A");
    return d.z >= 0 ? QStringLiteral("S") : QStringLiteral("I");
}

// The workspace is held by reference and must outlive the model. The accent is read once here, so
// a model kept across an accent change holds the old colour until the caller sets it.
ViewportModel::ViewportModel(Workspace& m, Pane pane) : m(m), pane(pane), accent(currentAccentColor()) {}

// ---- Texts of the pane ---------------------------------------------------------

QString ViewportModel::emissionLabel() const
{
    return m.nuclear() && m.nuclear()->modality() == u"NM" ? QStringLiteral("SPECT") : QStringLiteral("PET");
}

QString ViewportModel::title() const
{
    // The first match wins, so the order matters: a batch preview is named before its content is
    // looked at, and a VRT or projection pane keeps its 3D title even in an oblique session.
    if (m.isPlanar()) return QStringLiteral("Planar NM view");
    if (m.exporting().isBatchPreview) return rawValue(pane) + QStringLiteral(" export preview");
    const QString anatomy = m.anatomy() ? m.anatomy()->modality() : QStringLiteral("CT");
    const QString label = emissionLabel();
    const Pane role = m.role(pane);
    if (m.isVRT()) {
        const QString base = anatomy + QStringLiteral(" VRT");
        // VRT titles go by the pane itself, not by its role: with CT and PET the fused pane reads
        // "CT VRT + PET MIP", the anatomy pane "CT VRT" and the others "3D PET MIP".
        if (pane == Pane::fused) return base + QStringLiteral(" + ") + label + QStringLiteral(" MIP");
        if (pane == Pane::anatomy) return base;
        return QStringLiteral("3D ") + label + QStringLiteral(" MIP");
    }
    if (m.isProjection(pane)) {
        // With one volume loaded the title names that one alone, whatever the role. With neither,
        // the "CT" fallback from above is used.
        if (role == Pane::anatomy || !m.nuclear()) return QStringLiteral("3D ") + anatomy + QStringLiteral(" MIP");
        if (role == Pane::emission || !m.anatomy()) return QStringLiteral("3D ") + label + QStringLiteral(" MIP");
        return QStringLiteral("3D ") + label + u'/' + anatomy + QStringLiteral(" MIP");
    }
    if (m.tabs().isObliqueSession) return rawValue(pane).toUpper();
    switch (role) {
    case Pane::fused: return QStringLiteral("Fused ") + label + u'/' + anatomy;
    case Pane::emission: return label + QStringLiteral(" Only");
    case Pane::anatomy: return anatomy + QStringLiteral(" Only");
    default: {
        // The remaining roles are titled by the plane the pane currently shows; a plane that is
        // not one of the three orthogonal ones reads as axial.
        const Pane plane = m.plane(pane);
        const bool named = plane == Pane::axial || plane == Pane::sagittal || plane == Pane::coronal;
        return named ? rawValue(plane) : rawValue(Pane::axial);
    }
    }
}

QString ViewportModel::accessibilityValue() const
{
    const Pane role = m.role(pane);
    // A pane whose role calls for a volume that is not loaded gives an empty text, not the name of
    // the other volume.
    if (role == Pane::emission) return m.nuclear() ? m.nuclear()->name() : QString();
    if (role == Pane::anatomy) return m.anatomy() ? m.anatomy()->name() : QString();
    QStringList names;
    if (m.anatomy()) names << m.anatomy()->name();
    if (m.nuclear()) names << m.nuclear()->name();
    return names.join(QStringLiteral(" / "));
}

bool ViewportModel::isCTOnly() const
{
    return m.role(pane) == Pane::anatomy && m.anatomy() && m.anatomy()->modality() == u"CT";
}

bool ViewportModel::showsEmission() const
{
    if (!m.nuclear()) return false;
    const Pane role = m.role(pane);
    // The fused pane counts as showing emission even when isFused() is false, as long as its role
    // is not anatomy. showsWindowControl() relies on this as well.
    return role == Pane::emission || m.isFused(pane) || (pane == Pane::fused && role != Pane::anatomy);
}

bool ViewportModel::isSelected() const { return selectedSlot && m.focusedPane() == pane; }

// ---- Composition -------------------------------------------------------------------

Camera ViewportModel::camera(Size paneSize) const
{
    return batchCamera ? *batchCamera : m.camera(pane, paneSize);
}

double ViewportModel::columnHeight(double h, bool projection)
{
    // A slice pane 300 high gives min(232, 174, 210) = 174; one 100 high gives 32, where a
    // projection pane gives 58. At 60 the slice value would be -8, so the floor of 1 applies.
    const double g = projection ? h : h - 68;
    return std::max(1.0, std::min({g, 0.58 * h, 210.0}));
}

double ViewportModel::columnHeight(double h) const { return columnHeight(h, m.isProjection(pane)); }

bool ViewportModel::columnAtTrailingEdge() const { return isDynamicPlanar(m); }

std::optional<ExportStack> ViewportModel::exportStack() const
{
    // This is the gate for the export overlays: showsRangeBox() and exportOverlay() both depend on
    // it, so hidden texts, a missing preview camera or a target without a stack turn them all off.
    if (!textVisible || !batchCamera || !m.exporting().batchPlan) return std::nullopt;
    const auto& stacks = m.exporting().batchPlan->stacks;
    const auto stack = stacks.find(m.exporting().batchPlan->target());
    if (stack == stacks.end()) return std::nullopt;
    return stack->second;
}

bool ViewportModel::showsRangeBox() const
{
    // exportStack() has to be tested first, since it establishes that batchPlan exists before the
    // last term dereferences it.
    return exportStack() && pane != Pane::mip && pane != m.exporting().batchPlan->target();
}

ViewportModel::ExportOverlay ViewportModel::exportOverlay() const
{
    // Once the range box is ruled out and a stack exists, only the MIP pane and the target itself
    // are left, which is why the last line needs no target test. A MIP pane that is the target
    // gets the projection guide.
    if (showsRangeBox()) return ExportOverlay::rangeBox;
    if (!exportStack()) return ExportOverlay::none;
    return pane == Pane::mip ? ExportOverlay::projectionGuide : ExportOverlay::cropFrame;
}

bool ViewportModel::showsCrosshairNotice() const
{
    return textVisible && m.referenceLines() && m.cursorFromOtherFrame(pane);
}

bool ViewportModel::showsSegmentBar() const
{
    return textVisible && m.volume(pane) && selectedSlot && m.focusedPane() == pane &&
           m.tools().tool() == DrawTool::segment && !m.isProjection(pane);
}

// ---- Canvas layer --------------------------------------------------------------------

bool ViewportModel::cpuRendering() const
{
    return engine == ComputeEngine::cpu && m.isProjection(pane);
}

QString ViewportModel::placeholderSymbol() const
{
    return m.isProjection(pane) ? QStringLiteral("cube.transparent") : QStringLiteral("square.dashed");
}

bool ViewportModel::showsMIPStatistics() const
{
    return textVisible && m.isProjection(pane) && !m.isVRT() && m.role(pane) != Pane::anatomy && m.nuclear();
}

bool ViewportModel::showsSculptCanvas() const
{
    return textVisible && m.isVRT() && m.vrt().sculpt().sculpting() && pane != Pane::emission;
}

bool ViewportModel::showsCropGuide() const
{
    return textVisible && m.isVRT() && m.vrt().vrtCrop().enabled && m.vrt().vrtBounds();
}

bool ViewportModel::showsOrientationCube() const { return textVisible && m.isVRT(); }

std::shared_ptr<Volume> ViewportModel::referenceOrganVolume() const { return m.marks().referenceVolume(pane); }

std::vector<ImageMeasurement> ViewportModel::marks() const { return m.marks().statisticsEntries(pane, patientNotes); }

std::vector<StatisticsCard> ViewportModel::statisticsCards(const Camera& camera, double columnHeight) const
{
    return paneCards::place(*this, camera, columnHeight);
}

// ---- Fusion button and window row -------------------------------------------------------

std::optional<ViewportModel::FusionButton> ViewportModel::fusionButton() const
{
    const bool fused = m.isFused(pane);
    const bool cleared = m.isFusionCleared(pane);
    // A pane that is neither fused nor cleared has no button, and a cleared one offers restoring
    // only while there is an emission volume to bring back.
    if (!fused && !(cleared && m.nuclear())) return std::nullopt;
    const QString title = this->title();
    if (cleared)
        return FusionButton{true, {}, QStringLiteral("F"), QStringLiteral("Restore fusion in ") + title,
                            QStringLiteral("Restore the emission overlay (F)")};
    return FusionButton{false, QStringLiteral("xmark"), {}, QStringLiteral("Unfuse ") + title,
                        QStringLiteral("Remove the emission overlay (X)")};
}

void ViewportModel::toggleFusion()
{
    // Tests the same state as fusionButton(), so the press does what the button's label announced.
    if (m.isFusionCleared(pane))
        m.restoreFusion(pane);
    else
        m.clearFusion(pane);
}

std::vector<ViewportModel::WindowControl> ViewportModel::windowControls() const
{
    std::optional<QString> identity;
    // A dynamic planar pane is keyed by frame() instead of id(), so a change of volume that leaves
    // frame() equal keeps the existing control. The CT test comes before the general emission
    // case, because a CT-only pane may have an emission volume loaded beside it.
    if (isDynamicPlanar(m)) {
        if (m.nuclear()) identity = m.nuclear()->frame();
    } else if (isCTOnly()) {
        if (m.anatomy()) identity = m.anatomy()->id();
    } else if (m.nuclear()) {
        identity = m.nuclear()->id();
    }
    const WindowControl paneControl{m.palette(pane), m.windowing().usesInversePalette(pane), std::nullopt, identity};

    // A slice preview of a CT with emission shows two controls, the CT's in fixed black and white
    // first and then the emission's with the pane's palette. Both set `anatomical` explicitly,
    // because two controls in one pane cannot both follow its role. This returns before
    // showsWindowControl() is asked.
    const bool exportFusion = batchCamera && !m.isProjection(pane) && m.anatomy() &&
                              m.anatomy()->modality() == u"CT" && m.nuclear();
    if (exportFusion) {
        WindowControl emission = paneControl;
        emission.anatomical = false;
        return {WindowControl{Palette::bw, false, true, std::nullopt}, emission};
    }
    if (showsWindowControl()) return {paneControl};
    return {};
}

// ---- Slab control ----------------------------------------------------------------------

float ViewportModel::slabThickness() const
{
    const auto slab = m.slabs().find(pane);
    return slab != m.slabs().end() ? slab->second.thickness : 0.0f;
}

bool ViewportModel::showsSlabControl() const { return textVisible && !m.isProjection(pane) && !m.isPlanar(); }

bool ViewportModel::slabEnabled() const { return m.volume(pane) != nullptr; }

QString ViewportModel::slabAccessibilityLabel() const { return QStringLiteral("Slab Thickness in ") + title(); }

QString ViewportModel::slabAccessibilityValue() const
{
    const auto entry = m.slabs().find(pane);
    // A pane without an entry is described by default-constructed settings instead of an empty
    // text.
    const SlabSettings slab = entry != m.slabs().end() ? entry->second : SlabSettings();
    return slabSummary(slab.mode, slab.thickness);
}

void ViewportModel::openSlabOptions() { m.focus(pane); }

// ---- Magnifier ----------------------------------------------------------------------------

Rect ViewportModel::failurePlate(Size pane, const QString& text, const QFont& font)
{
    // The text is measured at the width left inside both margins: a pane 300 wide wraps at 300 - 2
    // × 14 = 272. The floor of 1 keeps the width positive in very narrow panes, and the height of
    // 1e6 leaves the number of lines practically unbounded.
    const double lines = std::max(pane.width - 2 * (failureInset + failurePadding), 1.0);
    const QRectF wrapped = QFontMetricsF(font).boundingRect(QRectF(0, 0, lines, 1e6),
                                                            Qt::AlignHCenter | Qt::TextWordWrap, text);
    // A point to spare, so that the label's own layout wraps where this one does.
    const double w = std::min(std::ceil(wrapped.width()) + 1 + 2 * failurePadding, std::max(pane.width, 1.0));
    const double h = std::min(std::ceil(wrapped.height()) + 2 * failurePadding, std::max(pane.height, 1.0));
    // With a measured text width of 200.3 in that pane, w is 201 + 1 + 16 = 218 and x is 41.
    // Rounding puts the origin on whole points.
    return {std::round((pane.width - w) / 2), std::round((pane.height - h) / 2), w, h};
}

double ViewportModel::magnifierSide(Size paneSize)
{
    // A pane 100 wide and 120 high gives min(80, 88) = 80; one 30 high would give -10 and is held
    // at 1.
    return std::clamp(std::min(paneSize.height - 40, paneSize.width - 12), 1.0, 136.0);
}

bool ViewportModel::showsMagnifier() const
{
    return textVisible && m.marks().measurementDrag() && m.marks().measurementDrag()->pane == pane;
}

std::optional<Camera> ViewportModel::magnifierCamera(const Camera& paneCamera, double side) const
{
    // Checks only that a drag exists, not that it belongs to this pane; showsMagnifier() makes
    // that test.
    if (!m.marks().measurementDrag()) return std::nullopt;
    return paneCamera.loupe(m.marks().measurementDrag()->anchorPoint(), side);
}

// ---- Corner overlay and badge ---------------------------------------------------------------

std::optional<ViewportModel::CornerContent> ViewportModel::cornerOverlay() const
{
    const auto volume = m.volume(pane);
    if (!textVisible || !volume) return std::nullopt;
    // In a preview the texts describe the position of the preview camera, not the workspace's
    // location in this pane.
    const Float3 p = batchCamera ? batchCamera->center : m.location(pane);
    CornerContent content;
    content.metadata = volume->clinicalMetadata(p);
    if (m.isFused(pane) && m.nuclear()) content.secondSeries = m.nuclear()->clinicalMetadata(p).series;
    if (m.role(pane) != Pane::emission)
        if (const auto display = m.marLink().marDisplay()) content.processing = QStringLiteral("MAR · ") + rawValue(display->strength);
    // Projections carry no image number. A planar frame position takes precedence over a slice
    // number computed from the geometry.
    if (!m.isProjection(pane)) {
        if (const auto frame = m.planarFramePosition()) {
            content.image = ImagePosition{frame->first, frame->second};
        } else {
            // Only the camera's normal is read here, so a nominal 1 × 1 size is passed.
            const auto slice = volume->sliceNumber(p, m.camera(pane, Size{1, 1}).normal);
            content.image = ImagePosition{int(slice.number), int(slice.count)};
        }
    }
    return content;
}

QString ViewportModel::planeGlyph(Pane plane) { return rawValue(plane).left(1); }

ViewportModel::CornerBadge ViewportModel::cornerBadge() const
{
    CornerBadge badge;
    const auto volume = m.volume(pane);
    // Detector views are settled first, so a planar image keeps its own label even in an export
    // preview.
    if (volume && volume->detectorView()) {
        const auto& view = *volume->detectorView();
        badge.kind = CornerBadge::Kind::planar;
        badge.text = !view.label.isEmpty() ? view.label
                     : view.dynamic        ? QStringLiteral("Dynamic NM")
                                           : QStringLiteral("Planar NM");
        if (view.dynamic && m.planarSeries) {
            const int frame = m.referenceFrame();
            const auto& frames = m.planarSeries->frames;
            // The frame index is checked against the series before use, and a frame without an
            // elapsed time leaves the second text empty. A time of 12.5 shows as "12.50 s".
            if (frame >= 0 && frame < int(frames.size()) && frames[std::size_t(frame)].elapsedSeconds)
                badge.secondText = QString::asprintf("%.2f s", double(*frames[std::size_t(frame)].elapsedSeconds));
        }
        return badge;
    }
    const QString title = this->title();
    if (!batchCamera) {
        // Outside a preview a projection has no plane to name or cycle, so the badge stays at
        // Kind::none.
        if (m.isProjection(pane)) return badge;
        // An oblique session names its plane in that plane's colour, the one paneBorder() uses
        // too, and does not offer the cycle badge.
        if (m.tabs().isObliqueSession) {
            badge.kind = CornerBadge::Kind::planeName;
            badge.text = rawValue(pane).toUpper();
            badge.colour = obliquePlaneColor(pane);
            return badge;
        }
        const Pane plane = m.plane(pane);
        badge.kind = CornerBadge::Kind::planeCycle;
        badge.text = planeGlyph(plane);
        badge.colour = accent;
        badge.accessibilityLabel = QStringLiteral("Cycle plane in ") + title;
        badge.accessibilityValue = rawValue(plane);
        badge.help = QStringLiteral("Current plane: ") + rawValue(plane) + QStringLiteral(". Cycle axial, sagittal, coronal.");
        return badge;
    }
    // True only when a plan exists, which is what lets the accessibility value below dereference
    // batchPlan. Panes that are not the target stay white and have an empty value.
    const bool target = m.exporting().batchPlan && m.exporting().batchPlan->target() == pane;
    badge.kind = CornerBadge::Kind::exportOrientation;
    badge.text = pane == Pane::mip ? QStringLiteral("MIP") : rawValue(pane).left(1);
    badge.colour = target ? accent : QColor(Qt::white);
    badge.accessibilityLabel = QStringLiteral("Export ") + rawValue(pane) + QStringLiteral(" orientation");
    badge.accessibilityValue = target ? m.exporting().batchPlan->orientationDescription(title) : QString();
    return badge;
}

void ViewportModel::cyclePlane() { m.cyclePlane(pane); }

void ViewportModel::makeExportTarget()
{
    // The pane is focused even when there is no plan to retarget.
    if (m.exporting().batchPlan) m.exporting().batchPlan->target.set(pane);
    m.focus(pane);
}

// ---- Cine button -----------------------------------------------------------------------------

bool ViewportModel::showsCine() const { return textVisible && m.volume(pane) && m.isProjection(pane); }

QString ViewportModel::cineSymbol() const
{
    return m.cine().isPlaying(pane) ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

double ViewportModel::cineTrailingInset() const { return 16 + (showsSwapHandle ? 28 : 0); }

QString ViewportModel::cineAccessibilityLabel() const { return QStringLiteral("Cine in ") + title(); }

QString ViewportModel::cineAccessibilityValue() const
{
    return m.cine().isPlaying(pane) ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

void ViewportModel::toggleCine()
{
    // Pressing the button focuses the pane whether it starts or pauses the rotation.
    m.focus(pane);
    m.cine().setPlaying(!m.cine().isPlaying(pane), pane);
}

// ---- Pane border ---------------------------------------------------------------------------------

std::optional<ViewportModel::Border> ViewportModel::paneBorder() const
{
    if (!textVisible) return std::nullopt;
    // In an oblique session each pane gets a border in its plane's colour, whether or not its
    // workspace is the selected one, and focus only thickens it. Otherwise only the selected pane
    // has one, sized by the display: with a pixel length of 0.5 it is 0.75 points wide.
    if (m.tabs().isObliqueSession) return Border{obliquePlaneColor(pane), m.focusedPane() == pane ? 1.75 : 1.0};
    if (isSelected()) return Border{accent, 1.5 * pixel};
    return std::nullopt;
}

}  // namespace cardenor
