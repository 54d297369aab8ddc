/*
 * Supplies the text, panel, layout and icon pieces from which guide pages are built. A label asks
 * the query for the ranges found in its text and, when there are some, shows the text as HTML with
 * those ranges on a blended yellow; a key cap paints a fill beneath such a label. The layout
 * measures its items by their size hints, and a single width test decides between row and column
 * for both the height calculation and the placement, so the two agree.
 */
#include "guide/views/GuideWidgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

#include <algorithm>

#include "platform/CommandPictures.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

QColor highlightColour(const QColor& under)
{
    // Each channel is mixed on its own: over white the result is red 1.0, green 0.932 and blue
    // 0.66.
    const QColor yellow(255, 204, 0);
    const double a = 0.34;
    return QColor::fromRgbF(float(yellow.redF() * a + under.redF() * (1 - a)),
                            float(yellow.greenF() * a + under.greenF() * (1 - a)),
                            float(yellow.blueF() * a + under.blueF() * (1 - a)));
}

QString highlightedHtml(const QString& text, const std::vector<TextRange>& ranges, const QColor& highlight)
{
    // One flag per character position lets overlapping or touching ranges merge into one span; a
    // range running past the end is cut there.
    std::vector<bool> marked(std::size_t(text.size()), false);
    for (const TextRange& range : ranges)
        for (qsizetype i = range.start; i < range.start + range.length && i < text.size(); ++i) marked[std::size_t(i)] = true;
    QString html;
    const QString open = QStringLiteral("<span style=\"background-color:%1\">").arg(highlight.name());
    qsizetype i = 0;
    // Each pass takes the longest run with the same flag. Escaping is done per run, after the
    // ranges have been applied, because "&" grows to "&amp;" and would shift their offsets.
    while (i < text.size()) {
        const bool on = marked[std::size_t(i)];
        qsizetype j = i;
        while (j < text.size() && marked[std::size_t(j)] == on) ++j;
        QString run = text.mid(i, j - i).toHtmlEscaped();
        // This must follow the escaping, which would otherwise turn the tag's own brackets into
        // text.
        run.replace(u'\n', QStringLiteral("<br>"));
        html += on ? open + run + QStringLiteral("</span>") : run;
        i = j;
    }
    return html;
}

QColor quaternaryFill(const QWidget& widget, double opacity)
{
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(float(0.18 * opacity));
    return colour;
}

QFont guideFont(double size, QFont::Weight weight)
{
    QFont font = workstationFont(size);
    font.setWeight(weight);
    return font;
}

GuideLabel::GuideLabel(const QString& text, const GuideQuery& query, const QFont& font, QWidget* parent)
    : QLabel(parent), plain_(text), ranges_(query.highlights(text))
{
    setFont(font);
    // Rich text only where there is something to mark: plain labels are far cheaper to lay out.
    if (ranges_.empty()) {
        setTextFormat(Qt::PlainText);
        setText(text);
    } else {
        setTextFormat(Qt::RichText);
        // The blend is written into the HTML with the window colour as it stands at construction.
        setText(highlightedHtml(text, ranges_, highlightColour(palette().color(QPalette::Window))));
    }
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label's own text may now be HTML, so assistive tools are given the plain words.
    setAccessibleName(text);
}

GuideLabel::GuideLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent), plain_(text)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    setText(text);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// The base class needs the finished font before this body runs, so a lambda builds it in the
// initialiser. The style hint lets Qt choose another monospaced family when the named one is
// absent.
KeyCap::KeyCap(const QString& text, const GuideQuery& query, QWidget* parent)
    : GuideLabel(text, query, [] {
          QFont font = guideFont(12);
          font.setFamily(QStringLiteral("DejaVu Sans Mono"));
          font.setStyleHint(QFont::Monospace);
          return font;
      }(), parent)
{
    setContentsMargins(6, 2, 6, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The inner scope ends the painter before QLabel opens its own on the same widget, since a widget
// can have only one active painter. The fill has to come first to lie under the text.
void KeyCap::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(quaternaryFill(*this, 1));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QLabel::paintEvent(event);
}

GuideCard::GuideCard(const QColor& fill, std::optional<QColor> bar, QWidget* parent)
    : QWidget(parent), fill_(fill), bar_(bar)
{
}

void GuideCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    if (bar_) {
        painter.setBrush(*bar_);
        painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
    }
}

RowOrColumnLayout::RowOrColumnLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// A QLayout subclass owns the items it holds, so they are deleted here. An item handed out by
// takeAt has left the list and belongs to the caller.
RowOrColumnLayout::~RowOrColumnLayout()
{
    for (QLayoutItem* item : items_) delete item;
}

void RowOrColumnLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* RowOrColumnLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered and not treated as an error.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* RowOrColumnLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

namespace {
constexpr int rowSpacing = 8;
constexpr int columnSpacing = 5;
}  // namespace

// Items 40, 50 and 60 wide need 150 plus two gaps of 8, so 166. The max keeps an empty layout at 0
// instead of -8.
int RowOrColumnLayout::rowWidth() const
{
    int width = 0;
    for (QLayoutItem* item : items_) width += item->sizeHint().width();
    return width + rowSpacing * std::max(0, count() - 1);
}

bool RowOrColumnLayout::fitsInRow(int width) const { return rowWidth() <= width; }

QSize RowOrColumnLayout::sizeHint() const
{
    int height = 0;
    for (QLayoutItem* item : items_) height = std::max(height, item->sizeHint().height());
    return {rowWidth(), height};
}

// The narrowest useful width is that of the widest item. For widths 40, 50 and 60, each 20 high,
// that is 60 wide and, stacked, 60 + 2 × 5 = 70 high.
QSize RowOrColumnLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : items_) width = std::max(width, item->sizeHint().width());
    return {width, heightForWidth(width)};
}

int RowOrColumnLayout::heightForWidth(int width) const
{
    if (fitsInRow(width)) return sizeHint().height();
    int height = 0;
    for (QLayoutItem* item : items_) height += item->sizeHint().height();
    return height + columnSpacing * std::max(0, count() - 1);
}

// Items are centred within the row's own height, not that of the rectangle, so surplus height
// stays empty below. The branch must use the same test as heightForWidth, or items would be placed
// outside the height reserved for them.
void RowOrColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (fitsInRow(rect.width())) {
        const int height = sizeHint().height();
        int x = rect.x();
        for (QLayoutItem* item : items_) {
            const QSize size = item->sizeHint();
            item->setGeometry(QRect(QPoint(x, rect.y() + (height - size.height()) / 2), size));
            x += size.width() + rowSpacing;
        }
        return;
    }
    int y = rect.y();
    for (QLayoutItem* item : items_) {
        const QSize size = item->sizeHint();
        // In a column, an item wider than the rectangle is narrowed to it but keeps its hinted
        // height.
        item->setGeometry(QRect(QPoint(rect.x(), y), QSize(std::min(size.width(), rect.width()), size.height())));
        y += size.height() + columnSpacing;
    }
}

bool hasChapterIcon(const QString& name) { return commandPicture(name) != nullptr || hasGlyph(name); }

// A command picture takes precedence over a glyph of the same name.
void drawChapterIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour)
{
    if (commandPicture(name)) drawCommandPicture(painter, box, name, colour);
    else drawGlyph(painter, box, name, colour);
}

}  // namespace cardenor
