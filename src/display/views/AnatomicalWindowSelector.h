#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "scene/CTWindowPreset.h"
#include "scene/Pane.h"

namespace cardenor {

class AnchoredPopup;
class CTWindowLibrary;
class CTWindowPresetMenu;
class CustomWindowEditor;
class DisplaySelector;
class StationaryToolbarTip;
class Workspace;

// The inspector's selector of the anatomical (CT or MR) window: it names
// the window of the CT-only or focused pane and opens, beside it, the list
// of presets, from which the reader applies a preset, types a window of
// their own ("Custom") or manages the custom CT presets. It writes windows
// only through the workspace's setAnatomicalWindow.
class AnatomicalWindowSelector : public QWidget {
    Q_OBJECT
public:
    AnatomicalWindowSelector(Workspace& model, CTWindowLibrary& library, QWidget* parent = nullptr);

    // The presets of the current anatomy.
    std::vector<CTWindowPreset> presets() const;
    Pane targetPane() const;

    DisplaySelector* selector() const { return selector_; }
    StationaryToolbarTip* tip() const { return tip_; }
    bool isOpen() const;
    bool isEditing() const { return editing_; }
    bool isManaging() const { return managing_; }
    // While open: the list, or the editor after "Custom" or "Add Custom CT
    // Window…".
    CTWindowPresetMenu* menu() const;
    CustomWindowEditor* editor() const;

    void open();

private:
    void refresh();
    std::optional<QString> matchingName() const;
    void showMenu();
    void showEditor(bool manage);
    void close();

    QPointer<Workspace> model_;
    CTWindowLibrary& library_;
    DisplaySelector* selector_;
    StationaryToolbarTip* tip_;
    QPointer<AnchoredPopup> popup_;
    bool editing_ = false;
    bool managing_ = false;
};

}  // namespace cardenor
