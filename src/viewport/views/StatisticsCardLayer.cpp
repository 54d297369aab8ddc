#include "viewport/views/StatisticsCardLayer.h"

namespace cardenor {

StatisticsCardLayer::StatisticsCardLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void StatisticsCardLayer::setCards(std::vector<StatisticsCard> cards, const Camera&) { cards_ = std::move(cards); }

}  // namespace cardenor
