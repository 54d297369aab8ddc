#pragma once

#include <QLabel>
#include <QString>

namespace cardenor {

// A plain text on one line that a row may cut: given less width than its
// whole text, it shows the text cut with an ellipsis (or the ellipsis
// alone) and the whole text as its tool tip. Its size hint is the whole
// text, its least the ellipsis alone; its row decides how much it gets.
class OneLineText : public QLabel {
    Q_OBJECT
public:
    explicit OneLineText(QWidget* parent = nullptr);

    void setWhole(const QString& text);
    // The text whole, however it shows now.
    const QString& whole() const { return whole_; }

    // The width it takes to show `text` whole.
    int widthOf(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString whole_;
};

}  // namespace cardenor
