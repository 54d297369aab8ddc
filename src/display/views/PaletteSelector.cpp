/*
 * Shows the bound colour table as a swatch and a name, and opens a palette menu in a popup below
 * them. The popup is made at the first open() and reused, while its content is new each time. A
 * choice travels from the menu through a wrapped binding to the owner's setter; refresh() then
 * reads the bound value back into the swatch, the name and the open menu. Closing the popup
 * refreshes once more.
 */
#include "display/views/PaletteSelector.h"

#include <QVBoxLayout>

#include "display/views/DisplaySelector.h"
#include "display/views/PaletteMenu.h"
#include "display/views/Swatch.h"
#include "platform/views/AnchoredPopup.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

PaletteSelector::PaletteSelector(Binding<Palette> selection, StationPreferences& preferences, QWidget* parent)
    : PaletteSelector(std::move(selection), QStringLiteral("Fusion LUT"), preferences, parent)
{
}

PaletteSelector::PaletteSelector(Binding<Palette> selection, const QString& title, StationPreferences& preferences,
                                 QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), preferences_(preferences)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const Palette current = selection_();
    swatch_ = new Swatch(current);
    selector_ = new DisplaySelector(title, rawValue(current), swatch_, this);
    layout->addWidget(selector_);
    connect(selector_, &DisplaySelector::openRequested, this, &PaletteSelector::open);
}

bool PaletteSelector::isOpen() const { return popup_ && popup_->isVisible(); }

PaletteMenu* PaletteSelector::menu() const
{
    // The menu sits inside a padding widget, so it is searched for among the content's children; a
    // closed popup gives null even if it still holds its last menu.
    return isOpen() && popup_->content() ? popup_->content()->findChild<PaletteMenu*>() : nullptr;
}

void PaletteSelector::open()
{
    if (!popup_) {
        popup_ = new AnchoredPopup(selector_, AnchoredPopup::Edge::bottom);
        connect(popup_, &AnchoredPopup::closed, this, &PaletteSelector::refresh);
    }
    // A fresh menu each time, so that it shows the favourites of now.
    auto* padded = new QWidget;
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(6, 6, 6, 6);
    Binding<Palette> binding{selection_.get, [this](const Palette& palette) {
                                 selection_.set(palette);
                                 refresh();
                             }};
    // The menu's dismiss function holds a guarded pointer, so it does nothing once the popup is
    // gone.
    const QPointer<AnchoredPopup> popup = popup_;
    layout->addWidget(new PaletteMenu(binding, [popup] { if (popup) popup->close(); }, preferences_, padded));
    popup_->setContent(padded);
    popup_->open();
}

void PaletteSelector::refresh()
{
    const Palette current = selection_();
    selector_->setValue(rawValue(current));
    swatch_->setShownPalette(current);
    if (PaletteMenu* shown = menu()) shown->refresh();
}

}  // namespace cardenor
