#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace cardenor {

class CTWindowLibrary;
class ImageDisplayControls;
class MeasurementsContent;
class PatientNotes;
class SidebarSection;
class StationPreferences;
class UserDefaults;
class Workspace;

// The lower half of the tool column: the "Image Display" and "Measurements
// & ROI" sections over three workspaces. `library` is the window's own
// workspace, `owner` the one the column works on (the shown tab, or the
// export opened over it) and `m` the owner's active slot workspace. The
// column makes a new inspector when one of the three is another; this one
// keeps its widgets and refills them in place, once per burst of changes of
// the three workspaces, the patient notes, the settings and the
// "hidePatientData" flag.
class Inspector : public QWidget {
    Q_OBJECT
public:
    // `preferences` and `defaults` are the window's settings and user defaults.
    Inspector(Workspace& library, Workspace& owner, Workspace& m, std::shared_ptr<PatientNotes> notes,
              CTWindowLibrary& windows, StationPreferences& preferences, UserDefaults& defaults,
              QWidget* parent = nullptr);

    Workspace* library() const { return library_; }
    Workspace* owner() const { return owner_; }
    Workspace* m() const { return m_; }

    SidebarSection& imageDisplaySection() const { return *imageSection_; }
    SidebarSection& measurementsSection() const { return *measurementsSection_; }
    ImageDisplayControls& imageDisplay() const { return *imageDisplay_; }
    MeasurementsContent& measurements() const { return *measurements_; }

    // Runs a pending refresh now (tests, benches).
    void refreshNow();
    bool refreshPending() const { return refreshPending_; }

private:
    void scheduleRefresh();
    void refresh();

    QPointer<Workspace> library_;
    QPointer<Workspace> owner_;
    QPointer<Workspace> m_;
    std::shared_ptr<PatientNotes> notes_;
    SidebarSection* imageSection_;
    SidebarSection* measurementsSection_;
    ImageDisplayControls* imageDisplay_;
    MeasurementsContent* measurements_;
    bool refreshPending_ = false;
};

}  // namespace cardenor
