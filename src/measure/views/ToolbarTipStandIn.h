#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace cardenor {

// The help tip of a compact control, shown beside it once the pointer has
// rested on it, and only while enabled.
//
// Completed by the command toolbar work: the tip's own floating panel after
// one second of rest, hidden by any movement, click, key or scroll. Until
// then the control's tool tip carries the text while the tip is enabled.
// The toolbar work declares the same class; this file goes when it lands.
class StationaryToolbarTip : public QObject {
    Q_OBJECT
public:
    // Attached to `control`, and deleted with it.
    StationaryToolbarTip(QWidget* control, const QString& text, bool enabled = true);

    QString text() const { return text_; }
    bool isEnabled() const { return enabled_; }
    void setText(const QString& text);
    void setEnabled(bool enabled);

private:
    void apply();

    QPointer<QWidget> control_;
    QString text_;
    bool enabled_;
};

}  // namespace cardenor
