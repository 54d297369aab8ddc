/*
 * Shows the state of a folder import in two widgets. The status row pulls its text and its lit
 * flag from the workspace each time it is refreshed, and its dot reads that flag back when it
 * paints. The notices sheet instead copies its lines once, at construction, so later notices do
 * not reach a sheet that is already open.
 */
#include "browser/views/ImportNotices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/views/OneLineText.h"
#include "platform/views/SheetButtons.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {

QString folderStatusText(const Workspace& library)
{
    return library.study().loading() ? QStringLiteral("Reading DICOM folder…") : library.study().folderName();
}

bool folderStatusLit(const Workspace& library) { return library.primaryVolume() != nullptr; }

namespace {

// Holds no state of its own: it asks the row at paint time, so the row must call update() after
// changing its flag. The reference stays good because the dot is a child of that row.
class StatusDot : public QWidget {
public:
    StatusDot(FolderStatusRow& row, QWidget* parent) : QWidget(parent), row_(row) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(row_.lit() ? workstationAccent() : QColor(142, 142, 147));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    FolderStatusRow& row_;
};

}  // namespace

FolderStatusRow::FolderStatusRow(Workspace& library, QWidget* parent, Lines lines)
    : QWidget(parent), library_(&library)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    dot_ = new StatusDot(*this, this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    if (lines == Lines::two) {
        label_ = new QLabel(this);
        label_->setWordWrap(true);
    } else {
        // Both pointers name the same widget here. A null line_ is what marks the two-line form in
        // text() and refresh().
        line_ = new OneLineText(this);
        label_ = line_;
    }
    label_->setFont(workstationCaptionFont());
    label_->setForegroundRole(QPalette::PlaceholderText);
    // Measured after the caption font is set, since the line spacing comes from it. With a spacing
    // of 15 the limit is 32 pixels.
    if (lines == Lines::two) label_->setMaximumHeight(2 * label_->fontMetrics().lineSpacing() + 2);
    row->addWidget(label_, 1);
    // Comes last because it writes to the label and the dot, which must both exist.
    refresh();
}

QString FolderStatusRow::text() const { return line_ ? line_->whole() : label_->text(); }

void FolderStatusRow::refresh()
{
    // The guarded pointer turns null when the workspace is destroyed; the row then keeps its last
    // text and dot.
    if (!library_) return;
    const QString text = folderStatusText(*library_);
    if (line_)
        line_->setWhole(text);
    else
        label_->setText(text);
    lit_ = folderStatusLit(*library_);
    // Schedules the repaint in which the dot picks up the new flag.
    dot_->update();
}

ImportNoticesSheet::ImportNoticesSheet(Workspace& library, QWidget* parent)
    : ImportNoticesSheet(library.study().issues(), parent)
{
}

ImportNoticesSheet::ImportNoticesSheet(const std::vector<QString>& notices, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import notices"));
    setFixedSize(480, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(QStringLiteral("Import notices"), this);
    title->setFont(workstationFont(18));
    column->addWidget(title);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // Set after read-only, which resets the interaction flags in Qt, so that selecting by mouse
    // and keyboard is what finally holds.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QStringList lines;
    for (const QString& notice : notices) lines << notice;
    text_->setPlainText(lines.join(u'\n'));
    column->addWidget(text_, 1);
    done_ = sheetButtons::confirm(QStringLiteral("Done"), this);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(sheetButtons::row({}, {done_}));
}

}  // namespace cardenor
