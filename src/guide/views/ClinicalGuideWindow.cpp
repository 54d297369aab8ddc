#include "guide/views/ClinicalGuideWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/ProductNotice.h"

namespace cardenor {

ClinicalGuideWindow& ClinicalGuideWindow::shared()
{
    static ClinicalGuideWindow* instance = new ClinicalGuideWindow;
    return *instance;
}

void ClinicalGuideWindow::show()
{
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(ProductNotice::name + QStringLiteral(" User Manual"));
        auto* column = new QVBoxLayout(window);
        column->addWidget(new QLabel(ProductNotice::name + QStringLiteral(" User Manual"), window));
        if (!ProductNotice::rightsNotice().isEmpty()) column->addWidget(new QLabel(ProductNotice::rightsNotice(), window));
        window->resize(900, 640);
        window_ = window;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace cardenor
