/*
 * Paints the status tag of a study row and builds the menu and popup form that change the status.
 * The menu's actions share one heap copy of the StudyStatusCell, and picking a built-in status or
 * clearing goes straight to that cell. "Custom…" hands a further copy to a StatusCustomForm, which
 * collects title and colour in its own cell_ and stores them on "Save". Menu and form both delete
 * themselves on close, so what must outlive them is captured by value or guarded.
 */
#include "launcher/views/StudyStatusViews.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/StudyStatuses.h"
#include "platform/views/ModalDialog.h"

namespace cardenor {

void paintStatusTag(QPainter& painter, const QRect& box, const std::optional<QString>& name,
                    const std::optional<QColor>& tint, const QColor& rowBackground, const QColor& secondary)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(box.left() + 0.5, box.center().y() - 5.5, 11, 11);  // 12 points, border inside
    const QColor readable = tint ? readableStatusColor(*tint, rowBackground) : secondary;
    // Without a tint the ring takes the secondary colour at full strength; with one it is the
    // readable colour at 70 percent.
    QColor ring = readable;
    if (tint) ring.setAlphaF(0.7f);
    painter.setBrush(tint ? QBrush(*tint) : QBrush(Qt::transparent));
    painter.setPen(QPen(ring, 1));
    painter.drawEllipse(dot);
    if (name && tint) {
        painter.setPen(readable);
        // The text starts after the 12-point dot and a gap of 5, hence the 17 taken off the width;
        // a longer name is elided to fit.
        const QRect text(box.left() + 12 + 5, box.top(), box.width() - 17, box.height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(*name, Qt::ElideRight, text.width()));
    }
    painter.restore();
}

QIcon statusDotIcon(const QColor& color)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(4, 4, 16, 16));
    return QIcon(pixmap);
}

QMenu* makeStudyStatusMenu(StudyStatusCell cell, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared ownership keeps the cell alive for as long as a connected lambda holds it, after this
    // function has returned.
    auto shared = std::make_shared<StudyStatusCell>(std::move(cell));
    for (const StudyStatus& status : defaultStudyStatuses()) {
        QAction* action = menu->addAction(statusDotIcon(status.color()), status.name);
        QObject::connect(action, &QAction::triggered, menu, [shared, status] { shared->setStatus(status); });
    }
    QAction* custom = menu->addAction(QStringLiteral("Custom…"));
    // The context object is `parent` and not the menu, which deletes itself on close while the
    // form lives on. `parent` must not be null, as it is dereferenced here.
    QObject::connect(custom, &QAction::triggered, parent, [shared, parent] {
        StudyStatusCell form = *shared;
        form.beginCustom();
        auto* popover = new StatusCustomForm(std::move(form), parent);
        // Half of the form's fixed width of 200 is taken off, which centres it horizontally on the
        // middle of `parent`.
        popover->move(parent->mapToGlobal(parent->rect().center()) - QPoint(100, 0));
        popover->show();
        popover->nameField()->setFocus();
    });
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Status"));
    // Evaluated once, when the menu is built.
    clear->setEnabled(shared->canClear());
    QObject::connect(clear, &QAction::triggered, menu, [shared] { shared->clearStatus(); });
    return menu;
}

StatusCustomForm::StatusCustomForm(StudyStatusCell cell, QWidget* parent)
    : QFrame(parent, Qt::Popup), cell_(std::move(cell))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(200);
    auto* layout = new QVBoxLayout(this);
    name_ = new QLineEdit(cell_.title, this);
    name_->setPlaceholderText(QStringLiteral("Status name"));
    name_->setAccessibleName(QStringLiteral("Status name"));
    colorButton_ = new QPushButton(QStringLiteral("Tag color"), this);
    colorButton_->setAccessibleName(QStringLiteral("Tag color"));
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    layout->addWidget(name_);
    layout->addWidget(colorButton_);
    layout->addWidget(save_, 0, Qt::AlignHCenter);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        cell_.title = text;
        refresh();
    });
    connect(colorButton_, &QPushButton::clicked, this, [this] {
        // The form may close while the colour dialog is open.
        const QPointer<StatusCustomForm> self(this);
        ModalDialog<QColorDialog> dialog(cell_.color, this);
        dialog->setWindowTitle(QStringLiteral("Tag color"));
        // `self` is tested before a member is touched: if the form died during exec(), `this`
        // dangles.
        if (dialog.exec() != QDialog::Accepted || !self) return;
        if (const QColor chosen = dialog->selectedColor(); chosen.isValid()) setColor(chosen);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        cell_.saveCustomStatus();
        close();
    });
    // The line edit got its text before textChanged was connected, so the first button state and
    // swatch are set here.
    refresh();
}

void StatusCustomForm::setColor(const QColor& color)
{
    QColor opaque = color;
    opaque.setAlphaF(1);  // the tag colour has no opacity
    cell_.color = opaque;
    refresh();
}

void StatusCustomForm::refresh()
{
    save_->setEnabled(cell_.canSave());
    QPixmap swatch(14, 14);
    swatch.fill(cell_.color);
    colorButton_->setIcon(QIcon(swatch));
}

}  // namespace cardenor
