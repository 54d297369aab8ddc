#pragma once

#include <QPointer>
#include <QWidget>

namespace cardenor {

// The one user manual window of the application ("Cardenor™ User
// Manual", Ctrl+?): made on first use, brought forward when already open.
//
// Completed by the user guide work: the chapters, the search and the
// figures read from the manual resource. Until then the window is empty.
class ClinicalGuideWindow : public QObject {
    Q_OBJECT
public:
    static ClinicalGuideWindow& shared();

    void show();
    // The window while it exists.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace cardenor
