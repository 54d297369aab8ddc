#pragma once

#include <QCheckBox>
#include <QString>

namespace cardenor {

// A sentence for a word-wrapped label in a narrow column: a long run
// without blanks (a folder path, a file name) gets zero-width break
// opportunities after its separators and every 20 characters, so that the
// label wraps it instead of growing wider than its column.
QString breakableText(const QString& text);
// The sentence again without those break opportunities.
QString unbrokenText(QString text);

// A check box whose text wraps onto further lines where its row is
// narrower than the text, instead of widening the row: the indicator beside
// the first line, the whole box takes the clicks.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    // Where the text starts, after the indicator and its spacing.
    int textLeft() const;
    QRect textRect(int width) const;
};

}  // namespace cardenor
