/*
 * Searches all descendants of the widget's window for a visible dialog that is not modeless; null
 * gives false.
 */
#include "platform/views/Sheets.h"

#include <QDialog>

namespace cardenor {

bool showsSheet(const QWidget* widget)
{
    if (!widget) return false;
    const QWidget* window = widget->window();
    for (const QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return true;
    return false;
}

}  // namespace cardenor
