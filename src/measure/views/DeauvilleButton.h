#pragma once

#include <QPointer>

#include <memory>

#include "platform/views/PlainButton.h"

namespace cardenor {

class CommandIcon;
class PatientNotes;
class StationaryToolbarTip;
class Volume;
class WorkspaceMarks;

// The sidebar's tool button that switches the Deauville assessment of one
// PET volume on and off: the "tool-deauville" tile, checked while on. It
// refreshes whenever the workspace or the notes change and keeps no state
// of its own.
class DeauvilleButton : public PlainButton {
    Q_OBJECT
public:
    DeauvilleButton(WorkspaceMarks* marks, std::shared_ptr<PatientNotes> notes, std::shared_ptr<Volume> source,
                    QWidget* parent = nullptr);

    CommandIcon& icon() const { return *icon_; }
    StationaryToolbarTip& tip() const { return *tip_; }

    // Shows the notes as they are now.
    void refresh();

    QSize sizeHint() const override;

private:
    WorkspaceMarks* marks_;
    QPointer<QObject> owner_;  // the marks' workspace
    std::shared_ptr<PatientNotes> notes_;
    std::shared_ptr<Volume> source_;
    CommandIcon* icon_;
    StationaryToolbarTip* tip_;
};

}  // namespace cardenor
