/*
 * Builds the push buttons and the foot row of a dialog; the row is returned without a parent, for
 * the caller to install.
 */
#include "platform/views/SheetButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace cardenor::sheetButtons {

QPushButton* cancel(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Cancel"), parent);
    // Inside a QDialog a push button is auto-default unless told otherwise.
    button->setAutoDefault(false);
    return button;
}

QPushButton* confirm(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setDefault(true);
    return button;
}

QHBoxLayout* row(const std::vector<QWidget*>& leading, const std::vector<QWidget*>& trailing)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* button : leading) layout->addWidget(button);
    layout->addStretch(1);
    for (QWidget* button : trailing) layout->addWidget(button);
    return layout;
}

}  // namespace cardenor::sheetButtons
