#pragma once

#include <QApplication>
#include <QWidget>

#include <memory>

#include "AppTesting.h"
#include "database/StudyDatabase.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "preferences/StationPreferences.h"
#include "settings/views/SettingsWindow.h"
#include "support/GLFrames.h"
#include "support/ScopedSettings.h"
#include "theme/Theme.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

// Every kind of window of the running application in one appearance, as
// the program entry makes them: the theme over the shared settings, a
// window on the launcher (one catalogued study), a window on a PET/CT with
// its 3D MPR, VRT and export tabs, and on demand the settings window and
// the manual.
namespace cardenor::test {

struct StationWindows {
    // What the viewer's tool column shows.
    // (The inspector of the study's CT shows its MAR controls.)
    enum class Panel { inspector, oblique, vrt, vrtCut, exportSettings };
    static constexpr Panel panels[] = {Panel::inspector, Panel::oblique, Panel::vrt, Panel::vrtCut,
                                       Panel::exportSettings};
    static const char* name(Panel panel)
    {
        switch (panel) {
        case Panel::inspector: return "the inspector";
        case Panel::oblique: return "the 3D MPR tab";
        case Panel::vrt: return "the VRT panel";
        case Panel::vrtCut: return "the VRT panel with a cut pending";
        case Panel::exportSettings: return "the export settings";
        }
        return "";
    }

    explicit StationWindows(const QString& mode)
        : settings([&](StationConfiguration& c) {
              c.theme = mode;
              c.security = false;
          })
    {
        // A settings window an earlier application left holds that one's database.
        closeSharedWindows();
        app = std::make_unique<CardenorApp>(shell.services);
        StudyRecord record;
        record.id = QStringLiteral("9.9");
        record.patient = QStringLiteral("DOE^JANE");
        record.date = QStringLiteral("2024-01-15");
        record.title = QStringLiteral("PET CT");
        record.folder = QStringLiteral("/data/9.9");
        record.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
        app->database().save({record});
        launcher = app->openWindow();
        viewer = app->openWindow();
        test::openStudy(main());
        EXPECT_TRUE(test::eventually([&] { return test::workstationOf(*viewer).content() != nullptr; }));
        main().tabs().openObliqueTab();
        main().tabs().openVRT();
        main().exporting().openExportTab(main());
        show(Panel::inspector);
    }
    ~StationWindows()
    {
        // The settings window holds the application's database: it goes
        // (deleted on close, later) before the application does.
        closeSharedWindows();
        app.reset();
        QApplication::setPalette(saved);
    }
    static void closeSharedWindows()
    {
        if (QWidget* w = SettingsWindow::shared().window()) w->close();
        if (QWidget* w = ClinicalGuideWindow::shared().window()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Workspace& main() const { return test::mainOf(*viewer); }

    void show(Panel panel)
    {
        Workspace& m = main();
        m.tabs().showLayoutTab(panel == Panel::oblique);
        m.tabs().showingVRT.set(panel == Panel::vrt || panel == Panel::vrtCut);
        m.tabs().showingExport.set(panel == Panel::exportSettings);
        if (Workspace* vrt = m.tabs().vrtTab().get()) {
            WorkspaceSculpting& sculpt = vrt->vrt().sculpt();
            if (panel == Panel::vrtCut && !sculpt.pendingCut()) {
                sculpt.setSculpting(true);
                const Camera camera = vrt->camera(Pane::anatomy, Size{100, 100});
                sculpt.sculptDraft.set(VRTContour{Pane::anatomy, camera, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
                sculpt.finishSculptOutline();
            } else if (panel != Panel::vrtCut && (sculpt.sculpting() || sculpt.pendingCut())) {
                sculpt.setSculpting(false);
                sculpt.restoreSculptedVolume();
            }
        }
        test::idle(150);
    }

    QWidget& settingsWindow()
    {
        if (!SettingsWindow::shared().window()) viewer->settingsAction()->trigger();
        EXPECT_TRUE(test::eventually([] { return SettingsWindow::shared().view() != nullptr; }));
        return *SettingsWindow::shared().window();
    }
    QWidget& manualWindow()
    {
        app->showUserManual();
        return *ClinicalGuideWindow::shared().window();
    }

    // Edit › Settings… › General › the appearance: the setting changes and
    // every window follows.
    static void switchTo(const QString& mode)
    {
        StationConfiguration c = StationPreferences::shared().configuration();
        c.theme = mode;
        EXPECT_FALSE(StationPreferences::shared().update(c));
        test::idle(100);
    }

    ScopedSettings settings;
    QPalette saved = QApplication::palette();
    Theme theme{StationPreferences::shared()};
    ShellFixture shell;
    std::unique_ptr<CardenorApp> app;
    ViewerWindow* launcher = nullptr;
    ViewerWindow* viewer = nullptr;
};

}  // namespace cardenor::test
