#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "measure/ReferenceOrgan.h"
#include "platform/views/PlainButton.h"

class QCheckBox;
class QLabel;

namespace cardenor {

class CommandIcon;
class PatientNotes;
class StationaryToolbarTip;
class Volume;
class WorkspaceMarks;

// The Deauville tool of one PET volume in the sidebar and the inspector: a
// row per reference organ (place or clear its sphere, its uptake), and
// while the assessment is on the FDG confirmation and the visual findings
// of the target lesion. What it shows comes from `deauvillePanelFace`; it
// refreshes whenever the workspace or the notes change and keeps no state
// of its own.
class DeauvillePanel : public QWidget {
    Q_OBJECT
public:
    // The button of one organ's row: its icon and title; it takes clicks on
    // its whole face and is checked while the sphere exists.
    class ReferenceButton : public PlainButton {
    public:
        ReferenceButton(ReferenceOrgan organ, QWidget* parent);
        ReferenceOrgan organ() const { return organ_; }
        CommandIcon& icon() const { return *icon_; }
        StationaryToolbarTip& tip() const { return *tip_; }

    private:
        ReferenceOrgan organ_;
        CommandIcon* icon_;
        StationaryToolbarTip* tip_;
    };

    DeauvillePanel(WorkspaceMarks* marks, std::shared_ptr<PatientNotes> notes, std::shared_ptr<Volume> source,
                   QWidget* parent = nullptr);

    // Liver, then blood pool.
    ReferenceButton& referenceButton(ReferenceOrgan organ) const;
    QLabel& detailLabel(ReferenceOrgan organ) const;
    QCheckBox& confirmationToggle() const { return *confirmation_; }
    // "No uptake above local background", then "New lymphoma lesion".
    QCheckBox& findingToggle(int index) const { return *findings_[std::size_t(index)]; }
    QLabel& warningLabel() const { return *warning_; }

    // Shows the notes as they are now.
    void refresh();

private:
    WorkspaceMarks* marks_;
    QPointer<QObject> owner_;  // the marks' workspace
    std::shared_ptr<PatientNotes> notes_;
    std::shared_ptr<Volume> source_;
    std::array<ReferenceButton*, 2> buttons_{};
    std::array<QLabel*, 2> details_{};
    QCheckBox* confirmation_;
    std::array<QCheckBox*, 2> findings_{};
    QLabel* warning_;
};

}  // namespace cardenor
