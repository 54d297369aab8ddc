#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "measure/PatientNotes.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "scene/Camera.h"
#include "scene/Pane.h"

namespace cardenor {

class MIPCallout;
class Volume;
class Workspace;

// The region statistics of a projection pane: one callout box per mark on
// the emission volume, docked beside the MIP, with leader lines to the
// marks. The layer paints the leaders and lets clicks through; each box is
// a widget of the pane stacked just above it that takes its chevron,
// click and drag.
class MIPRegionStatistics : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<PatientNotes::Entry> entries;
        std::shared_ptr<Volume> volume;
        Camera camera;
        std::int64_t headerRows = 0;
        std::optional<QString> selected;  // the notes' functional selection
        StationConfiguration configuration;
        const PatientNotes* notes = nullptr;  // where the owners are looked up
    };

    MIPRegionStatistics(Workspace& model, Pane pane, QWidget* parent = nullptr);
    ~MIPRegionStatistics() override;

    void configure(Inputs inputs);
    // Hides the boxes with the layer.
    void clear();

    const std::vector<StatisticsCard>& cards() const { return cards_; }
    MIPCallout* callout(const QString& markID) const;
    std::vector<MIPCallout*> callouts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Workspace> model_;
    Pane pane_;
    Inputs inputs_;
    std::vector<StatisticsCard> cards_;
    std::map<QString, QPointer<MIPCallout>> boxes_;
};

// One callout box: the mark's name (with its maximum when collapsed), its
// rows, the chevron that collapses or expands it, a click that selects the
// mark (adding to the selection with Alt or Ctrl) and a drag that moves it.
// Drawn at its content size, scaled about its centre into its frame.
class MIPCallout : public QWidget {
    Q_OBJECT
public:
    struct Face {
        StatisticsCard card;
        QString header;
        std::vector<std::pair<QString, QString>> rows;
        bool selected = false;
        bool collapsed = false;
        QString accessibilityValue;
    };
    struct Actions {
        std::function<void()> toggle;
        std::function<void(Point)> move;
        std::function<void(bool toggle)> select;
    };

    explicit MIPCallout(QWidget* parent = nullptr);
    void configure(Face face, Actions actions);
    const Face& face() const { return face_; }
    // The chevron's rectangle in widget coordinates.
    QRectF chevronRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Face face_;
    Actions actions_;
    std::optional<QPointF> pressed_;  // global press point
    bool onChevron_ = false;
    bool dragging_ = false;
    std::optional<Point> dragStart_;  // the box centre when the drag began
};

}  // namespace cardenor
