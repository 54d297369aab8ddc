/*
 * Builds the contents of two toolbar popups, the list of drawing tools and the linking options.
 * Clicks go to the shared CommandToolbarState, whose workspacesChanged signal leads back to
 * refresh; that reads the current workspace and sets checkmarks, texts and enabled states. Both
 * widgets hold the state by reference, so it must outlive them. Each constructor ends with a
 * refresh, once the rows it touches exist.
 */
#include "commands/views/CommandPopups.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/CommandToolbarState.h"
#include "commands/views/ShapeToolIcon.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PlainButton.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

// ---- ToolList ----------------------------------------------------------------

ToolList::ToolList(CommandToolbarState& state, bool measure, QWidget* parent) : QWidget(parent), state_(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (DrawTool tool : measure ? measureTools() : roiTools()) {
        auto* button = new PlainButton(this);
        button->setFixedHeight(22);
        button->setAccessibleName(rawValue(tool));
        auto* face = new QHBoxLayout(button);
        face->setContentsMargins(0, 0, 0, 0);
        face->addWidget(new ShapeToolIcon(tool, button));
        auto* title = new QLabel(rawValue(tool), button);
        // Lets clicks on the title fall through to the button beneath it.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(title);
        face->addStretch(1);
        // Each row has its checkmark from the start, and refresh only changes the opacity, so rows
        // do not shift when the choice moves.
        auto* check = new GlyphView(QStringLiteral("checkmark"), QSize(12, 12), button);
        // The accent as far moved as it needs to stand 3:1 from the popup.
        check->setColour(chosenColours(currentAccentColor(), palette().color(QPalette::Window)).ground);
        face->addWidget(check);
        connect(button, &QAbstractButton::clicked, this, [this, tool] { state_.chooseTool(tool); });
        layout->addWidget(button);
        rows_.push_back({tool, button, check});
    }
    connect(&state, &CommandToolbarState::workspacesChanged, this, &ToolList::refresh);
    refresh();
}

// Null for a tool that belongs to the other group.
QAbstractButton* ToolList::row(DrawTool tool) const
{
    for (const Row& row : rows_)
        if (row.tool == tool) return row.button;
    return nullptr;
}

// Reads the checkmarks and not the workspace, so it tells what the last refresh displayed.
std::optional<DrawTool> ToolList::checkedTool() const
{
    for (const Row& row : rows_)
        if (row.check->opacity() > 0) return row.tool;
    return std::nullopt;
}

void ToolList::refresh()
{
    const Workspace* m = state_.m();
    // Without a workspace, or with a tool from outside this list, no row is checked.
    for (const Row& row : rows_) row.check->setOpacity(m && m->tools().tool() == row.tool ? 1 : 0);
}

// ---- LinkOptions -------------------------------------------------------------

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(workstationCaptionFont());
    label->setWordWrap(true);
    // The wrapped text needs a settled width to break its lines at.
    label->setFixedWidth(210);
    return label;
}

}  // namespace

LinkOptions::LinkOptions(CommandToolbarState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      syncWindows_(new QPushButton(QStringLiteral("Sync Windows"), this)),
      unlinkWindows_(new QPushButton(QStringLiteral("Unlink Windows"), this)),
      scanButton_(new QPushButton(this)),
      landmarks_(new QPushButton(QStringLiteral("Link at selected landmarks"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(caption(QStringLiteral("Turn off Synchronize and Command-click panes to select them."), this));
    layout->addWidget(syncWindows_, 0, Qt::AlignLeft);
    layout->addWidget(unlinkWindows_, 0, Qt::AlignLeft);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(caption(
        QStringLiteral("Link by patient Z in a shared frame, or by relative scan coverage across different frames."),
        this));
    layout->addWidget(scanButton_, 0, Qt::AlignLeft);
    layout->addWidget(landmarks_, 0, Qt::AlignLeft);

    connect(syncWindows_, &QAbstractButton::clicked, this, [this] { state_.syncWindows(); });
    connect(unlinkWindows_, &QAbstractButton::clicked, this, [this] { state_.unlinkWindows(); });
    // This button and the next one share a single toggle; the argument tells the landmark variant
    // from the plain one.
    connect(scanButton_, &QAbstractButton::clicked, this, [this] { state_.toggleScanAlignment(false); });
    connect(landmarks_, &QAbstractButton::clicked, this, [this] { state_.toggleScanAlignment(true); });
    connect(&state, &CommandToolbarState::workspacesChanged, this, &LinkOptions::refresh);
    refresh();
}

void LinkOptions::refresh()
{
    const Workspace* m = state_.m();
    // With no workspace the buttons keep the state they had.
    if (!m) return;
    const bool offset = m->comparison().scanOffset().has_value();
    const bool comparison = m->comparison().canSyncComparisonRows();
    // Needs two or more marked panes and synchronizing turned off: one marked pane leaves the
    // button disabled, and so do three while synchronizing is on.
    syncWindows_->setEnabled(!m->linking().synchronized() && m->linking().markedPanes().size() >= 2);
    unlinkWindows_->setVisible(!m->linking().linkedSelection().empty());
    // An existing scan offset turns this button into the one that unlinks, and the landmark button
    // disappears until the offset is gone. Without an offset both are shown, enabled only if the
    // comparison rows can be synchronized.
    scanButton_->setText(offset ? QStringLiteral("Unlink Current & Prior Scans")
                                : QStringLiteral("Sync Current & Prior Scans"));
    scanButton_->setEnabled(comparison);
    landmarks_->setVisible(!offset);
    landmarks_->setEnabled(comparison);
}

}  // namespace cardenor
