#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "measure/StatisticsCard.h"
#include "scene/Camera.h"
#include "viewport/PaneCards.h"
#include "viewport/RegionCallout.h"

namespace cardenor {

class SegmentCard;
class Workspace;
struct ViewportModel;

// The statistics cards of a pane, above the input view and the export
// overlays. Region callouts and read-only segment faces are painted here,
// scaled about their centres; the layer takes no clicks, so clicks on them
// fall to the input view, which finds the card in its callout list. An
// editable segment card is a real widget of the pane, stacked just above
// this layer, that takes its own header click and drag and slider input.
class StatisticsCardLayer : public QWidget {
    Q_OBJECT
public:
    // Told when a segment card's boundary edit begins (the pin to keep) and
    // ends (none).
    using PinHandler = std::function<void(std::optional<PinnedAdjustment>)>;

    explicit StatisticsCardLayer(QWidget* parent = nullptr);
    ~StatisticsCardLayer() override;

    void setPinHandler(PinHandler handler) { pin_ = std::move(handler); }
    // The statistics entry of new region callouts (tests and benchmarks).
    void setStatisticsEntry(RegionCallout::StatisticsEntry entry) { entry_ = std::move(entry); }

    void setCards(std::vector<StatisticsCard> cards, const Camera& camera, const ViewportModel& model);
    const std::vector<StatisticsCard>& cards() const { return cards_; }

    // The callout of a region card, or none.
    RegionCallout* callout(const QString& markID) const;
    // The editable card of a lesion, or none.
    SegmentCard* segmentCard(const QString& markID) const;
    // The accessibility element of a painted card (a region callout or a
    // read-only segment face), or none: a child that paints nothing and
    // takes no clicks, laid over the card's drawn frame.
    QWidget* accessibleCard(const QString& markID) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A painted face: a region callout's or a read-only segment card's.
    struct Face {
        StatisticsCard card;
        bool selected = false;
        QString unit;
        std::vector<Measurements::Row> rows;  // fixed rows (segment faces)
        RegionCallout* callout = nullptr;     // rows from the callout
    };

    // Gives each painted face its accessibility element, and drops the
    // elements of faces that went away.
    void describeFaces(Workspace& m, Pane pane);
    // The spoken values of the faces (region rows change with each sample).
    void describeValues();

    std::vector<StatisticsCard> cards_;
    std::vector<Face> faces_;
    std::map<QString, QPointer<QWidget>> elements_;  // by mark id
    StationConfiguration configuration_;
    std::map<QString, std::unique_ptr<RegionCallout>> callouts_;  // by mark id
    std::map<QString, QPointer<SegmentCard>> segmentCards_;      // by mark id
    PinHandler pin_;
    RegionCallout::StatisticsEntry entry_ = RegionCallout::standardEntry();
};

}  // namespace cardenor
