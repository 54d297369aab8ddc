/*
 * Shows the anatomical window of the target pane in a selector and lets a popup beside it change
 * that window. refresh() reads the workspace and the preset library anew whenever either reports a
 * change, so the window itself is not stored here. open() makes the popup and fills it with the
 * preset list; showEditor() swaps the list for the editor. A choice in either is written to the
 * workspace, then closes the popup.
 */
#include "display/views/AnatomicalWindowSelector.h"

#include <QVBoxLayout>

#include "display/AnatomicalWindowChoice.h"
#include "display/CTWindowLibrary.h"
#include "display/views/CTWindowPresetMenu.h"
#include "display/views/CustomWindowEditor.h"
#include "display/views/DisplaySelector.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/StationaryToolbarTip.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

AnatomicalWindowSelector::AnatomicalWindowSelector(Workspace& model, CTWindowLibrary& library, QWidget* parent)
    : QWidget(parent), model_(&model), library_(library)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    selector_ = new DisplaySelector(QString(), QString(), nullptr, this);
    layout->addWidget(selector_);
    tip_ = new StationaryToolbarTip(
        selector_, QStringLiteral("Anatomical window \u2014 Choose a window preset for the active series"));
    connect(selector_, &DisplaySelector::openRequested, this, &AnatomicalWindowSelector::open);
    connect(&model, &Workspace::changed, this, &AnatomicalWindowSelector::refresh);
    connect(&library, &CTWindowLibrary::changed, this, &AnatomicalWindowSelector::refresh);
    // No change signal has come yet, so the first title and value are set by hand.
    refresh();
}

std::vector<CTWindowPreset> AnatomicalWindowSelector::presets() const
{
    // model_ becomes null when the workspace is destroyed, and a null volume then stands for no
    // anatomy.
    return AnatomicalWindowChoice::presets(model_ ? model_->anatomy().get() : nullptr, library_.saved());
}

Pane AnatomicalWindowSelector::targetPane() const
{
    return AnatomicalWindowChoice::targetPane(model_ ? model_->focusedPane() : Pane::anatomy);
}

std::optional<QString> AnatomicalWindowSelector::matchingName() const
{
    if (!model_) return std::nullopt;
    return model_->windowing().intensity(targetPane()).anatomicalSetting.matchingPresetName(presets());
}

bool AnatomicalWindowSelector::isOpen() const { return popup_ && popup_->isVisible(); }

CTWindowPresetMenu* AnatomicalWindowSelector::menu() const
{
    // editing_ keeps its value after the popup closes, so it says which content is there only
    // together with isOpen().
    return isOpen() && !editing_ ? qobject_cast<CTWindowPresetMenu*>(popup_->content()) : nullptr;
}

CustomWindowEditor* AnatomicalWindowSelector::editor() const
{
    return isOpen() && editing_ ? qobject_cast<CustomWindowEditor*>(popup_->content()) : nullptr;
}

void AnatomicalWindowSelector::refresh()
{
    const Volume* anatomy = model_ ? model_->anatomy().get() : nullptr;
    selector_->setTitle(AnatomicalWindowChoice::title(anatomy));
    selector_->setValue(AnatomicalWindowChoice::value(anatomy, matchingName()));
    setEnabled(anatomy != nullptr);
    // A change may arrive while the popup is open, and must not bring the tip back over it.
    tip_->setEnabled(!isOpen());
    // Only the list is brought up to date from here; the editor listens to the library itself.
    if (CTWindowPresetMenu* shown = menu()) shown->setState(matchingName(), presets());
}

void AnatomicalWindowSelector::open()
{
    if (!model_ || !model_->anatomy()) return;
    // Every opening begins with the list, even if the last one ended in the editor.
    editing_ = false;
    managing_ = false;
    // The popup is kept for later openings, so its closed signal is connected once and not again
    // each time.
    if (!popup_) {
        popup_ = new AnchoredPopup(selector_, AnchoredPopup::Edge::trailing);
        connect(popup_, &AnchoredPopup::closed, this, [this] { tip_->setEnabled(true); });
    }
    showMenu();
    popup_->open();
    tip_->setEnabled(false);
}

void AnatomicalWindowSelector::showMenu()
{
    const Volume* anatomy = model_->anatomy().get();
    // Left empty, this action makes the menu omit its last row.
    CTWindowPresetMenu::Action manage;
    if (AnatomicalWindowChoice::offersManaging(anatomy)) manage = [this] { showEditor(true); };
    // The target pane is asked for at the click, so the window goes to the pane in focus then, not
    // to the one from when the list was built.
    auto select = [this](const CTWindowPreset& preset) {
        if (model_) model_->windowing().setAnatomicalWindow(preset.window.width, preset.window.level, preset.name, targetPane());
        close();
    };
    popup_->setContent(
        new CTWindowPresetMenu(matchingName(), presets(), [this] { showEditor(false); }, manage, select));
}

void AnatomicalWindowSelector::showEditor(bool manage)
{
    if (!model_) return;
    managing_ = manage;
    editing_ = true;
    const Volume* anatomy = model_->anatomy().get();
    auto apply = [this](WidthLevel window, const std::optional<QString>& presetName) {
        if (model_) model_->windowing().setAnatomicalWindow(window.width, window.level, presetName, targetPane());
        close();
    };
    // The empty cancel action leaves the editor without a Cancel button.
    popup_->setContent(new CustomWindowEditor(library_, model_->windowing().intensity(targetPane()).windowWidthLevel(),
                                              AnatomicalWindowChoice::allowsSaving(anatomy), manage, {}, apply));
}

void AnatomicalWindowSelector::close()
{
    if (popup_) popup_->close();
}

}  // namespace cardenor
