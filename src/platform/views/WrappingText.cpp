/*
 * Offers two ways to fit long text into a narrow column: break opportunities put into the string,
 * and a check box that wraps its own label. The box measures and paints with the same flags and
 * the same text offset, so the height it asks for matches what it draws. A change to the offsets
 * in one place has to be made in the others.
 */
#include "platform/views/WrappingText.h"

#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

namespace cardenor {

namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
constexpr QChar zeroWidthSpace(0x200B);
constexpr int longestRun = 20;
constexpr int wrapWidth = 180;

}  // namespace

QString breakableText(const QString& text)
{
    QString broken;
    broken.reserve(text.size() + text.size() / 8);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace()) ++end;
        const QStringView word = QStringView(text).mid(at, end - at);
        // A word of exactly 20 characters stays whole.
        if (word.size() <= longestRun) {
            broken += word;
        } else {
            // A long word only: numbers and short names keep together.
            int run = 0;
            for (const QChar c : word) {
                broken += c;
                const bool separator = c == u'/' || c == u'\\' || c == u'_' || c == u'-' || c == u'.' || c == u',';
                // A separator that starts a run counts as an ordinary character, so the leading
                // slash of "/home" is not cut off from its name. In a long path the next slash
                // then ends the run. Without a separator the break comes after the 20th character.
                if ((separator && run > 0) || ++run >= longestRun) {
                    broken += zeroWidthSpace;
                    run = 0;
                }
            }
        }
        while (end < text.size() && text[end].isSpace()) broken += text[end++];
        at = end;
    }
    return broken;
}

QString unbrokenText(QString text) { return text.remove(zeroWidthSpace); }

int WrappingCheckBox::textLeft() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The lower bounds give the style a usable rectangle while the widget still has no real size.
    option.rect = QRect(0, 0, std::max(width(), 100), std::max(height(), fontMetrics().height()));
    return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).left() + 2;
}

QRect WrappingCheckBox::textRect(int width) const
{
    const int left = textLeft();
    // The huge height keeps tall text from being limited, and the width stays at least 1 when the
    // row is narrower than the indicator.
    return fontMetrics().boundingRect(QRect(left, 0, std::max(width - left, 1), 100000), textFlags, text());
}

QSize WrappingCheckBox::sizeHint() const
{
    // One line up to a column's width, then as wide as a column.
    const int width = std::min(QCheckBox::sizeHint().width(), textLeft() + wrapWidth);
    return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // The longest word beside the indicator.
    int word = 0;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    return {textLeft() + word + 2, QCheckBox::minimumSizeHint().height()};
}

int WrappingCheckBox::heightForWidth(int width) const
{
    // The 2 extra pixels hold the 1 pixel shift of the painted text and the focus frame's extra
    // row.
    return std::max(textRect(width).height() + 2, QCheckBox::sizeHint().height());
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int line = fontMetrics().height();
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // Centred on the first line: a line of 20 and an indicator of 16 give a top of 3. An indicator
    // taller than the line is held at 0.
    indicator.rect.moveTop(std::max((line - indicator.rect.height()) / 2 + 1, 0));
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &painter, this);
    const QRect text(textLeft(), 1, std::max(width() - textLeft(), 1), height() - 1);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, textFlags, this->text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect(width()).adjusted(-1, 0, 1, 1).translated(0, 1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool WrappingCheckBox::hitButton(const QPoint& position) const { return rect().contains(position); }

}  // namespace cardenor
