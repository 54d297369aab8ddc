/*
 * Shows a popup frame under a toolbar widget and supplies the study filter form that can fill it.
 * The frame knows nothing of its content: it calls a build function at each opening and a close
 * callback at each hiding. The form binds its two filter widgets to the launcher state, so edits
 * take effect at once and there is nothing to apply at the end. Closing from within the form goes
 * through the state and its signal.
 */
#include "launcher/views/LauncherPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "database/StudyDatabase.h"
#include "launcher/LauncherLayout.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherFilterViews.h"
#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

LauncherPopover::LauncherPopover(int width, int spacing, int padding, Build build, std::function<void()> closed,
                                 QWidget* parent)
    : QFrame(parent, Qt::Popup), build_(std::move(build)), closed_(std::move(closed)), spacing_(spacing), padding_(padding)
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void LauncherPopover::openUnder(QWidget* anchor)
{
    // Deleting the old content also takes it out of the layout, and on the first opening the
    // pointer is null, which delete accepts. Pointers into earlier content are invalid from here
    // on.
    delete content_;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(padding_, padding_, padding_, padding_);
    column->setSpacing(spacing_);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    build_(*this, *column);
    layout()->addWidget(content_);
    adjustSize();
    // Centres the popover under the anchor with a gap of 4 pixels. For an anchor 40 wide and a
    // popover 300 wide, the left edge is at 20 - 150 = -130 from the anchor's.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the popover within the screen's width: with an area from 0 to 1919 and a width of
        // 300, x stays between 0 and 1619. The inner max matters when the popover is wider than
        // the area, as std::clamp needs an upper bound not below the lower one.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(at);
    show();
}

void LauncherPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (closed_) closed_();
}

LauncherFilterContent::LauncherFilterContent(LauncherState& state, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Filter studies"), this);
    heading->setFont(workstationHeadlineFont());
    column->addWidget(heading);
    // Both lambdas hold the state by reference, so it must outlive this widget. The two filter
    // widgets share the binding, so each reads what the other has written.
    const Binding<StudyFilters> filters{[&state] { return state.filters(); },
                                        [&state](const StudyFilters& f) { state.setFilters(f); }};
    dates_ = new LauncherDateFilters(filters, {}, this);
    column->addWidget(dates_);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    // The status names are read once, here. A worklist that changes later shows up when the form
    // is built again.
    fields_ = new LauncherFilterFields(filters, false, filterStatusNames(state.db.worklist(), state.filters()), this);
    column->addWidget(fields_);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    column->addLayout(sheetButtons::row({clear}, {done}));
    connect(clear, &QPushButton::clicked, this, [this, &state] {
        // Setting the state does not update the widgets by itself, so both are told to read it
        // again. The popover stays open.
        state.setFilters(StudyFilters{});
        dates_->filtersChanged();
        fields_->filtersChanged();
    });
    connect(done, &QPushButton::clicked, this, [&state] {
        // Clears the flag and announces it, without hiding anything here; the popover's owner has
        // to react to the signal.
        state.filterOpen = false;
        emit state.presentationChanged();
    });
}

}  // namespace cardenor
