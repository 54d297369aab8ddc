/*
 * Builds the two stacked sections of the column and keeps them current. A change signal from the
 * workspaces, the notes or the preferences, or a change of the observed defaults key, ends in
 * `scheduleRefresh`, which sets `refreshPending_` and starts a zero timer. Further changes before
 * the timer fires find the flag set and add nothing, so a burst costs one `refresh` of both
 * contents. `refreshNow` does the pending work early, and the timer then finds the flag cleared.
 */
#include "inspector/views/Inspector.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "inspector/views/ImageDisplayControls.h"
#include "inspector/views/MeasurementsContent.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "platform/views/SidebarSection.h"
#include "preferences/StationPreferences.h"
#include "volume/DICOMCornerText.h"
#include "workspace/Workspace.h"

namespace cardenor {

Inspector::Inspector(Workspace& library, Workspace& owner, Workspace& m, std::shared_ptr<PatientNotes> notes,
                     CTWindowLibrary& windows, StationPreferences& preferences, UserDefaults& defaults,
                     QWidget* parent)
    : QWidget(parent), library_(&library), owner_(&owner), m_(&m), notes_(std::move(notes))
{
    setObjectName(QStringLiteral("inspector"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(5, 0, 5, 5);
    stack->setSpacing(SidebarLayout::sectionSpacing);

    imageSection_ = new SidebarSection(QStringLiteral("Image Display"), 15, nullptr, this, std::nullopt, &defaults);
    // Passes the member `notes_`: the parameter `notes` was moved from in the initialiser list and
    // is empty by now.
    imageDisplay_ = new ImageDisplayControls(library, owner, m, notes_, windows, preferences, defaults,
                                             imageSection_->contentWidget());
    imageSection_->content()->addWidget(imageDisplay_);
    stack->addWidget(imageSection_);

    // Made without a parent, because the section below needs its Clear All button before there is
    // a content widget to put it in.
    measurements_ = new MeasurementsContent(library, owner, m, notes_);
    measurementsSection_ =
        new SidebarSection(QStringLiteral("Measurements & ROI"), 11, measurements_->clearAllButton(), this, std::nullopt,
                           &defaults);
    measurements_->setParent(measurementsSection_->contentWidget());
    measurementsSection_->content()->addWidget(measurements_);
    stack->addWidget(measurementsSection_);
    // Held at the top by a stretch, not by the layout's alignment: an
    // aligned layout takes the height of its wrapped lines at their widest,
    // and squeezes the sections when they wrap onto more lines.
    stack->addStretch(1);

    // The three workspaces may be one: each is observed once.
    std::vector<Workspace*> observed;
    for (Workspace* workspace : {&library, &owner, &m})
        if (std::find(observed.begin(), observed.end(), workspace) == observed.end()) observed.push_back(workspace);
    for (Workspace* workspace : observed) connect(workspace, &Workspace::changed, this, &Inspector::scheduleRefresh);
    if (notes_) connect(notes_.get(), &PatientNotes::changed, this, &Inspector::scheduleRefresh);
    connect(&preferences, &StationPreferences::changed, this, &Inspector::scheduleRefresh);
    defaults.observe(DICOMCornerText::hidePatientDataKey, this, [this] { scheduleRefresh(); });
}

void Inspector::scheduleRefresh()
{
    if (refreshPending_) return;
    refreshPending_ = true;
    // With `this` as context the timer is dropped if the inspector is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void Inspector::refreshNow()
{
    if (refreshPending_) refresh();
}

void Inspector::refresh()
{
    // Cleared before the work, so that a change announced during the refresh schedules another
    // one. It is also cleared when a workspace is gone, or later changes would find it still set.
    refreshPending_ = false;
    if (!library_ || !owner_ || !m_) return;
    imageDisplay_->refresh();
    measurements_->refresh();
}

}  // namespace cardenor
