#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

#include "theme/Contrast.h"

namespace cardenor {

class StationPreferences;

// The workstation accent of the running application: one object, made by
// the application shell, that takes the accent from the settings each time
// they change and hands it to every window.
//
// Qt has no accent role in its palette, so the accent becomes the
// application palette's `Highlight` and `HighlightedText` (active and
// inactive groups) as the chosen colours over the palette's base
// (`selectionColours`): selected rows, checked boxes and sliders of every
// open window recolour at once, and a selected row reads in either
// appearance.
// When the shell swaps the application palette (light, dark or the
// platform's), the theme notices the application's palette change and puts
// the accent back into the new palette; the shell may also call `apply()`
// after a swap. Views that paint with the accent themselves read
// `workstationAccent()` and repaint on `accentChanged` (a palette change
// repaints every widget as well).
class Theme : public QObject {
    Q_OBJECT
public:
    // The theme of the settings store the application hands it.
    explicit Theme(StationPreferences& preferences, QObject* parent = nullptr);
    ~Theme() override;

    // The theme that views read, when one is running; at most one at a time
    // (the first made until it is destroyed).
    static Theme* current();

    // The accent of the settings as last published.
    QColor accent() const { return accent_; }

    // Puts the accent's selection colours into the application palette's
    // highlight, when they are not there already.
    void apply();

signals:
    // The accent colour changed (once per change of the settings' accent).
    void accentChanged(const QColor& accent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settingsChanged();

    StationPreferences& preferences_;
    QColor accent_;
};

// The selection colours of `accent` over `palette`: the chosen colours
// (theme/Contrast) of the accent beside the palette's base.
ChosenColours selectionColours(const QColor& accent, const QPalette& palette);

// The accent colour a view paints with: the running theme's, else the
// named colour "WorkstationAccent".
QColor workstationAccent();

}  // namespace cardenor
