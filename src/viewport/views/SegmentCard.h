#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "measure/Measurements.h"
#include "measure/StatisticsCard.h"
#include "viewport/SegmentCardRows.h"

class QLabel;

namespace cardenor {

class LesionMask;
class PrecisionSegmentationSlider;
class SegmentationNumber;
class WorkspaceMarks;
class WorkspaceWindows;

// The editable statistics card of a segmented lesion: its title and rows
// (the header, which takes its own click and drag), then the tolerance
// rows (threshold, or minimum and maximum HU, and radius) with their
// sliders and number fields, and the owner's adjustment error. Qt cannot
// scale a live widget, so the card is built at its scale: every font and
// size is multiplied by it, and the card is rebuilt when it changes.
class SegmentCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(bool editing)> onEditing;
        std::function<void(Qt::KeyboardModifiers)> onHeaderClick;  // none: the header takes no clicks
        std::function<void(Point centre)> onMove;                   // none: the header takes no drags
    };

    // The owner workspace's marks and windowing.
    SegmentCard(WorkspaceMarks& marks, const WorkspaceWindows& windowing, QWidget* parent = nullptr);

    // The card, its rows and actions; rebuilds when the scale or the row
    // layout changes, else updates the values in place.
    void configure(const StatisticsCard& card, const std::vector<Measurements::Row>& metrics, Actions actions);

    const StatisticsCard& card() const { return card_; }
    // The owner's marks, or none once the owner is gone.
    WorkspaceMarks* marks() const { return owner_ ? marks_ : nullptr; }
    QRectF headerRect() const;  // in widget coordinates
    std::vector<PrecisionSegmentationSlider*> sliders() const;
    std::vector<SegmentationNumber*> numbers() const;
    std::vector<QLabel*> rowLabels() const;
    QLabel* errorLabel() const { return error_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Row {
        QString title;
        QLabel* label;
        PrecisionSegmentationSlider* slider;
        SegmentationNumber* number;
    };
    void rebuild();
    void refreshValues();
    double headerHeight() const;

    WorkspaceMarks* marks_;
    const WorkspaceWindows* windowing_;
    QPointer<QObject> owner_;  // the workspace of both
    QMetaObject::Connection observer_;
    StatisticsCard card_;
    std::vector<Measurements::Row> metrics_;
    Actions actions_;
    double builtScale_ = 0;
    std::vector<QString> builtTitles_;
    std::vector<Row> rows_;
    QLabel* error_ = nullptr;
    bool editing_ = false;

    std::optional<QPointF> pressed_;        // global press point on the header
    bool dragging_ = false;
    std::optional<Point> initialCenter_;   // the card centre when the drag began
};

}  // namespace cardenor
