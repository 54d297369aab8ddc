#include "viewport/views/StatisticsCardLayer.h"

#include "platform/views/ClickThrough.h"

namespace cardenor {

StatisticsCardLayer::StatisticsCardLayer(QWidget* parent) : QWidget(parent)
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

void StatisticsCardLayer::setCards(std::vector<StatisticsCard> cards, const Camera&) { cards_ = std::move(cards); }

}  // namespace cardenor
