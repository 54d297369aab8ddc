#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "theme/Contrast.h"

// Contrast read from what a window shows: the ground and ink of a widget's
// picture, and a walk over every text and symbol of a window tree.
namespace cardenor::test {

// The ground of a picture (its median colour by luminance, which text and
// frame lines do not reach) and the ink that stands out most from it.
struct Rendered {
    QColor ground;
    QColor ink;
};

inline Rendered measure(const QImage& picture, int inset = 3)
{
    std::vector<QColor> pixels;
    for (int y = inset; y < picture.height() - inset; ++y)
        for (int x = inset; x < picture.width() - inset; ++x) pixels.push_back(picture.pixelColor(x, y));
    if (pixels.empty()) return {};
    const auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    std::nth_element(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), pixels.end(),
                     [&](const QColor& a, const QColor& b) { return luma(a) < luma(b); });
    Rendered r{pixels[pixels.size() / 2], pixels[pixels.size() / 2]};
    for (const QColor& c : pixels)
        if (contrastRatio(c, r.ground) > contrastRatio(r.ink, r.ground)) r.ink = c;
    return r;
}

// How a small text reads from its pixels: of the pixels that stand out
// from the ground (1.5:1 or more), the contrast that nine in ten stay below,
// so that the few pixels of a stroke that meet the grid exactly do not
// speak for the whole text.
inline double textContrast(const QImage& picture, int inset = 0)
{
    const Rendered r = measure(picture, inset);
    std::vector<double> inks;
    for (int y = inset; y < picture.height() - inset; ++y)
        for (int x = inset; x < picture.width() - inset; ++x)
            if (const double c = contrastRatio(picture.pixelColor(x, y), r.ground); c >= 1.5) inks.push_back(c);
    if (inks.empty()) return 1;
    std::sort(inks.begin(), inks.end());
    return inks[inks.size() * 9 / 10];
}

inline QImage picture(QWidget& widget)
{
    QImage image = widget.grab().toImage();
    image.setDevicePixelRatio(1);
    return image;
}

// The part of `window`'s picture that `part` covers.
inline QImage pictureOf(QWidget& part, QWidget& window)
{
    const QImage whole = picture(window);
    const qreal ratio = window.devicePixelRatioF();
    const QRect at(part.mapTo(&window, QPoint(0, 0)) * ratio, part.size() * ratio);
    return whole.copy(at);
}

// The colour of a drawn symbol: the most opaque pixels of its picture,
// averaged.
inline QColor symbolColour(const QImage& symbol)
{
    int most = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x) most = std::max(most, qAlpha(symbol.pixel(x, y)));
    if (most == 0) return {};
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (const QColor c = symbol.pixelColor(x, y); c.alpha() >= most - 8) {
                r += c.redF(), g += c.greenF(), b += c.blueF();
                ++n;
            }
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

// One text or symbol that a window shows, as it reads on screen.
struct Reading {
    QString what;
    QColor ground, ink;
    double ratio = 0;
    double least = 0;  // 4.5 for text, 3 for a symbol
    bool reads() const { return ratio >= least; }
    QString describe() const
    {
        return QStringLiteral("%1: %2 on %3, %4:1 of %5")
            .arg(what, ink.name(), ground.name(), QString::number(ratio, 'f', 2), QString::number(least));
    }
};

inline QString widgetName(const QWidget& w)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) text = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&w)) text = label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&w)) text = field->text();
    if (const auto* box = qobject_cast<const QComboBox*>(&w)) text = box->currentText();
    if (text.isEmpty()) text = w.accessibleName();
    QString name = QString::fromLatin1(w.metaObject()->className());
    if (!w.objectName().isEmpty()) name += u'#' + w.objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \"") + text.left(40) + u'"';
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (QString::fromLatin1(p->metaObject()->className()).startsWith(QStringLiteral("cardenor::"))) {
            name += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className());
            break;
        }
    return name;
}

// The part of `w` that shows within `window` (its rectangle clipped by
// every parent's), in the window's coordinates.
inline QRect shownPart(const QWidget& w, const QWidget& window)
{
    QRect shown(w.mapTo(&window, QPoint(0, 0)), w.size());
    for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
        shown &= QRect(p->mapTo(&window, QPoint(0, 0)), p->size());
    return shown & window.rect();
}

// A pane's texts stand on the study's picture, whose colours are the
// study's and not the theme's.
inline bool overImage(const QWidget& w)
{
    for (const QWidget* p = &w; p; p = p->parentWidget())
        if (p->inherits("cardenor::Viewport")) return true;
    return false;
}

// What one look at a window reads: every enabled label, button, field and
// picker that shows whole, with text 4.5:1 from its ground and a symbol (a
// button's or label's icon, a glyph) 3:1; each row of an item view, its
// selected rows among them. The ground is read from the window's picture
// under the widget; a symbol's colour from the icon's own picture.
class WindowReader {
public:
    explicit WindowReader(QWidget& window) : window_(window) {}

    void look()
    {
        const QImage whole = picture(window_);
        const qreal ratio = window_.devicePixelRatioF();
        const auto part = [&](const QRect& at) {
            return whole.copy(QRect((at.topLeft() * ratio), at.size() * ratio));
        };
        for (QWidget* w : window_.findChildren<QWidget*>()) {
            if (w->isWindow() || !w->isVisibleTo(&window_) || !w->isEnabled() || w->width() < 4 || w->height() < 4)
                continue;
            const QRect whole(w->mapTo(&window_, QPoint(0, 0)), w->size());
            if (shownPart(*w, window_) != whole) continue;  // read where it shows whole
            if (overImage(*w)) continue;
            if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
                readRows(*view, part);
                continue;
            }
            if (seen_.count(w)) continue;
            QString text;
            QIcon icon;
            QSize iconSize(16, 16);
            bool glyph = false;
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                text = button->text();
                icon = button->icon();
                iconSize = button->iconSize();
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                if (!label->pixmap().isNull()) icon = QIcon(label->pixmap());
            } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
                text = field->text().isEmpty() ? field->placeholderText() : field->text();
            } else if (auto* box = qobject_cast<QComboBox*>(w)) {
                text = box->currentText();
            } else {
                glyph = w->inherits("cardenor::GlyphView");
            }
            text.remove(u'&');
            const bool hasText = !text.trimmed().isEmpty();
            if (!hasText && icon.isNull() && !glyph) continue;
            seen_.insert(w);
            const QImage under = part(whole);
            const Rendered r = measure(under, hasText ? 1 : 0);
            if (hasText) add(widgetName(*w), r.ground, r.ink, 4.5);
            if (glyph && !hasText) add(widgetName(*w) + QStringLiteral(" glyph"), r.ground, r.ink, 3);
            if (!icon.isNull()) {
                const QColor colour = symbolColour(icon.pixmap(iconSize, QIcon::Normal).toImage());
                if (colour.isValid()) add(widgetName(*w) + QStringLiteral(" icon"), r.ground, colour, 3);
            }
        }
    }

    // Looks at the window at each page of every scrolling column.
    void lookThroughout();

    const std::vector<Reading>& readings() const { return readings_; }
    QStringList unreadable() const
    {
        QStringList found;
        for (const Reading& r : readings_)
            if (!r.reads()) found << r.describe();
        return found;
    }
    // The first reading whose description starts with `what`.
    const Reading* find(const QString& what) const
    {
        for (const Reading& r : readings_)
            if (r.what.startsWith(what)) return &r;
        return nullptr;
    }

private:
    void add(const QString& what, const QColor& ground, const QColor& ink, double least)
    {
        readings_.push_back({what, ground, ink, contrastRatio(ink, ground), least});
    }
    template <typename Part>
    void readRows(QAbstractItemView& view, const Part& part)
    {
        const QAbstractItemModel* model = view.model();
        if (!model) return;
        const QRect port(view.viewport()->mapTo(&window_, QPoint(0, 0)), view.viewport()->size());
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(view.rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view.rootIndex());
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.trimmed().isEmpty()) continue;
                const QRect cell = view.visualRect(index).translated(port.topLeft());
                if (cell.isEmpty() || (cell & port) != cell) continue;
                const QString key = widgetName(view) + QStringLiteral(" row %1 \"%2\"").arg(row).arg(text.left(30));
                if (!rows_.insert(key).second) continue;
                const bool selected = view.selectionModel() && view.selectionModel()->isSelected(index);
                const Rendered r = measure(part(cell), 1);
                add(key + (selected ? QStringLiteral(" selected") : QString()), r.ground, r.ink, 4.5);
            }
        }
    }

    QWidget& window_;
    std::vector<Reading> readings_;
    std::set<QWidget*> seen_;
    std::set<QString> rows_;
};

// How a chosen state shows against the unchosen, read from the pictures of
// both (and, beside them, an unchecked box's outline against its ground and
// a scroll bar's handle against its groove). A button that fills its face when chosen (a segment, a toggle, a
// checkable push, tool or tile button) must fill it 3:1 from its unchosen
// face and keep its text 4.5:1 (its picture 3:1) on both; a check box or
// radio button must draw a mark 3:1 from where it stands. A selected row of
// an item view must be filled 3:1 from the unselected rows, its text 4.5:1
// on the fill.
struct ChosenReading {
    QString what;
    QColor on, off;           // the chosen and unchosen grounds (or the mark and what it covers)
    double apart = 0;         // their contrast
    double onInk = 21, offInk = 21;
    double inkLeast = 4.5;    // 3 for a picture without text
    bool reads() const { return apart >= 3 && onInk >= inkLeast && offInk >= inkLeast; }
    QString describe() const
    {
        return QStringLiteral("%1: chosen %2 against %3, %4:1; ink %5:1 chosen, %6:1 not")
            .arg(what, on.name(), off.name(), QString::number(apart, 'f', 2), QString::number(onInk, 'f', 2),
                 QString::number(offInk, 'f', 2));
    }
};

// The picture of `rect` (window coordinates) as the window shows it.
inline QImage windowPart(QWidget& window, const QRect& rect)
{
    QImage image = window.grab(rect).toImage();
    image.setDevicePixelRatio(1);
    return image;
}

// The mark a state draws: of the pixels that differ between the two
// pictures, the contrast that nine in ten stay below, and the colours there.
inline ChosenReading markBetween(const QImage& on, const QImage& off)
{
    std::vector<std::pair<double, std::pair<QColor, QColor>>> changed;
    for (int y = 0; y < std::min(on.height(), off.height()); ++y)
        for (int x = 0; x < std::min(on.width(), off.width()); ++x)
            if (on.pixel(x, y) != off.pixel(x, y))
                changed.push_back({contrastRatio(on.pixelColor(x, y), off.pixelColor(x, y)),
                                   {on.pixelColor(x, y), off.pixelColor(x, y)}});
    if (changed.empty()) return {};
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto& at = changed[changed.size() * 9 / 10];
    ChosenReading r;
    r.on = at.second.first;
    r.off = at.second.second;
    r.apart = at.first;
    return r;
}

// The outline of an unchecked box against the ground beside it: the
// median of its indicator's outer ring against the median of the picture,
// which is the ground the box stands on.
inline ChosenReading uncheckedEdge(QCheckBox& box, const QImage& on, const QImage& off)
{
    QStyleOptionButton option;
    option.initFrom(&box);
    QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // Where the box stands: round the check mark, which a box may draw
    // elsewhere than the style's place (at its first line).
    QRect mark;
    for (int y = 0; y < std::min(on.height(), off.height()); ++y)
        for (int x = 0; x < std::min(on.width(), off.width()); ++x)
            if (on.pixel(x, y) != off.pixel(x, y)) mark |= QRect(x, y, 1, 1);
    if (!mark.isEmpty()) indicator.moveCenter(mark.center());
    std::vector<QColor> ring;
    for (int x = indicator.left(); x <= indicator.right(); ++x)
        for (int y : {indicator.top(), indicator.bottom()}) ring.push_back(off.pixelColor(x, y));
    for (int y = indicator.top() + 1; y < indicator.bottom(); ++y)
        for (int x : {indicator.left(), indicator.right()}) ring.push_back(off.pixelColor(x, y));
    const Rendered around = measure(off, 0);
    std::sort(ring.begin(), ring.end(), [&](const QColor& a, const QColor& b) {
        return contrastRatio(a, around.ground) < contrastRatio(b, around.ground);
    });
    ChosenReading r;
    r.what = widgetName(box) + QStringLiteral(" unchecked box");
    r.on = ring.empty() ? around.ground : ring[ring.size() / 2];
    r.off = around.ground;
    r.apart = contrastRatio(r.on, r.off);
    return r;
}

// The handle of every shown scroll bar that scrolls, against its groove:
// the handle's middle against the groove at its far end.
inline void readScrollBars(QWidget& window, std::vector<ChosenReading>& found, std::set<const QWidget*>& seen)
{
    for (QScrollBar* bar : window.findChildren<QScrollBar*>()) {
        if (!bar->isVisibleTo(&window) || !bar->isEnabled() || bar->maximum() <= bar->minimum() || !seen.insert(bar).second)
            continue;
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QImage picture = windowPart(window, QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()));
        const bool vertical = bar->orientation() == Qt::Vertical;
        const QPoint middle = handle.center();
        // The groove's end farther from the handle.
        QPoint far = groove.center();
        if (vertical) far.setY(middle.y() - groove.top() > groove.bottom() - middle.y() ? groove.top() + 3 : groove.bottom() - 3);
        else far.setX(middle.x() - groove.left() > groove.right() - middle.x() ? groove.left() + 3 : groove.right() - 3);
        if (handle.contains(far)) continue;
        ChosenReading r;
        r.what = widgetName(*bar) + QStringLiteral(" handle");
        r.on = picture.pixelColor(middle);
        r.off = picture.pixelColor(far);
        r.apart = contrastRatio(r.on, r.off);
        found.push_back(r);
    }
}

// Every enabled, shown checkable button of `window` read checked and
// unchecked (its state flipped with its signals blocked, so the model never
// hears of it, and put back), and every item view's rows read selected and
// not.
inline void readChosen(QWidget& window, std::vector<ChosenReading>& found, std::set<const QWidget*>& seen)
{
    const auto faces = [&](QAbstractButton& button, const QImage& on, const QImage& off) {
        const Rendered chosen = measure(on, 2), other = measure(off, 2);
        ChosenReading r;
        r.what = widgetName(button);
        r.on = chosen.ground;
        r.off = other.ground;
        r.apart = contrastRatio(chosen.ground, other.ground);
        r.onInk = contrastRatio(chosen.ink, chosen.ground);
        r.offInk = contrastRatio(other.ink, other.ground);
        r.inkLeast = button.text().isEmpty() ? 3 : 4.5;
        return r;
    };
    // Buttons whose face shows their model's state rather than the checked
    // flag (a tile of the command grid): read as they stand, a checked one
    // beside an unchecked one of its kind.
    struct AsItStands {
        QAbstractButton* button;
        QImage picture;
    };
    std::vector<AsItStands> asTheyStand;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isCheckable() || !button->isVisibleTo(&window) || !button->isEnabled() || overImage(*button))
            continue;
        const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
        if (shownPart(*button, window) != at || !seen.insert(button).second) continue;
        const bool was = button->isChecked();
        const auto shown = [&](bool checked) {
            const QSignalBlocker quiet(button);
            // An exclusive group keeps one checked: leave it for the flip.
            QButtonGroup* group = button->group();
            const bool exclusive = group && group->exclusive();
            if (exclusive) group->setExclusive(false);
            button->setChecked(checked);
            if (exclusive) group->setExclusive(true);
            return windowPart(window, at);
        };
        const QImage on = shown(true), off = shown(false);
        const QImage now = shown(was);
        if (on == off) {
            asTheyStand.push_back({button, now});
            continue;
        }
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            ChosenReading r = markBetween(on, off);
            r.what = widgetName(*button);
            found.push_back(r);
            if (auto* box = qobject_cast<QCheckBox*>(button)) found.push_back(uncheckedEdge(*box, on, off));
        } else {
            found.push_back(faces(*button, on, off));
        }
    }
    for (const AsItStands& chosen : asTheyStand) {
        if (!chosen.button->isChecked()) continue;
        const auto peer = std::find_if(asTheyStand.begin(), asTheyStand.end(), [&](const AsItStands& other) {
            return !other.button->isChecked() && other.button->size() == chosen.button->size() &&
                   other.button->metaObject() == chosen.button->metaObject();
        });
        if (peer != asTheyStand.end()) found.push_back(faces(*chosen.button, chosen.picture, peer->picture));
    }
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(&window) || !view->isEnabled() || !view->model() || !view->selectionModel() ||
            seen.count(view))
            continue;
        QAbstractItemModel& model = *view->model();
        if (model.rowCount(view->rootIndex()) == 0 || model.columnCount(view->rootIndex()) == 0) continue;
        const QPoint port = view->viewport()->mapTo(&window, QPoint(0, 0));
        const QModelIndex first = model.index(0, 0, view->rootIndex());
        QRect row = view->visualRect(first);
        for (int column = 1; column < model.columnCount(view->rootIndex()); ++column)
            row |= view->visualRect(model.index(0, column, view->rootIndex()));
        row &= view->viewport()->rect();
        if (row.height() < 4 || shownPart(*view->viewport(), window) != QRect(port, view->viewport()->size())) continue;
        seen.insert(view);
        QItemSelectionModel& selection = *view->selectionModel();
        const QItemSelection kept = selection.selection();
        const QModelIndex current = selection.currentIndex();
        const auto shown = [&](bool selected) {
            const QSignalBlocker quiet(&selection);
            selection.select(first, (selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear) |
                                        QItemSelectionModel::Rows);
            return windowPart(window, row.translated(port));
        };
        const QImage on = shown(true), off = shown(false);
        {
            const QSignalBlocker quiet(&selection);
            selection.select(kept, QItemSelectionModel::ClearAndSelect);
            selection.setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        }
        const Rendered chosen = measure(on, 1), other = measure(off, 1);
        ChosenReading r;
        r.what = widgetName(*view) + QStringLiteral(" selected row");
        r.on = chosen.ground;
        r.off = other.ground;
        r.apart = contrastRatio(chosen.ground, other.ground);
        r.onInk = contrastRatio(chosen.ink, chosen.ground);
        r.offInk = contrastRatio(other.ink, other.ground);
        found.push_back(r);
    }
}

// Calls `look` with the window as it shows now and at each page of every
// scrolling column, so that what lies below the fold is seen too.
template <typename Look>
void throughout(QWidget& window, const Look& look)
{
    look();
    for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        if (qobject_cast<QAbstractItemView*>(area) || !area->isVisibleTo(&window)) continue;
        QScrollBar* bar = area->verticalScrollBar();
        const int kept = bar->value();
        for (int at = bar->minimum() + bar->pageStep(); at < bar->maximum() + bar->pageStep(); at += bar->pageStep()) {
            bar->setValue(std::min(at, bar->maximum()));
            QCoreApplication::processEvents();
            look();
        }
        bar->setValue(kept);
    }
    QCoreApplication::processEvents();
}

inline void WindowReader::lookThroughout() { throughout(window_, [this] { look(); }); }

inline std::vector<ChosenReading> chosenReadings(QWidget& window)
{
    std::vector<ChosenReading> found;
    std::set<const QWidget*> seen;
    throughout(window, [&] {
        readChosen(window, found, seen);
        readScrollBars(window, found, seen);
    });
    return found;
}

}  // namespace cardenor::test
