/*
 * Keeps the full string apart from the label's own text, which holds what currently fits. A new
 * string or a resize runs fit(), which elides the full string into the label, while the size hints
 * measure the full string, so that a cut label still asks for its whole width.
 */
#include "platform/views/OneLineText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace cardenor {

namespace {

constexpr QChar ellipsis(0x2026);

}  // namespace

OneLineText::OneLineText(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void OneLineText::setWhole(const QString& text)
{
    if (text == whole_) return;
    whole_ = text;
    fit();
    updateGeometry();
}

int OneLineText::widthOf(const QString& text) const
{
    // Rounded up: a width rounded to the nearest pixel can fall short of
    // what the ellipsis rule measures.
    const int advance = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    return advance + contentsMargins().left() + contentsMargins().right() + 2 * margin();
}

QSize OneLineText::sizeHint() const { return {widthOf(whole_), QLabel::sizeHint().height()}; }

QSize OneLineText::minimumSizeHint() const
{
    // A text narrower than the ellipsis needs no more than its own width.
    return {std::min(widthOf(whole_), widthOf(QString(ellipsis))), QLabel::minimumSizeHint().height()};
}

void OneLineText::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void OneLineText::fit()
{
    const int room = std::max(contentsRect().width() - 2 * margin(), 0);
    QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, room);
    // With too little room elidedText() can return nothing; the ellipsis still tells that there is
    // text.
    if (shown.isEmpty() && !whole_.isEmpty()) shown = QString(ellipsis);
    if (text() != shown) setText(shown);
    const QString tip = shown == whole_ ? QString() : whole_;
    if (toolTip() != tip) setToolTip(tip);
}

}  // namespace cardenor
