/*
 * Places the statistics cards of a slice pane so that they keep clear of controls, value labels
 * and one another. place collects the marks to show, sizes each with contentSize and scale, and
 * hands calloutFrame a growing list of obstacles; an accepted frame joins the list, so earlier
 * entries get room first. statisticsVolume decides whether the pane has anything to measure, and
 * owner finds the workspace whose selection counts for a mark.
 */
#include "viewport/PaneCards.h"

#include <algorithm>

#include "measure/CalloutFrame.h"
#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "viewport/ViewportModel.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor::paneCards {

namespace {

// Each statistics row beyond six, and the Deauville rows, add one line.
constexpr double rowHeight = 14;

// Of several selected marks only the last one counts, so at most one id per workspace gets the
// large card.
bool isLastSelected(const Workspace& owner, const QString& id)
{
    const auto& ids = owner.marks().selectedIDs();
    return !ids.empty() && ids.back() == id;
}

const PatientNotes* notesOf(const ViewportModel& model)
{
    // The model's own notes come before those of its workspace. Both can be null, so callers test
    // the result.
    return model.patientNotes ? model.patientNotes : model.m.marks().patientNotes.get();
}

}  // namespace

std::shared_ptr<Volume> statisticsVolume(const Workspace& m, Pane pane)
{
    const Pane role = m.role(pane);
    std::shared_ptr<Volume> volume;
    // Projection and emission panes measure the nuclear volume even when it is null. Other panes
    // except the anatomy pane prefer it too, but take the anatomy when there is none.
    if (role == Pane::mip || role == Pane::emission)
        volume = m.nuclear();
    else if (role == Pane::anatomy || !m.nuclear())
        volume = m.anatomy();
    else
        volume = m.nuclear();
    if (!volume) return nullptr;
    if (volume->modality() == u"CT" || volume->modality() == u"MR" || volume->isEmission()) return volume;
    return nullptr;
}

std::vector<Rect> fixedObstacles(const ViewportModel& model, Size size, double columnHeight)
{
    const double w = size.width, h = size.height;
    // Rectangles are x, y, width, height in pane coordinates; those at the right and bottom are
    // measured back from the pane's size.
    std::vector<Rect> obstacles{{0, 0, 62, 32}, {w - 40, 0, 40, 34}};
    if (model.showsSwapHandle) obstacles.push_back({w - 36, h - 34, 36, 34});
    obstacles.push_back({0, h - 34, 34, 34});
    // The column is centred vertically with 4 to spare above and below: a column of 200 in a pane
    // of 600 blocks from 196 to 404.
    if (model.isCTOnly() || model.showsEmission())
        obstacles.push_back({model.columnAtTrailingEdge() ? w - 61 : 0, (h - columnHeight) / 2 - 4, 61, columnHeight + 8});
    const auto& drag = model.m.marks().measurementDrag();
    // The magnifier's area is blocked only on the pane where the drag takes place.
    if (drag && drag->pane == model.pane) {
        const double s = 4 + ViewportModel::magnifierSide(size);
        obstacles.push_back({4, 30, s, s});
    }
    return obstacles;
}

Workspace& owner(const ViewportModel& model, const QString& id)
{
    if (const PatientNotes* notes = notesOf(model)) {
        const auto entry = notes->entries().find(id);
        // The cast gives null when the entry has no owner or one of another type, and the model's
        // own workspace is used instead.
        if (entry != notes->entries().end())
            if (auto* holder = qobject_cast<Workspace*>(entry->second.owner.data())) return *holder;
    }
    return model.m;
}

std::vector<Measurements::Row> segmentRows(const ViewportModel& model, const ImageMeasurement& mark,
                                           const Camera& camera)
{
    const auto& mask = mark.segmentation;
    if (!mask) return {};
    // A mask may have no source volume; the filter then gets an empty modality.
    const QString modality = mask->source ? mask->source->modality() : QString();
    return model.settings.visibleStatistics(mask->sliceStatisticsRows(camera, model.settings), modality);
}

Size contentSize(bool segment, bool selected, std::size_t visibleRows, bool deauville)
{
    Size size = segment && selected ? StatisticsCard::fullSize : StatisticsCard::compactSize;
    // The count becomes a double before 6 is taken off, since an unsigned count below 6 would wrap
    // round. A segment with 8 visible rows and a Deauville row grows by 2 × 14 + 14 = 42.
    if (segment) size.height += rowHeight * std::max(0.0, double(visibleRows) - 6);
    if (deauville) size.height += rowHeight;
    return size;
}

Size contentSize(const ViewportModel& model, const ImageMeasurement& mark, const Camera& camera, bool selected,
                 const std::shared_ptr<Volume>& volume)
{
    const bool deauville = volume && !model.m.marks().deauvilleRows(mark, *volume).empty();
    const std::size_t rows = mark.segmentation ? segmentRows(model, mark, camera).size() : 0;
    return contentSize(bool(mark.segmentation), selected, rows, deauville);
}

double scale(Size content, Size pane)
{
    // Leaves 4 on each side and does not enlarge: a card of 200 × 100 in a pane of 108 × 208 gets
    // 0.5. A pane narrower or lower than 8 gives a negative scale, which place skips.
    return std::min({1.0, (pane.width - 8) / content.width, (pane.height - 8) / content.height});
}

std::vector<StatisticsCard> place(const ViewportModel& model, const Camera& camera, double columnHeight)
{
    const Workspace& m = model.m;
    if (!model.textVisible || m.isProjection(model.pane) || m.isVRT()) return {};
    const std::shared_ptr<Volume> volume = statisticsVolume(m, model.pane);
    if (!volume) return {};

    const Size size = camera.size;
    const std::vector<Rect> fixed = fixedObstacles(model, size, columnHeight);
    const float thickness = model.slabThickness();
    const auto& pin = model.pinnedAdjustment;
    const auto& selection = m.marks().selectedIDs();

    struct Shown {
        ImageMeasurement mark;
        float size = 0;
    };
    std::vector<Shown> shown;
    for (ImageMeasurement& mark : m.marks().statisticsEntries(model.pane, notesOf(model))) {
        // The pinned segment, and a selected one whose mask is empty, are kept without asking
        // whether they show in this slice; otherwise their card would vanish during the edit.
        if (mark.segmentation &&
            ((pin && pin->id == mark.id) ||
             (mark.segmentation->isEmpty() && std::find(selection.begin(), selection.end(), mark.id) != selection.end()))) {
            shown.push_back({std::move(mark), 0});
        } else if (const auto visible = mark.visibleSize(camera, model.pane, thickness)) {
            shown.push_back({std::move(mark), *visible});
        }
    }

    // A copy, because `fixed` is needed unchanged below for moved cards and is passed on with each
    // card.
    std::vector<Rect> obstacles = fixed;
    const TextMeasurer measure = fontMeasurer(ImageMeasurement::valueLabelFont());
    for (const Shown& entry : shown)
        if (const auto label = entry.mark.valueLabelFrame(camera, measure, model.settings.lengthUnit))
            obstacles.push_back(label->frame.outset(2));
    if (model.selectedSlot && m.focusedPane() == model.pane && m.tools().tool() == DrawTool::segment) {
        const double b = std::min(size.width, 232.0);
        obstacles.push_back({(size.width - b) / 2, size.height - 46, b, 46});
    }

    std::vector<StatisticsCard> cards;
    for (const Shown& entry : shown) {
        const ImageMeasurement& mark = entry.mark;
        const Workspace& own = owner(model, mark.id);
        const bool selected = mark.segmentation && isLastSelected(own, mark.id);
        const Size content = contentSize(model, mark, camera, selected, volume);
        const double s = scale(content, size);
        if (!(s > 0)) continue;
        const auto card = [&](const Rect& frame) {
            return StatisticsCard{mark, frame, model.pane, fixed, content, false};
        };
        // A pinned card keeps its frame without a search, and cards placed after it avoid it.
        if (pin && pin->id == mark.id) {
            cards.push_back(card(pin->frame));
            obstacles.push_back(pin->frame);
            continue;
        }

        Point anchor;
        double radius = 0;
        if (const auto& mask = mark.segmentation) {
            // A mask without bounds in this view has nothing to point at. The selected segment
            // then uses its seed with radius 0, and others get no card.
            if (const auto bounds = mask->screenBounds(camera)) {
                anchor = bounds->center();
                radius = std::max(bounds->width, bounds->height) / 2;
            } else if (selected) {
                anchor = camera.viewPoint(mask->seed);
            } else {
                continue;
            }
        } else {
            const auto region = mark.region();
            if (!region) continue;
            anchor = camera.viewPoint(region->center);
            // Dividing by the camera's scale turns world lengths into view lengths. A voi uses the
            // size visible in this slice rather than its full radius.
            radius = (mark.tool == DrawTool::voi ? entry.size : region->radius) / camera.scale;
        }

        const Size scaled{content.width * s, content.height * s};
        auto frame = calloutFrame(scaled, anchor, radius, obstacles, size, 0.5, 0.5, true, false);
        if (!frame) continue;
        // The automatic frame stays reserved even when the card moves to its stored place below,
        // so moving one card does not make the others jump.
        obstacles.push_back(frame->outset(2));
        // The stored place is checked against the fixed obstacles only, so a moved card may lie
        // over labels or other cards. If no frame comes back, the automatic one stands.
        if (const auto stored = mark.statisticsBoxAnchors.find(model.pane); stored != mark.statisticsBoxAnchors.end())
            if (const auto moved = calloutFrame(scaled, anchor, radius, fixed, size, stored->second.x, stored->second.y,
                                                false, false))
                frame = moved;
        cards.push_back(card(*frame));
    }
    return cards;
}

}  // namespace cardenor::paneCards
