#include "app/ViewerWindow.h"

namespace cardenor {

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Cardenor"));
    resize(defaultWidth, defaultHeight);
}

}  // namespace cardenor
