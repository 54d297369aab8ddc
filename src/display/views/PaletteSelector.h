#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/Binding.h"
#include "scene/Palette.h"

namespace cardenor {

class AnchoredPopup;
class DisplaySelector;
class PaletteMenu;
class StationPreferences;
class Swatch;

// The colour-table selector of the inspector: a display selector with the
// table's swatch and name that opens the palette menu below it.
class PaletteSelector : public QWidget {
    Q_OBJECT
public:
    PaletteSelector(Binding<Palette> selection, const QString& title, StationPreferences& preferences,
                    QWidget* parent = nullptr);
    // Titled "Fusion LUT".
    PaletteSelector(Binding<Palette> selection, StationPreferences& preferences, QWidget* parent = nullptr);

    DisplaySelector* selector() const { return selector_; }
    bool isOpen() const;
    PaletteMenu* menu() const;  // while open
    void open();
    // Shows the bound table again (after the owner changed it).
    void refresh();

private:
    Binding<Palette> selection_;
    StationPreferences& preferences_;
    DisplaySelector* selector_;
    Swatch* swatch_;
    QPointer<AnchoredPopup> popup_;
};

}  // namespace cardenor
