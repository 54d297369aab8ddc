#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;
class QRectF;

namespace cardenor {

// Our own drawings of the small symbols that controls show, keyed by the
// symbol names the design uses ("chevron.down", "checkmark"). A control that
// shows a symbol keeps its name, so tests and later views can ask which one
// it shows. New symbols are one entry in the table of Glyphs.cpp.

// True when `name` is a symbol we draw.
bool hasGlyph(const QString& name);

// Draws the named symbol centred in `box` in `colour` (strokes, or a fill
// for the ".fill" symbols) scaled to the smaller side of the box; nothing
// for an unknown name.
void drawGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour);

// A 16-point icon of the named symbol in `colour`, drawn at twice that size
// for sharp high-density screens.
QIcon glyphIcon(const QString& name, const QColor& colour);

// A fixed-size widget that shows one symbol, in the text colour of its
// palette unless a colour is set. Decorative: it takes no clicks and is
// left out for assistive technology.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(const QString& symbolName, QSize size, QWidget* parent = nullptr);

    QString symbolName() const { return symbolName_; }
    void setSymbolName(const QString& name);
    // None: the palette's window text colour.
    void setColour(std::optional<QColor> colour);
    std::optional<QColor> colour() const { return colour_; }
    // 0 … 1; a transparent glyph keeps its place (aligned rows).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbolName_;
    std::optional<QColor> colour_;
    double opacity_ = 1;
};

}  // namespace cardenor
