/*
 * Sizes, places, fills and paints the callout boxes of a projection pane. cards joins each mark's
 * boxSize with its stored anchor and has MIPCalloutLayout assign the frames; leader, header and
 * rows derive the line and the texts of one box, and draw paints it. toggle and move change the
 * per-pane state in WorkspaceMarks, which isCollapsed and cards read at the next layout, and then
 * save the box.
 */
#include "viewport/MIPCallouts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "measure/MIPCalloutLayout.h"
#include "preferences/SettingsSource.h"
#include "preferences/SettingsTables.h"
#include "segmentation/LesionMask.h"
#include "theme/WorkstationTheme.h"
#include "viewport/CardFace.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor::mipCallouts {

bool isCollapsed(const WorkspaceMarks& marks, Pane pane, const QString& id)
{
    const auto& all = marks.collapsedMIPCallouts();
    const auto set = all.find(pane);
    // A pane or mark without an entry counts as expanded.
    return set != all.end() && set->second.contains(id);
}

Size boxSize(const WorkspaceMarks& marks, const WorkspaceWindows& windowing, const ImageMeasurement& mark,
             const Volume& volume, bool collapsed)
{
    if (collapsed) return {isSUVUnit(windowing.suvDisplay(volume).unit) ? 135.0 : 87.0, 19};
    // The row count for a mark without a lesion on a volume whose unit is not SUV. The count is
    // taken without the filter for hidden groups that rows applies, so hiding a group does not
    // change the height.
    std::size_t n = 7;
    if (mark.segmentation)
        n = mark.segmentation->statisticsRows(*marks.settings().current()).size();
    else if (isSUVUnit(volume.unit()))
        n = mark.stats.tlg ? 6 : 5;
    const std::size_t s = marks.deauvilleRows(mark, volume).size();
    // The 21 is the top margin of 2, the header of 15 and 4 below the last row. An SUV mark with a
    // tlg value and one Deauville row gets 7 × 11 + 21 = 98.
    return {118, double(n + s) * lineHeight + 21};
}

std::vector<StatisticsCard> cards(const WorkspaceMarks& marks, const WorkspaceWindows& windowing, Pane pane,
                                  const std::vector<PatientNotes::Entry>& entries, const Volume& volume,
                                  const Camera& camera, std::int64_t headerRows)
{
    // Sizes and anchors run parallel to the entries, so each entry must add one of both; a box
    // that was not moved adds an empty anchor.
    std::vector<Size> sizes;
    std::vector<std::optional<Point>> anchors;
    sizes.reserve(entries.size());
    anchors.reserve(entries.size());
    const auto& stored = marks.mipCalloutAnchors();
    const auto paneAnchors = stored.find(pane);
    for (const PatientNotes::Entry& entry : entries) {
        sizes.push_back(boxSize(marks, windowing, entry.mark, volume, isCollapsed(marks, pane, entry.mark.id)));
        std::optional<Point> anchor;
        if (paneAnchors != stored.end())
            if (const auto found = paneAnchors->second.find(entry.mark.id); found != paneAnchors->second.end())
                anchor = found->second;
        anchors.push_back(anchor);
    }
    const std::vector<Rect> frames = MIPCalloutLayout::frames(sizes, anchors, headerRows, camera.size);
    std::vector<StatisticsCard> result;
    // Frames belong to entries by index, and the shorter list sets the end.
    for (std::size_t i = 0; i < std::min(frames.size(), entries.size()); ++i)
        result.push_back(StatisticsCard{entries[i].mark, frames[i], Pane::mip, {}, sizes[i], true});
    return result;
}

std::optional<std::pair<Point, Point>> leader(const ImageMeasurement& mark, const Rect& frame, const Camera& camera)
{
    // The first point available wins: the lesion's centre, then the mark's own callout anchor,
    // then the centre of its region.
    std::optional<Float3> world;
    if (mark.segmentation)
        world = mark.segmentation->center;
    else if (const auto anchor = mark.calloutAnchor())
        world = anchor;
    else if (const auto region = mark.region())
        world = region->center;
    if (!world) return std::nullopt;
    const Point p = camera.viewPoint(*world);
    const Point c = frame.center();
    const double dx = p.x - c.x, dy = p.y - c.y;
    // k tells how many times further out than the box edge the point lies, on the axis where that
    // is greatest, so dividing by k lands on the edge. For a box of 118 × 98 and a point 118 right
    // and 49 down of its centre, k is 2 and the line ends 59 right and 24.5 down.
    const double k = std::max(std::fabs(dx) / (frame.width / 2), std::fabs(dy) / (frame.height / 2));
    // Written as a negation so that a k that is not a number gives no leader either.
    if (!(k > 1)) return std::nullopt;
    return std::pair{p, Point{c.x + dx / k, c.y + dy / k}};
}

QString maximumText(const ImageMeasurement& mark, const Calibration& display)
{
    std::optional<double> maximum;
    if (mark.segmentation)
        maximum = mark.segmentation->maximum;
    else if (mark.stats.distribution)
        maximum = mark.stats.distribution->maximum;
    if (!maximum) return QStringLiteral("—");
    // Stored maxima are in the volume's own units; 7300 with a factor of 0.001 reads 7.3.
    return QString::asprintf("%.1f", *maximum * display.factor);
}

QString header(const ImageMeasurement& mark, const Calibration& display, bool collapsed)
{
    QString text = mark.label();
    if (collapsed) text += QStringLiteral(" · ") + maximumText(mark, display);
    const QString& unit = display.unit;
    if (isSUVUnit(unit)) text += u' ' + unit;
    return text;
}

std::vector<Measurements::Row> rows(const ImageMeasurement& mark, const Volume& volume,
                                    const std::vector<Measurements::Row>& score,
                                    const StationConfiguration& configuration)
{
    std::vector<Measurements::Row> result;
    if (mark.segmentation) {
        result = mark.segmentation->statisticsRows(configuration);
    } else {
        // Stored statistics are converted here for the chosen normalization, whereas a lesion gets
        // the configuration and makes its own rows.
        const Calibration display = volume.suvDisplay(configuration.normalization);
        result = Measurements::statisticsRows(mark,
                                              mark.stats.scaled(display.factor, display.unit, display.administrationFactor),
                                              display.unit, configuration.lengthUnit);
    }
    // The filter runs before the score is appended, so score rows are not subject to it.
    result = configuration.visibleStatistics(result, volume.modality());
    result.insert(result.end(), score.begin(), score.end());
    return result;
}

QString accessibilityValue(bool collapsed, const QString& maximum, const QString& unit,
                           const std::vector<Measurements::Row>& rows)
{
    if (collapsed) return QStringLiteral("Collapsed, maximum ") + maximum + u' ' + unit;
    QStringList parts;
    for (const auto& [label, value] : rows) parts << label + u' ' + value;
    return parts.join(QStringLiteral(", "));
}

void toggle(WorkspaceMarks& marks, const QString& id, const std::shared_ptr<Volume>& volume, Pane pane)
{
    marks.collapsedMIPCallouts.modify([&](PaneMap<std::set<QString>>& all) {
        std::set<QString>& set = all[pane];
        // erase returns 0 when the id was not in the set, which means the box was expanded and has
        // to be added.
        if (!set.erase(id)) set.insert(id);
    });
    // The save is given only the id, the volume and the pane, so the state must be changed before
    // it.
    marks.saveMIPCallout(id, volume, pane);
}

void move(WorkspaceMarks& marks, const QString& id, const std::shared_ptr<Volume>& volume, Pane pane, Point centre,
          Size viewSize)
{
    // A view without area would store an infinite or undefined fraction.
    if (!(viewSize.width > 0 && viewSize.height > 0)) return;
    marks.mipCalloutAnchors.modify([&](PaneMap<std::map<QString, Point>>& all) {
        // A centre at (300, 200) in a view of 600 × 800 is stored as (0.5, 0.25), so the box keeps
        // its relative place when the pane is resized.
        all[pane][id] = Point{centre.x / viewSize.width, centre.y / viewSize.height};
    });
    marks.saveMIPCallout(id, volume, pane);
}

void draw(QPainter& painter, const StatisticsCard& card, const QString& header,
          const std::vector<Measurements::Row>& rows, bool selected, bool collapsed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Size size = card.contentSize();
    const QColor colour = color(card.mark);
    const QRectF box(0, 0, size.width, size.height);
    drawCardBox(painter, box, 4, colour, selected ? 1.1 : 0.75);

    const QFont font = workstationFont(fontSize);
    const double inner = size.width - 10;
    // The 12 beyond the margin of 5 keeps the header clear of the chevron: in a box 118 wide it
    // runs from 17 to 113.
    drawFittedText(painter, QRectF(5 + 12, 2, inner - 12, headerHeight), header, font, shrink, Qt::AlignHCenter,
                   colour);
    if (!collapsed) {
        // Rows start at 17 and follow without a gap, as boxSize counts them.
        double y = 2 + headerHeight;
        for (const auto& [label, value] : rows) {
            drawStatisticsRow(painter, QRectF(5, y, inner, lineHeight), label, value, font, shrink, Qt::white, 2);
            y += lineHeight;
        }
    }

    // The chevron: right when collapsed, down when expanded.
    const QPointF c(chevron.center().x, chevron.center().y);
    QPainterPath glyph;
    if (collapsed) {
        glyph.moveTo(c + QPointF(-1.5, -3));
        glyph.lineTo(c + QPointF(1.5, 0));
        glyph.lineTo(c + QPointF(-1.5, 3));
    } else {
        glyph.moveTo(c + QPointF(-3, -1.5));
        glyph.lineTo(c + QPointF(0, 1.5));
        glyph.lineTo(c + QPointF(3, -1.5));
    }
    painter.strokePath(glyph, QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

}  // namespace cardenor::mipCallouts
