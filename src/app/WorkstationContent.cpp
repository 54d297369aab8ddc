/*
 * Builds the frame of an open study and keeps it matched to the workspaces behind it. Change
 * signals either choose the shown workspaces again at once, in chooseShown(), or queue a single
 * refresh() for the next turn of the event loop. chooseShown() works out the shown workspace, the
 * one commands act on and the one in the active slot, and passes them to the keys, the places, the
 * tracer strip and the main area. The status row shares its width among its long texts through an
 * event filter, and a timer drives cine play. retire() stops the timer, keys and close bridge
 * ahead of deletion.
 */
#include "app/WorkstationContent.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/StudyWindowClose.h"
#include "app/ToolColumn.h"
#include "app/WorkstationKeys.h"
#include "app/WorkstationPlaces.h"
#include "commands/views/CommandToolbar.h"
#include "commands/views/WorkstationGrid.h"
#include "display/CTWindowLibrary.h"
#include "export/views/BatchExportView.h"
#include "inspector/InspectorRules.h"
#include "inspector/views/Inspector.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Accessible.h"
#include "platform/views/ColumnWheel.h"
#include "platform/views/Glyphs.h"
#include "platform/views/OneLineText.h"
#include "platform/views/PaletteFollow.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "volume/views/TracerStrip.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {

namespace {

constexpr int toolColumnWidth = 250;
constexpr int browserColumnWidth = 218;
constexpr int statusBarHeight = 28;
constexpr int tabsBarHeight = 38;

// A borderless button of the status bar: an optional symbol and its title
// in the caption font, in the secondary text colour, or the link colour.
class StatusButton : public QAbstractButton {
public:
    StatusButton(const QString& title, const QString& symbol, bool link, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), link_(link)
    {
        setText(title);
        setFont(workstationCaptionFont());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // The symbol takes 18: 14 for the glyph and 4 of gap. The last 6 are the 3 at each side that
    // paintEvent() leaves free. A title 60 wide with a symbol gives 18 + 60 + 6 = 84.
    QSize sizeHint() const override
    {
        const int glyph = symbol_.isEmpty() ? 0 : 18;
        return {glyph + fontMetrics().horizontalAdvance(text()) + 6, statusBarHeight - 6};
    }
    // Never cut: where the row lacks room its long texts give way.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = link_ ? palette().color(QPalette::Link) : palette().color(QPalette::WindowText);
        // Without the link colour the state shows in the opacity alone: full when pressed, 0.9
        // under the pointer, 0.65 at rest. The disabled value comes last and overrides these, for
        // links too.
        if (!link_) colour.setAlphaF(isDown() ? 1.0 : underMouse() ? 0.9 : 0.65);
        if (!isEnabled()) colour.setAlphaF(0.35);
        QRect area = rect().adjusted(3, 0, -3, 0);
        if (!symbol_.isEmpty()) {
            drawGlyph(painter, QRectF(area.left(), (height() - 14) / 2.0, 14, 14), symbol_, colour);
            area.setLeft(area.left() + 18);
        }
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text());
        paintFocusRing(painter, *this, QRectF(rect()), 3);
    }
    // paintEvent() reads the pointer's presence, so entering and leaving both have to ask for a
    // repaint.
    void enterEvent(QEnterEvent* event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QString symbol_;
    bool link_;
};

QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Seconds since the first call. Only differences between two readings mean anything; a change of
// the system's clock time does not disturb them where Qt has a monotonic clock.
double monotonicSeconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

// Cuts the texts in list order, each down to its least width before the next gives anything. For
// room 150 and texts of 100 (least 40), 80 (least 30) and 60 (least 20) the shortfall is 90: the
// first gives 60, the second 30, and the widths are 40, 50 and 60. When all are at their least and
// the room still falls short, the sum stays larger than the room.
std::vector<int> givingWidths(int room, const std::vector<GivingText>& texts)
{
    std::vector<int> widths;
    // Starts below zero by the room, so after the loop it is the total less the room. Spare room
    // leaves it at zero or less, and nothing is cut.
    int shortfall = -room;
    for (const GivingText& text : texts) {
        widths.push_back(text.whole);
        shortfall += text.whole;
    }
    for (std::size_t i = 0; i < texts.size() && shortfall > 0; ++i) {
        // The inner bound keeps a text whose least exceeds its whole from giving a negative
        // amount, which would widen it.
        const int give = std::min(shortfall, std::max(texts[i].whole - texts[i].least, 0));
        widths[i] -= give;
        shortfall -= give;
    }
    return widths;
}

// The 3 ms off the frame time make up for the timer's 16 ms steps. At 30 fps the limit is 30.3 ms,
// so the tick at 32 ms passes; with the full 33.3 ms it would wait for 48 ms, about 21 frames a
// second. A rate of zero or less counts as 1.
double cineInterval(std::int64_t fps)
{
    return 1.0 / double(std::max<std::int64_t>(fps, 1)) - 0.003;
}

// `lastCineTick_` starts at minus infinity so that the first tick passes at any rate. `previous_`
// holds the configuration the next preference change is compared with.
WorkstationContent::WorkstationContent(Workspace& library, std::function<void()> closeStudy, CTWindowLibrary& windows,
                                       PaneCanvasMaker canvases, StudyDatabase& database, QWidget* parent)
    : QWidget(parent),
      library_(&library),
      closeStudy_(std::move(closeStudy)),
      windows_(windows),
      canvases_(std::move(canvases)),
      database_(database),
      previous_(StationPreferences::shared().configuration()),
      fps_(previous_.fps),
      lastCineTick_(-std::numeric_limits<double>::infinity()),
      clock_(monotonicSeconds)
{
    setMinimumSize(1020, 670);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(workstationBodyFont());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tabsBar_ = new QWidget(this);
    tabsBar_->setObjectName(QStringLiteral("viewerTabs"));
    tabsBar_->setFixedHeight(tabsBarHeight);
    accessible::setLabel(*tabsBar_, QStringLiteral("Viewer tabs"));
    column->addWidget(tabsBar_);

    auto* mainRow = new QHBoxLayout;
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    toolScroll_ = new QScrollArea(this);
    toolScroll_->setFixedWidth(toolColumnWidth);
    toolScroll_->setFrameShape(QFrame::NoFrame);
    toolScroll_->setWidgetResizable(true);
    toolScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own, which would show nothing: Tab reaches its
    // controls, and the column scrolls to the one that takes the focus.
    toolScroll_->setFocusPolicy(Qt::NoFocus);
    letWheelScrollColumn(*toolScroll_);
    auto* tools = new QWidget(toolScroll_);
    toolColumn_ = new QVBoxLayout(tools);
    toolColumn_->setContentsMargins(0, 6, 0, 6);
    toolColumn_->setSpacing(6);
    toolColumn_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    toolScroll_->setWidget(tools);
    mainRow->addWidget(toolScroll_);
    mainRow->addWidget(divider(Qt::Vertical, this));
    mainHost_ = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(mainHost_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainRow->addWidget(mainHost_, 1);
    browserDivider_ = divider(Qt::Vertical, this);
    mainRow->addWidget(browserDivider_);
    browserColumn_ = new QWidget(this);
    browserColumn_->setObjectName(QStringLiteral("seriesBrowser"));
    browserColumn_->setFixedWidth(browserColumnWidth);
    auto* browserLayout = new QVBoxLayout(browserColumn_);
    browserLayout->setContentsMargins(12, 12, 12, 12);
    browserLayout->setSpacing(12);
    mainRow->addWidget(browserColumn_);
    column->addLayout(mainRow, 1);

    column->addWidget(divider(Qt::Horizontal, this));
    auto* statusBar = new QWidget(this);
    statusBar->setFixedHeight(statusBarHeight);
    buildStatusBar(statusBar);
    column->addWidget(statusBar);

    keys_ = new WorkstationKeys(this);
    // `model` is still missing here; chooseShown() sets it at the end of construction, to the
    // workspace that commands act on.
    keys_->library = &library;
    keys_->windows = &windows;
    keys_->closeStudy = closeStudy_;
    annotationHost_ = new QWidget(this);
    annotationHost_->setObjectName(QStringLiteral("annotationEditor"));
    annotationHost_->setFixedSize(0, 0);
    closeBridge_ = new StudyWindowClose(closeStudy_, this);

    connect(&library, &Workspace::changed, this, &WorkstationContent::noteLibraryChange);
    connect(&StationPreferences::shared(), &StationPreferences::changed, this, &WorkstationContent::preferencesChanged);

    cineTimer_ = new QTimer(this);
    // The interval is an integer division, 16 ms, which caps cine at about 62 frames a second.
    // Qt's default coarse timers may be off by 5 %, which would upset the margin in
    // cineInterval().
    cineTimer_->setTimerType(Qt::PreciseTimer);
    cineTimer_->setInterval(1000 / 60);
    connect(cineTimer_, &QTimer::timeout, this, [this] { cineTick(clock_()); });
    cineTimer_->start();

    // chooseShown() uses the places, the keys and the status row, so all three must exist before
    // it runs. The direct refresh() then sets the first visibility without waiting for the event
    // loop.
    places_ = new WorkstationPlaces(*this);
    chooseShown();
    refresh();
}

WorkstationContent::~WorkstationContent()
{
    // May be the second call, after the workstation's own; stopping again does no harm.
    retire();
    // The widgets Qt deletes after this body (the tool column's panels)
    // still change the workspaces as they go: neither this half-destroyed
    // frame nor its places may hear it.
    for (Workspace* workspace : {library_.data(), m_.data(), command_.data(), active_.data()}) {
        // Each pointer may have been cleared by its workspace's deletion, and several may name the
        // same workspace; disconnecting one twice has no effect.
        if (!workspace) continue;
        workspace->disconnect(this);
        if (places_) workspace->disconnect(places_);
    }
    // The views go before the tabs held for them.
    delete mainArea_;
}

void WorkstationContent::buildStatusBar(QWidget* bar)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    const QFont caption = workstationCaptionFont();

    databaseButton_ = new StatusButton(QStringLiteral("Study Database"), QStringLiteral("house"), false, bar);
    databaseButton_->setToolTip(QStringLiteral("Return to the study database"));
    // This makes Workstation::showChoice() replace the frame while the click is still being
    // handled, so that method deletes the frame later instead of at once.
    connect(databaseButton_, &QAbstractButton::clicked, this, [this] {
        if (library_) library_->study().databaseVisible.set(true);
    });
    row->addWidget(databaseButton_);

    closeButton_ = new StatusButton(QStringLiteral("Close Study"), QString(), false, bar);
    closeButton_->setToolTip(QStringLiteral("Close Study (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_W).toString(QKeySequence::NativeText)));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (closeStudy_) closeStudy_();
    });
    // Ctrl+W reaches it when the window's keys leave it alone.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    // Active only while the focus is inside this frame. The shortcut clicks the button, so the key
    // and the mouse take the same path.
    closeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeKey, &QShortcut::activated, closeButton_, &QAbstractButton::click);
    row->addWidget(closeButton_);

    snapshotLabel_ = new OneLineText(bar);
    snapshotLabel_->setFont(caption);
    snapshotLabel_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(snapshotLabel_);
    saveCopyButton_ = new StatusButton(QStringLiteral("Save Copy…"), QString(), true, bar);
    connect(saveCopyButton_, &QAbstractButton::clicked, this, [this] {
        // The path goes as a copy: the status text's expiry clears the
        // snapshot while the save panel is open.
        if (!library_ || !library_->study().lastSnapshot()) return;
        const QString file = *library_->study().lastSnapshot();
        library_->study().saveSnapshotCopy(file);
    });
    row->addWidget(saveCopyButton_);

    studyStatus_ = new QWidget(bar);
    studyStatus_->setObjectName(QStringLiteral("studyStatus"));
    auto* statusLayout = new QHBoxLayout(studyStatus_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    row->addWidget(studyStatus_);

    scanAlignment_ = new QLabel(bar);
    scanAlignment_->setFont(caption);
    row->addWidget(scanAlignment_);
    // Its accent colour is worked out again at a switch of appearance.
    followPalette(*scanAlignment_, [this] { scheduleRefresh(); });

    // Kept for chooseShown(), which inserts the tracer strip into the row, and for
    // shareStatusRow(). The stretch added next parts the items at the leading edge from the
    // notices and the position readout.
    statusRow_ = row;
    row->addStretch(1);

    noticesButton_ = new StatusButton(QString(), QString(), true, bar);
    connect(noticesButton_, &QAbstractButton::clicked, this, [this] {
        if (library_) library_->study().details.set(true);
    });
    row->addWidget(noticesButton_);

    positionReadout_ = new QWidget(bar);
    positionReadout_->setObjectName(QStringLiteral("positionReadout"));
    auto* readoutLayout = new QHBoxLayout(positionReadout_);
    readoutLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(positionReadout_);

    // Set before the filter is installed, since eventFilter() compares the watched object with it.
    statusBar_ = bar;
    // Every change of what shares the row, and of its width, reaches it as
    // one of these two.
    bar->installEventFilter(this);
}

bool WorkstationContent::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base's answer is returned, so the bar still handles it
    // itself.
    if (watched == statusBar_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        shareStatusRow();
    return QWidget::eventFilter(watched, event);
}

void WorkstationContent::shareStatusRow()
{
    // The order of giving: the study status shrinks first, then the snapshot message, then the
    // tracer strip, which is null until chooseShown() has created it.
    const std::array<QWidget*, 3> giving{studyStatus_, snapshotLabel_, tracerStrip_};
    bool changed = false;
    const auto setMost = [&](QWidget* widget, int most) {
        // A new maximum posts another layout request, which comes back through eventFilter(). The
        // second round finds the same widths and stops here; without this test the two would keep
        // setting each other off.
        if (widget->maximumWidth() == most) return;
        widget->setMaximumWidth(most);
        changed = true;
    };
    std::vector<QWidget*> shown;
    std::vector<GivingText> texts;
    // The row's width with every giving text whole, less those texts.
    int others = statusRow_->sizeHint().width();
    for (QWidget* widget : giving) {
        if (!widget) continue;
        // A hidden text takes no part, and its limit is lifted so that an old cut does not linger
        // when it shows again.
        if (widget->isHidden()) {
            setMost(widget, QWIDGETSIZE_MAX);
            continue;
        }
        // The layout item's hint is subtracted, not the widget's, because the item's hint respects
        // the current maximum just as the row's total does. If a text of 120 is cut to 80 and the
        // row asks for 500, the others take 500 - 80 = 420, while `whole` is still 120.
        others -= statusRow_->itemAt(statusRow_->indexOf(widget))->sizeHint().width();
        const int whole = widget->sizeHint().width();
        texts.push_back({whole, std::min(widget->minimumSizeHint().width(), whole)});
        shown.push_back(widget);
    }
    const std::vector<int> widths = givingWidths(statusBar_->width() - others, texts);
    // A text that fits gets no limit at all, so it can grow without an old maximum in its way.
    for (std::size_t i = 0; i < shown.size(); ++i)
        setMost(shown[i], widths[i] < texts[i].whole ? widths[i] : QWIDGETSIZE_MAX);
    // Laid out at once, before the row is painted as it was.
    if (changed) statusRow_->activate();
}

// The export workspace laid over the shown one when there is such a workspace, else the shown one.
// `m_` must be set, as it is once the constructor has run chooseShown().
Workspace& WorkstationContent::commandWorkspace() const { return command_ ? *command_ : *m_; }

Workspace& WorkstationContent::activeWorkspace() const { return m_->activeSlotWorkspace(); }

StudyFileState WorkstationContent::studyFileState() const { return StudyFileState::of(*library_, *m_); }

void WorkstationContent::cineTick(double now)
{
    if (!m_ || now - lastCineTick_ < cineInterval(fps_)) return;
    // Counts from the actual time, not from when the frame was due, so a stall is followed by one
    // step and not by a burst to catch up.
    lastCineTick_ = now;
    m_->cine().cineTick();
}

// Called when the workstation drops the frame and again from the destructor. The widget may live
// for a while between the two, with its views but without keys, close handling or cine.
void WorkstationContent::retire()
{
    keys_->stop();
    closeBridge_->uninstall();
    cineTimer_->stop();
}

void WorkstationContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The running timer stands for "not retired", since only retire() stops it. A show event after
    // that does not install the close bridge again.
    if (cineTimer_->isActive()) closeBridge_->install(window());
}

void WorkstationContent::preferencesChanged()
{
    const StationConfiguration current = StationPreferences::shared().configuration();
    fps_ = current.fps;
    // `previous_` is already the new configuration when the workspace is told, so a further change
    // set off by that call is compared with the right one.
    const StationConfiguration previous = std::exchange(previous_, current);
    if (library_) library_->applyPreferenceChange(previous, current);
}

void WorkstationContent::noteLibraryChange(const void* property)
{
    Workspace& l = *library_;
    const WorkspaceTabs& t = l.tabs();
    // These decide which workspace is shown, so the choice is made again at once. The second list
    // covers what refresh() reads from the library; some properties are in both, as opening a tab
    // changes the main area and the visibility of the tabs bar.
    if (property == &t.showingExport || property == &t.showingVRT || property == &t.showingObliqueTab ||
        property == &t.exportTab || property == &t.vrtTab || property == &t.obliqueTab)
        chooseShown();
    if (property == nullptr || property == &t.showingExport || property == &t.exportTab || property == &t.vrtTab ||
        property == &t.obliqueTab || property == &l.study().snapshotMessage || property == &l.study().lastSnapshot ||
        property == &l.study().browserVisible || property == &l.study().issues || property == &l.study().loading ||
        property == &l.study().snapshotBusy)
        scheduleRefresh();
}

void WorkstationContent::noteShownChange(const void* property)
{
    if (!m_) return;
    Workspace& m = *m_;
    // Any of these can change the command workspace or the active one while the shown workspace
    // stays the same, so the choice is made again before the refresh.
    if (property == &m.tabs().exportOverOblique || property == &m.activeAssignment || property == &m.assignedPanes) {
        chooseShown();
        scheduleRefresh();
        return;
    }
    if (property == nullptr || property == &m.comparison().comparing || property == &m.comparison().scanOffset || property == &m.comparison().scanAlignment ||
        property == &m.anatomy || property == &m.nuclear || property == &m.referenceSeries)
        scheduleRefresh();
}

// Like the two accessors below, null until the places have a tool column, so callers must test the
// result.
CommandToolbar* WorkstationContent::studyToolbar() const
{
    return places_ && places_->toolColumn() ? places_->toolColumn()->studyToolbar() : nullptr;
}

CommandToolbar* WorkstationContent::workToolbar() const
{
    return places_ && places_->toolColumn() ? places_->toolColumn()->workToolbar() : nullptr;
}

Inspector* WorkstationContent::inspector() const
{
    return places_ && places_->toolColumn() ? places_->toolColumn()->inspector() : nullptr;
}

void WorkstationContent::chooseShown()
{
    // Null when the library itself is shown. The shared pointers keep the chosen tabs alive while
    // this method works with plain references to them.
    std::shared_ptr<Workspace> tab = shownTab(*library_);
    Workspace& m = tab ? *tab : *library_;
    std::shared_ptr<Workspace> over = m.tabs().exportOverOblique();
    Workspace& command = over ? *over : m;
    Workspace& active = m.activeSlotWorkspace();
    const bool shownChanged = m_ != &m || command_ != &command;
    const bool activeChanged = active_ != &active;
    if (shownChanged) {
        // Only the stored connections are dropped. When the shown workspace is the library itself,
        // disconnecting everything between it and this frame would also cut noteLibraryChange().
        for (const QMetaObject::Connection& connection : shownConnections_) disconnect(connection);
        shownConnections_.clear();
        m_ = &m;
        command_ = &command;
        shownConnections_.push_back(connect(&m, &Workspace::changed, this, &WorkstationContent::noteShownChange));
        keys_->model = &command;
        // Must come before `shownTabs_` is replaced: it hands the old pointers to the outgoing
        // view, which still needs the old tabs.
        rebuildMainArea();
        shownTabs_ = {std::move(tab), std::move(over)};
    }
    // Also runs when only the active slot moved. The places and the tracer strip then follow,
    // while the main area and its views stay as they are.
    if (shownChanged || activeChanged) {
        active_ = &active;
        places_->chooseShown(m, command, active);
        if (tracerStrip_) {
            // The strip is made once and afterwards only given the new workspace, so it keeps its
            // place in the status row, just after the scan alignment.
            tracerStrip_->setModel(active);
        } else {
            tracerStrip_ = new TracerStrip(active, *library_, StationPreferences::shared(), this);
            statusRow_->insertWidget(statusRow_->indexOf(scanAlignment_) + 1, tracerStrip_);
        }
    }
}

void WorkstationContent::rebuildMainArea()
{
    if (mainArea_) {
        // Hidden at once, so that the old and the new view do not share the space until the
        // deletion. The empty lambda connected below exists for its capture: the connection ends
        // with the view, and that releases the tabs.
        mainArea_->hide();
        // The old views keep the tabs they show until they are gone: a tab
        // let go while it shows (a restore drops every tab) outlives the
        // last refresh of its panes.
        connect(mainArea_, &QObject::destroyed, [kept = std::move(shownTabs_)] {});
        mainArea_->deleteLater();
    }
    Workspace& library = *library_;
    Workspace& m = *m_;
    Viewport::Environment environment;
    environment.windows = &windows_;
    environment.settings = &StationPreferences::shared();
    environment.defaults = &UserDefaults::standard();
    environment.canvases = canvases_;
    // The export tab comes first, then an export laid over the shown workspace, then the ordinary
    // grid. Only the overlaid export is given the workspace beneath it; the export tab gets null
    // there.
    if (library.tabs().showingExport()) {
        mainArea_ = new BatchExportView(m, m.exporting().batchPlan, library, nullptr, environment, mainHost_);
    } else if (const std::shared_ptr<Workspace> over = m.tabs().exportOverOblique()) {
        mainArea_ = new BatchExportView(*over, over->exporting().batchPlan, library, &m, environment, mainHost_);
    } else {
        mainArea_ = new WorkstationGrid(m, library, environment, mainHost_);
    }
    mainHost_->layout()->addWidget(mainArea_);
    mainArea_->show();
}

// Many changes in one turn of the event loop lead to one refresh. The flag is tested again when
// the timer fires, because refreshNow() may have done the work in between; the timer then does
// nothing.
void WorkstationContent::scheduleRefresh()
{
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

// For a caller that needs the frame up to date now: a queued refresh is run at once, and the
// places are refreshed whether or not one was queued.
void WorkstationContent::refreshNow()
{
    if (refreshPending_) refresh();
    places_->refresh();
}

void WorkstationContent::refresh()
{
    // Lowered before the early return, so that a refresh that finds no workspace does not block
    // later ones from being queued.
    refreshPending_ = false;
    if (!library_ || !m_) return;
    const Workspace& library = *library_;
    const Workspace& m = *m_;
    const Workspace& active = m.activeSlotWorkspace();

    tabsBar_->setVisible(library.tabs().obliqueTab() || library.tabs().vrtTab() || library.tabs().exportTab());
    browserDivider_->setVisible(library.study().browserVisible());
    browserColumn_->setVisible(library.study().browserVisible());

    const QString& message = library.study().snapshotMessage();
    snapshotLabel_->setWhole(message);
    snapshotLabel_->setVisible(!message.isEmpty());
    // Needs both the message and the file, as the button copies that file.
    saveCopyButton_->setVisible(!message.isEmpty() && library.study().lastSnapshot().has_value());
    // The status bar carries the study status only while the series browser is hidden.
    studyStatus_->setVisible(!library.study().browserVisible());
    scanAlignment_->setText(m.comparison().scanAlignment());
    scanAlignment_->setVisible(m.comparison().comparing() && m.comparison().scanOffset().has_value());
    // The accent as text that reads on the status bar.
    const QColor accent = accentText(currentAccentColor(), palette().color(QPalette::Window));
    // Setting a palette tells the label its palette changed, and that queues another refresh. The
    // comparison ends the circle once the colour is right.
    if (scanAlignment_->palette().color(QPalette::WindowText) != accent) {
        // Only this one role is set, so the label goes on taking its other colours from its
        // parent.
        QPalette only;
        only.setColor(QPalette::WindowText, accent);
        scanAlignment_->setPalette(only);
    }
    noticesButton_->setText(QString::number(library.study().issues().size()) + QStringLiteral(" import notices"));
    noticesButton_->setVisible(!library.study().issues().empty());
    // Follows the active slot, not the shown workspace: a position is shown only when that slot
    // has a primary volume and no reference series.
    positionReadout_->setVisible(active.primaryVolume() && !active.referenceSeries());
}

}  // namespace cardenor
