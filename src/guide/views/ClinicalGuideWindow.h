#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace cardenor {

class ClinicalGuide;
class StationPreferences;
class UserDefaults;
struct ManualChapter;

// The one user manual window of the application ("Cardenor™ User
// Manual", Ctrl+?): made on first use, brought forward when already open,
// hidden (not destroyed) when closed, so that it comes back with its
// search, selection and open chapters. Its frame is kept in the user
// defaults under "window.frame.Clinical User Guide". Main thread.
class ClinicalGuideWindow : public QObject {
    Q_OBJECT
public:
    // The application's guide over the shipped manual, the station's
    // settings and user defaults (made by the shell).
    static ClinicalGuideWindow& shared();

    // `manual` outlives the window.
    ClinicalGuideWindow(const std::vector<ManualChapter>& manual, StationPreferences& preferences,
                        UserDefaults& defaults, QObject* parent = nullptr);
    ~ClinicalGuideWindow() override;

    // Makes the window on the first call; restores a minimised window,
    // raises and activates it.
    void show();
    // The window while it exists.
    QWidget* window() const { return window_; }
    ClinicalGuide* guide() const;

    static inline const QString frameKey = QStringLiteral("window.frame.Clinical User Guide");
    static constexpr QSize contentSize{990, 700};
    static constexpr QSize minimumSize{760, 480};

    // Stores the window's frame now (it is also stored shortly after each
    // move or resize, and when the window is hidden).
    void saveFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::vector<ManualChapter>& manual_;
    StationPreferences& preferences_;
    UserDefaults& defaults_;
    QPointer<QWidget> window_;
    QPointer<ClinicalGuide> guide_;
    class QTimer* frameTimer_ = nullptr;
};

}  // namespace cardenor
