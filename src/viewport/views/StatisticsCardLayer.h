#pragma once

#include <QWidget>

#include <vector>

#include "measure/StatisticsCard.h"
#include "workspace/Camera.h"

namespace cardenor {

// The statistics cards of a pane: one view per placed card, above the input
// view and the export overlays.
//
// Completed by the statistics cards work: the segment cards and region
// callouts with their actions. Until then the layer holds the placed cards
// and shows nothing; it takes no clicks.
class StatisticsCardLayer : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsCardLayer(QWidget* parent = nullptr);

    void setCards(std::vector<StatisticsCard> cards, const Camera& camera);
    const std::vector<StatisticsCard>& cards() const { return cards_; }

private:
    std::vector<StatisticsCard> cards_;
};

}  // namespace cardenor
