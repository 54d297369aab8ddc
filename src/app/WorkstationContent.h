#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "commands/StudyFileState.h"
#include "planar/ReferenceSeries.h"
#include "viewport/views/PaneCanvas.h"
#include "preferences/StationConfiguration.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace cardenor {

class CTWindowLibrary;
class CommandToolbar;
class Inspector;
class OneLineText;
class StudyDatabase;
class StudyWindowClose;
class TracerStrip;
class Workspace;
class WorkstationKeys;
class WorkstationPlaces;

// The least time between two cine steps at `fps` frames a second: 1 / fps
// less 3 ms, in double; a stored rate below 1 counts as 1.
double cineInterval(std::int64_t fps);

// A text of a row that gives way where the row lacks room: the width that
// shows it whole and the least it may be cut to (its ellipsis).
struct GivingText {
    int whole = 0;
    int least = 0;
};

// The widths of a row's giving texts in `room` pixels, listed in the order
// they give way: each whole while the room holds them all; where it lacks
// room the first is cut, down to its least, before the next is; where even
// their least does not fit, each at its least.
std::vector<int> givingWidths(int room, const std::vector<GivingText>& texts);

// The frame of a window while a study is open: from top to bottom the
// viewer tabs bar (while a tab exists), the main row and the status bar.
// The main row holds the tool column (250 pt), the pane grid or the export
// view, and the series browser column (218 pt, while the browser shows).
// Behind the frame: the window's keys, the close bridge and the annotation
// editor's host. It keeps the window's File-menu state, carries settings
// changes into the window's workspace and steps cine playback from a 60 Hz
// timer.
//
// Places that the viewer tabs, sidebar, sheets and readouts work fills:
//   tabsBar()            the viewer tab strip (shown while a tab exists);
//   toolColumn()         the stack of the tool column, below the two
//                        command toolbars: cine panel, inspector or
//                        export settings;
//   browserColumn()      the series browser column (while `browserVisible`);
//   studyStatusHost()    status item 4, the study status (while the
//                        browser column is hidden);
//   positionReadoutHost() status item 9 (while the active workspace holds
//                        a volume and no reference series);
//   annotationHost()     the annotation label editor behind the frame;
//   the sheets, window-modal dialogs opened with open() over the frame:
//   the reference sheet while `reference` is set, the fusion drop review
//   while `library.loading().fusionDropReview` is set, the import notices
//   while `library.details` is set.
class WorkstationContent : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    WorkstationContent(Workspace& library, std::function<void()> closeStudy, CTWindowLibrary& windows,
                       PaneCanvasMaker canvases, StudyDatabase& database, QWidget* parent = nullptr);
    ~WorkstationContent() override;

    Workspace& library() const { return *library_; }
    // The shown workspace (`m`), the workspace commands act on (an export
    // opened over the oblique tab, else `m`) and the active slot of `m`.
    Workspace& m() const { return *m_; }
    Workspace& commandWorkspace() const;
    Workspace& activeWorkspace() const;

    // What the File menu of the window shows.
    StudyFileState studyFileState() const;

    // The reference series whose sheet is open.
    std::optional<ReferenceSeries> reference;

    // One firing of the cine timer at `now` (seconds of the clock): steps
    // the playing panes of `m` when a step is due.
    void cineTick(double now);
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QTimer* cineTimer() const { return cineTimer_; }

    // Stops the keys, the close bridge and the timer: the frame is going.
    void retire();

    // ---- Places and items -------------------------------------------------
    QWidget* tabsBar() const { return tabsBar_; }
    QVBoxLayout* toolColumn() const { return toolColumn_; }
    QWidget* browserColumn() const { return browserColumn_; }
    QWidget* studyStatusHost() const { return studyStatus_; }
    QWidget* positionReadoutHost() const { return positionReadout_; }
    QWidget* annotationHost() const { return annotationHost_; }
    QWidget* mainArea() const { return mainArea_; }
    // The command toolbars of the tool column: the study section, then the
    // view, navigation, analysis and reconstruction sections.
    CommandToolbar* studyToolbar() const;
    CommandToolbar* workToolbar() const;
    // The tool column's inspector.
    Inspector* inspector() const;
    QAbstractButton* databaseButton() const { return databaseButton_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    OneLineText* snapshotLabel() const { return snapshotLabel_; }
    QAbstractButton* saveCopyButton() const { return saveCopyButton_; }
    QLabel* scanAlignmentLabel() const { return scanAlignment_; }
    TracerStrip* tracerStrip() const { return tracerStrip_; }
    QAbstractButton* noticesButton() const { return noticesButton_; }
    WorkstationKeys* keys() const { return keys_; }
    // What fills the places: tabs, browser, readout, sheets, tool column.
    WorkstationPlaces* places() const { return places_; }
    CTWindowLibrary& windows() const { return windows_; }
    StudyDatabase& database() const { return database_; }
    StudyWindowClose* closeBridge() const { return closeBridge_; }

    // Runs a pending status refresh now (tests).
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildStatusBar(QWidget* bar);
    // Shares the status bar's room out among its texts in the order they
    // give way: the folder's name, then the status sentence, then the
    // tracer strip, whose tracer and uptake time the reader needs for the
    // SUV; the buttons and the short texts are never cut.
    void shareStatusRow();
    void noteLibraryChange(const void* property);
    void noteShownChange(const void* property);
    // Chooses `m` again; rebuilds the main area when it or the command
    // workspace changed.
    void chooseShown();
    void rebuildMainArea();
    void scheduleRefresh();
    void refresh();
    void preferencesChanged();

    QPointer<Workspace> library_;
    QPointer<Workspace> m_;
    QPointer<Workspace> command_;
    QPointer<Workspace> active_;
    // The tabs the main area shows (the shown tab, the export over the
    // oblique tab), held as long as it shows them.
    std::pair<std::shared_ptr<Workspace>, std::shared_ptr<Workspace>> shownTabs_;
    std::function<void()> closeStudy_;
    CTWindowLibrary& windows_;
    PaneCanvasMaker canvases_;
    StudyDatabase& database_;
    StationConfiguration previous_;
    std::int64_t fps_ = 15;
    double lastCineTick_;
    Clock clock_;
    bool refreshPending_ = false;
    std::vector<QMetaObject::Connection> shownConnections_;

    QWidget* tabsBar_;
    QScrollArea* toolScroll_;
    QVBoxLayout* toolColumn_;
    QWidget* mainHost_;
    QWidget* mainArea_ = nullptr;
    QWidget* browserDivider_;
    QWidget* browserColumn_;
    QAbstractButton* databaseButton_;
    QAbstractButton* closeButton_;
    OneLineText* snapshotLabel_;
    QAbstractButton* saveCopyButton_;
    QWidget* studyStatus_;
    QWidget* statusBar_;
    QHBoxLayout* statusRow_;
    QLabel* scanAlignment_;
    TracerStrip* tracerStrip_ = nullptr;
    QAbstractButton* noticesButton_;
    QWidget* positionReadout_;
    QWidget* annotationHost_;
    WorkstationKeys* keys_;
    StudyWindowClose* closeBridge_;
    QTimer* cineTimer_;
    WorkstationPlaces* places_ = nullptr;
};

}  // namespace cardenor
