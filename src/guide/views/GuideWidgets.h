#pragma once

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <vector>

#include "guide/GuideQuery.h"

class QPainter;

namespace cardenor {

// The yellow of a search highlight (at 0.34 over `under`, blended so that
// rich text draws it opaque).
QColor highlightColour(const QColor& under);

// `text` as rich text with `ranges` on the highlight background; line
// breaks kept.
QString highlightedHtml(const QString& text, const std::vector<TextRange>& ranges, const QColor& highlight);

// A selectable text of the guide, highlighted where the query finds its
// words. Selection stays within the one text.
class GuideLabel : public QLabel {
    Q_OBJECT
public:
    GuideLabel(const QString& text, const GuideQuery& query, const QFont& font, QWidget* parent = nullptr);
    // Without highlighting (chapter line, captions).
    GuideLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

    QString plainText() const { return plain_; }
    // The highlighted ranges shown.
    const std::vector<TextRange>& highlighted() const { return ranges_; }

private:
    QString plain_;
    std::vector<TextRange> ranges_;
};

// A shortcut or right-hand table cell: monospaced text on a rounded fill.
class KeyCap : public GuideLabel {
    Q_OBJECT
public:
    KeyCap(const QString& text, const GuideQuery& query, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded panel under an article's step, note or table; a note card
// carries a bar of the accent at its leading edge.
class GuideCard : public QWidget {
    Q_OBJECT
public:
    GuideCard(const QColor& fill, std::optional<QColor> bar, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> bar_;
};

// Lays its items in one row, centred vertically, when the row fits the
// width; else one item per line, 5 apart, at the leading edge.
class RowOrColumnLayout : public QLayout {
public:
    explicit RowOrColumnLayout(QWidget* parent = nullptr);
    ~RowOrColumnLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

    // Whether the items stand in one row at this width.
    bool fitsInRow(int width) const;

private:
    int rowWidth() const;
    std::vector<QLayoutItem*> items_;
};

// The chapter pictures of the manual: our own drawings (the command
// pictures and the glyph set), named by a chapter's "icon".
bool hasChapterIcon(const QString& name);
void drawChapterIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour);

// The faint fill of keys, badges and cards: the text colour, weak, at
// `opacity`.
QColor quaternaryFill(const QWidget& widget, double opacity);

// The guide's text styles: the station's family at the design's sizes.
QFont guideFont(double size, QFont::Weight weight = QFont::Normal);

}  // namespace cardenor
