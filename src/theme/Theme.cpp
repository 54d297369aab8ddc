/*
 * Keeps the accent from the settings in the application palette's highlight colours. Two paths
 * lead to `apply`: a settings change that alters the accent, and a palette change of the
 * application, seen through an event filter. Because `apply` itself changes the palette, it first
 * checks whether its colours are already there, which ends the loop. The first Theme made is the
 * one `workstationAccent` reads.
 */
#include "theme/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "preferences/StationPreferences.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

Theme* runningTheme = nullptr;

}  // namespace

Theme::Theme(StationPreferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences), accent_(accentColor(preferences.configuration()))
{
    if (!runningTheme) runningTheme = this;
    connect(&preferences_, &StationPreferences::changed, this, &Theme::settingsChanged);
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
    apply();
}

Theme::~Theme()
{
    // A later instance must not clear the registration of the first.
    if (runningTheme == this) runningTheme = nullptr;
}

Theme* Theme::current() { return runningTheme; }

void Theme::apply()
{
    // Without a GUI application there is no palette to change, so a core application or none at
    // all ends here.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QPalette palette = QGuiApplication::palette();
    const ChosenColours selection = selectionColours(accent_, palette);
    bool placed = true;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        placed = placed && palette.color(group, QPalette::Highlight) == selection.ground &&
                 palette.color(group, QPalette::HighlightedText) == selection.text;
    if (placed) return;
    // The disabled group keeps the highlight it had.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection.ground);
        palette.setColor(group, QPalette::HighlightedText, selection.text);
    }
    // Sends the application's palette change again, which finds the accent
    // in place and stops.
    QGuiApplication::setPalette(palette);
}

bool Theme::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: the type is tested first.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) apply();
    return QObject::eventFilter(watched, event);
}

void Theme::settingsChanged()
{
    const QColor accent = accentColor(preferences_.configuration());
    // The signal covers every setting, so most unrelated changes stop here.
    if (accent == accent_) return;
    // Stored before `apply`, which reads it, and before the signal, so that receivers calling
    // `workstationAccent` get the new colour.
    accent_ = accent;
    apply();
    emit accentChanged(accent_);
}

ChosenColours selectionColours(const QColor& accent, const QPalette& palette)
{
    return chosenColours(accent, palette.color(QPalette::Active, QPalette::Base));
}

QColor workstationAccent()
{
    if (const Theme* theme = Theme::current()) return theme->accent();
    return workstationNamedColor(u"WorkstationAccent");
}

}  // namespace cardenor
