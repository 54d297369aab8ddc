#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace cardenor {

class GlyphView;

// A compact selector of the inspector: a caption over a bordered button
// that shows a small preview, the current choice and a "chevron.down".
// Pressing the button emits `openRequested`; the owner opens its list.
// The button's accessible label is the title and its value the choice.
class DisplaySelector : public QWidget {
    Q_OBJECT
public:
    // `preview` (may be null) is taken over and drawn before the value.
    DisplaySelector(const QString& title, const QString& value, QWidget* preview = nullptr, QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    void setTitle(const QString& title);
    void setValue(const QString& value);

    QPushButton* button() const { return button_; }
    QWidget* preview() const { return preview_; }
    GlyphView* chevron() const { return chevron_; }

signals:
    void openRequested();

private:
    QLabel* caption_;
    QPushButton* button_;
    QWidget* preview_;
    QLabel* valueLabel_;
    GlyphView* chevron_;
};

}  // namespace cardenor
