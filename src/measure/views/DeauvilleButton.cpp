/*
 * Ties a checkable tile to the notes of one volume. A click only asks the marks to toggle the
 * assessment; the look follows when the notes or the marks report a change and refresh computes
 * the face again. The check that Qt flips by itself on a click is therefore provisional until the
 * next refresh.
 */
#include "measure/views/DeauvilleButton.h"

#include <QHBoxLayout>

#include "platform/views/CommandIcon.h"
#include "measure/DeauvilleControls.h"
#include "measure/PatientNotes.h"
#include "platform/views/StationaryToolbarTip.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

DeauvilleButton::DeauvilleButton(WorkspaceMarks* marks, std::shared_ptr<PatientNotes> notes,
                                 std::shared_ptr<Volume> source, QWidget* parent)
    : PlainButton(parent),
      marks_(marks),
      owner_(marks ? marks->owner() : nullptr),
      notes_(std::move(notes)),
      source_(std::move(source))
{
    const DeauvilleButtonFace face = deauvilleButtonFace(*notes_, *source_);
    setCheckable(true);
    setAccessibleName(face.accessibleName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    icon_ = new CommandIcon(face.asset, face.on, this);
    layout->addWidget(icon_);
    tip_ = new StationaryToolbarTip(this, face.tip, true);

    connect(this, &QAbstractButton::clicked, this, [this] {
        // marks_ is a plain pointer, so it is used only while owner_, which clears itself when the
        // workspace is destroyed, is still set.
        if (owner_) marks_->toggleDeauville(source_);
    });
    connect(notes_.get(), &PatientNotes::changed, this, &DeauvilleButton::refresh);
    if (owner_) marks_->observe(this, [this](const void*) { refresh(); });
    refresh();
}

void DeauvilleButton::refresh()
{
    const DeauvilleButtonFace face = deauvilleButtonFace(*notes_, *source_);
    setChecked(face.on);
    icon_->setSelected(face.on);
}

QSize DeauvilleButton::sizeHint() const { return CommandIcon::tileSize; }

}  // namespace cardenor
