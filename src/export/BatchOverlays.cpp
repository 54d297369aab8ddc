/*
 * Turns the state of a workspace into texts and marks drawn over an exported frame. items()
 * decides what is shown and where, as a flat list in drawing order: corner texts, the emission
 * window, then the marks with their labels. draw() asks for that list and paints it step by step,
 * and compose() puts the frame on a new canvas and calls draw() over it. Mark items hold an index
 * into Model::marks, so a list fits only the model it was made from, with its marks unchanged.
 */
#include "export/BatchOverlays.h"

#include <QFont>
#include <QPainter>

#include <cmath>

#include "core/Failure.h"
#include "core/NumberText.h"
#include "measure/DrawTool.h"
#include "platform/ValueCoding.h"
#include "segmentation/LesionMask.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"

namespace cardenor::BatchOverlays {

namespace {

constexpr double margin = 8;

QString decimals(double value) { return QString::fromStdString(fixedText(value, 2)); }

// A lesion's own volume comes first, then the emission volume, then the CT. Nothing means the mark
// is tied to no volume, and items() then does not filter it by source.
std::optional<QString> sourceID(const ImageMeasurement& mark)
{
    if (mark.segmentation && mark.segmentation->source) return mark.segmentation->source->id();
    if (mark.emissionSourceID) return mark.emissionSourceID;
    return mark.ctSourceID;
}

bool isVolume(const std::optional<QString>& id, const std::shared_ptr<const Volume>& volume)
{
    return id && volume && volume->id() == *id;
}

Item text(QString words, Point place, QColor color)
{
    Item item;
    item.text = std::move(words);
    item.place = place;
    item.color = std::move(color);
    return item;
}

}  // namespace

std::vector<Item> items(const Model& model, Pane pane, const Camera& camera)
{
    std::vector<Item> out;
    const double w = camera.size.width, h = camera.size.height;
    const bool hide = model.hidePatientData && model.hidePatientData();
    std::optional<ClinicalMetadata> metadata;
    if (model.paneVolume) metadata = model.paneVolume->clinicalMetadata(camera.center);

    QStringList left;
    // Hiding patient data drops the institution here and cuts the right corner down to the date;
    // the series and the pane stay.
    if (metadata && !hide) left << metadata->institution;
    if (metadata) left << metadata->series;
    left << rawValue(pane);
    // Empty parts go before the join, so that they leave no blank lines.
    left.removeAll(QString());
    out.push_back(text(left.join(QLatin1Char('\n')), {margin, margin}, Qt::white));

    QStringList right;
    if (metadata) right = hide ? QStringList{metadata->date} : metadata->overlayLines();
    right.removeAll(QString());
    Item topRight = text(right.join(QLatin1Char('\n')), {w - margin, margin}, Qt::white);
    topRight.alignRight = true;
    out.push_back(topRight);

    if (model.nuclear) {
        const QString unit = model.display ? model.display(*model.nuclear).unit : QString();
        Item window = text(unit + QStringLiteral("  ") + decimals(model.emissionLower) + QStringLiteral(" – ") +
                               decimals(model.emissionUpper),
                           {margin, h - margin}, Qt::white);
        window.alignBottom = true;
        out.push_back(window);
    }

    for (std::size_t i = 0; i < model.marks.size(); ++i) {
        const ImageMeasurement& mark = model.marks[i];
        const std::optional<QString> source = sourceID(mark);
        // A mark made on a volume that is neither the current anatomy nor the current emission
        // volume is left out; in the MIP its volume must also be the one the pane shows.
        if (source && !isVolume(source, model.anatomy) && !isVolume(source, model.nuclear)) continue;
        if (pane == Pane::mip && source && !isVolume(source, model.paneVolume)) continue;
        const auto& lesion = mark.segmentation;
        const Float3 anchor = lesion ? lesion->center : mark.calloutAnchor().value_or(mark.a);
        const Point view = camera.viewPoint(anchor);
        const QColor color = model.color ? model.color(mark) : QColor(Qt::yellow);
        Item shape;
        shape.mark = i;
        shape.color = color;
        // Arrows go to the mark painter in the MIP too, and skip both the visibility test and the
        // texts below.
        if (mark.tool == DrawTool::arrow) {
            shape.kind = Item::Kind::mark;
            out.push_back(shape);
            continue;
        }
        // In the MIP a mark becomes a small circle at its anchor, whatever its depth; elsewhere it
        // must have a visible size within the camera's slice thickness.
        if (pane == Pane::mip) {
            shape.kind = Item::Kind::circle;
            shape.place = view;
        } else {
            if (!mark.visibleSize(camera, pane, camera.sliceThickness)) continue;
            shape.kind = Item::Kind::mark;
        }
        out.push_back(shape);

        if (lesion || isStatisticsTool(mark.tool)) {
            std::optional<double> value;
            // A lesion whose maximum is not finite falls back to the mark's own statistics; with
            // neither, the label stands without a value.
            if (lesion && std::isfinite(lesion->maximum)) value = lesion->maximum;
            else if (mark.stats.distribution) value = mark.stats.distribution->maximum;
            std::shared_ptr<const Volume> shown = lesion ? lesion->source : mark.ctSourceID ? model.anatomy : model.nuclear;
            QString words = mark.label();
            if (value) {
                // The maximum is scaled only for display: 2.5 with a factor of 2 reads 5.00, and
                // without a volume or a display function the factor 1 leaves it as stored.
                const Calibration display = shown && model.display ? model.display(*shown) : Calibration{1, {}};
                words += QStringLiteral(" · max ") + decimals(*value * display.factor) + QLatin1Char(' ') + display.unit;
            }
            out.push_back(text(words, {view.x + 6, view.y + 4}, color));
        } else if (pane == Pane::mip) {
            // Here a circle has replaced the painted mark, so the mark's text is added separately,
            // at its point b.
            const QString words = mark.tool == DrawTool::annotate ? mark.note : mark.valueText(model.lengthUnit);
            out.push_back(text(words, camera.viewPoint(mark.b), color));
        }
    }
    // Empty texts are never drawn.
    std::erase_if(out, [](const Item& item) { return item.kind == Item::Kind::text && item.text.isEmpty(); });
    return out;
}

void draw(QPainter& painter, const Model& model, Pane pane, const Camera& camera)
{
    QFont font(workstationFontName);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF canvas(0, 0, camera.size.width, camera.size.height);
    for (const Item& item : items(model, pane, camera)) {
        switch (item.kind) {
        case Item::Kind::mark:
            if (model.paintMark) {
                // The mark painter may change the pen, font or transform; restoring keeps the
                // texts that follow in the font set above.
                painter.save();
                model.paintMark(painter, model.marks[item.mark], camera);
                painter.restore();
            }
            break;
        case Item::Kind::circle:
            painter.setPen(QPen(item.color, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(item.place.x - 3, item.place.y - 3, 6, 6));
            break;
        case Item::Kind::text: {
            // The text's box runs from its anchor to the canvas edge it faces.
            const auto box = [&](double dx, double dy) {
                // Right-aligned text at x = 504 gets a box from 0 to 504, so that it ends at its
                // anchor; left-aligned text at x = 8 gets one from 8 to the canvas width. The
                // maxima below keep the box from turning inside out when an anchor lies outside
                // the canvas.
                const double x = item.place.x + dx, y = item.place.y + dy;
                const double left = item.alignRight ? 0 : x, right = item.alignRight ? x : canvas.width();
                const double top = item.alignBottom ? 0 : y, bottom = item.alignBottom ? y : canvas.height();
                return QRectF(QPointF(left, top), QPointF(std::max(right, left), std::max(bottom, top)));
            };
            const int flags = (item.alignRight ? Qt::AlignRight : Qt::AlignLeft) |
                              (item.alignBottom ? Qt::AlignBottom : Qt::AlignTop) | Qt::TextDontClip;
            painter.setPen(Qt::black);
            painter.drawText(box(1, 1), flags, item.text);
            painter.setPen(item.color);
            painter.drawText(box(0, 0), flags, item.text);
            break;
        }
        }
    }
}

QImage compose(const QImage& frame, const Model& model, Pane pane, const Camera& camera)
{
    const int w = int(std::lround(camera.size.width)), h = int(std::lround(camera.size.height));
    QImage canvas(std::max(w, 0), std::max(h, 0), QImage::Format_ARGB32_Premultiplied);
    // A width or height that rounds to zero or less gives a null image.
    if (canvas.isNull()) throw Failure("Cannot render the requested overlays.");
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    if (!painter.isActive()) throw Failure("Cannot render the requested overlays.");
    // The frame at its natural size, centred in the canvas.
    painter.drawImage(QPointF((w - frame.width()) / 2.0, (h - frame.height()) / 2.0), frame);
    draw(painter, model, pane, camera);
    painter.end();
    return canvas;
}

}  // namespace cardenor::BatchOverlays
