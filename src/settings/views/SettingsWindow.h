#pragma once

#include <QPointer>
#include <QWidget>

namespace cardenor {

class CTWindowLibrary;
class StudyDatabase;

// The one settings window of the application ("Settings…", Ctrl+,): made on
// first use, brought forward when it is already open.
//
// Completed by the settings window work: its ten pages, the shortcut
// recorder and the administrator check. Until then the window is empty.
// Its engine picker stores the reader's choice through
// StationPreferences::pickComputeEngine, which also records it as an
// explicit pick (what a software rasteriser needs to use the GPU).
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static SettingsWindow& shared();

    // Shows the window over the application's database and CT windows.
    void open(StudyDatabase& database, CTWindowLibrary& windows);
    // The window while it exists.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace cardenor
