/*
 * Builds the widgets that fill the open-study frame and keeps them in step with the window's
 * library workspace, the shown one and the active one. The constructor creates everything but the
 * tool column, which waits for the first chooseShown because it needs a shown workspace. Workspace
 * changes arrive with the address of the changed property; the note methods pick out those that
 * matter here, and scheduleRefresh folds repeated requests into one refresh. Each sheet has a
 * value that says whether it is wanted, and a clear callback that resets that value.
 */
#include "app/WorkstationPlaces.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/PositionReadout.h"
#include "app/ReferenceSheet.h"
#include "app/SheetPresenter.h"
#include "app/ShellSheets.h"
#include "app/ToolColumn.h"
#include "app/ViewerTabStrip.h"
#include "app/WorkstationContent.h"
#include "browser/views/ImportNotices.h"
#include "browser/views/SeriesBrowserSidebar.h"
#include "platform/views/PaletteFollow.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// The tabs bar's grey: white level 0.953 in light appearance, 0.135 in dark.
QColor tabsBarColor(const QWidget& widget)
{
    // Called with the content, not the bar: the bar's own Window colour is the grey set from here,
    // so reading it back would judge the appearance by our own result.
    const bool dark = widget.palette().color(QPalette::Window).lightnessF() < 0.5;
    return QColor::fromRgbF(dark ? 0.135f : 0.953f, dark ? 0.135f : 0.953f, dark ? 0.135f : 0.953f);
}

}  // namespace

WorkstationPlaces::WorkstationPlaces(WorkstationContent& content)
    : QObject(&content), content_(content), library_(&content.library())
{
    Workspace& library = content.library();

    // The tabs bar: the strip after the leading inset, a divider below.
    QWidget* bar = content.tabsBar();
    bar->setAutoFillBackground(true);
    // Its grey follows the window's appearance: set afresh at each switch,
    // the bar's other colours left to the window.
    followPalette(*bar, [bar, &content] {
        const QColor grey = tabsBarColor(content);
        // Setting a palette raises a palette change of its own, so an unchanged grey stops here.
        // The attribute test still lets the first call through when the inherited colour happens
        // to equal the grey.
        if (bar->palette().color(QPalette::Window) == grey && bar->testAttribute(Qt::WA_SetPalette)) return;
        // A default-constructed palette carries only the roles set on it; Qt resolves the others
        // from the parent.
        QPalette only;
        only.setColor(QPalette::Window, grey);
        bar->setPalette(only);
    });
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    tabsRow_ = new QHBoxLayout;
    tabsRow_->setSpacing(6);
    tabStrip_ = new ViewerTabStrip(library, bar);
    tabsRow_->addWidget(tabStrip_, 1);
    barColumn->addLayout(tabsRow_, 1);
    auto* line = new QFrame(bar);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    barColumn->addWidget(line);
    chromeReader_ = new ViewerTabChrome::Reader(bar);
    // The reader is a child of the bar outside its layout, so it goes to the bottom of the
    // stacking order, beneath the strip and the divider.
    chromeReader_->lower();
    chromeReader_->updated = [this](const ViewerTabChrome::Metrics& metrics) {
        // Applying metrics changes the height of the bar that holds the reader, so equal metrics
        // must not be applied again.
        if (!(metrics == tabChrome_)) applyTabChrome(metrics);
    };
    // The default metrics give the bar its inset and height until the reader reports.
    applyTabChrome(tabChrome_);

    // The series browser column and the status bar's items.
    browser_ = new SeriesBrowserSidebar(library, [this](const ReferenceSeries& series) { showReference(series); },
                                        content.browserColumn());
    content.browserColumn()->layout()->addWidget(browser_);
    folderStatus_ = new FolderStatusRow(library, content.studyStatusHost(), FolderStatusRow::Lines::one);
    content.studyStatusHost()->layout()->addWidget(folderStatus_);
    readout_ = new PositionReadout(content.positionReadoutHost());
    content.positionReadoutHost()->layout()->addWidget(readout_);
    annotations_ = new AnnotationPresenter(content.annotationHost());

    // The sheets of the window.
    referenceSheet_ = new SheetPresenter(content, {
        .identity = [this]() -> std::optional<QString> {
            if (!content_.reference) return std::nullopt;
            return content_.reference->id;
        },
        .make = [this](QWidget* host) -> QDialog* {
            // The binding holds a weak pointer of its own instead of this object: once the
            // workspace is gone, reads give true and writes are dropped.
            const QPointer<Workspace> library = library_;
            // The dereference needs a set reference, which is the case exactly when identity
            // yields an id.
            return new ReferenceSheet(*content_.reference,
                                      Binding<bool>{[library] { return !library || library->viewportTextVisible(); },
                                                    [library](const bool& on) {
                                                        if (library) library->viewportTextVisible.set(on);
                                                    }},
                                      host);
        },
        .clear = [this] { content_.reference.reset(); },
    });
    fusionSheet_ = new SheetPresenter(content, {
        .identity = [this]() -> std::optional<QString> {
            if (!library_ || !library_->loading().fusionDropReview()) return std::nullopt;
            return library_->loading().fusionDropReview()->id;
        },
        .make = [this](QWidget* host) -> QDialog* {
            return new FusionReviewSheet(*library_, *library_->loading().fusionDropReview(), host);
        },
        .clear = [this] {
            if (library_) library_->loading().fusionDropReview.set(std::nullopt);
        },
    });
    noticesSheet_ = new SheetPresenter(content, {
        .identity = [this]() -> std::optional<QString> {
            if (!library_ || !library_->study().details()) return std::nullopt;
            // The value is a plain flag with no id of its own, so one fixed identity stands for
            // the sheet for as long as the flag is set.
            return QStringLiteral("details");
        },
        .make = [this](QWidget* host) -> QDialog* { return new ImportNoticesSheet(*library_, host); },
        .clear = [this] {
            if (library_) library_->study().details.set(false);
        },
    });

    connect(&library, &Workspace::changed, this, &WorkstationPlaces::noteLibraryChange);
}

WorkstationPlaces::~WorkstationPlaces() = default;

void WorkstationPlaces::applyTabChrome(const ViewerTabChrome::Metrics& metrics)
{
    tabChrome_ = metrics;
    // The casts drop any fraction, so a leading inset of 77.5 becomes 77.
    tabsRow_->setContentsMargins(int(metrics.leading), 0, 12, 0);
    content_.tabsBar()->setFixedHeight(int(metrics.height));
}

void WorkstationPlaces::chooseShown(Workspace& m, Workspace& command, Workspace& active)
{
    // The column is made once and then only pointed at another workspace. It goes in at index 0,
    // ahead of whatever the layout already holds.
    if (tools_) {
        tools_->setShown(m);
    } else {
        QVBoxLayout* column = content_.toolColumn();
        tools_ = new ToolColumn(content_.library(), m, content_.windows(), content_.database(), column->parentWidget());
        column->insertWidget(0, tools_);
    }

    annotations_->setModel(&command.activeSlotWorkspace());
    readout_->setModel(&active);
    // Reconnecting only on a real change keeps repeated calls from stacking connections, which
    // would report each change several times. The pointer clears itself when its workspace is
    // destroyed, so a new one at the same address is still connected.
    if (m_ != &m) {
        disconnect(shownConnection_);
        m_ = &m;
        shownConnection_ = connect(&m, &Workspace::changed, this, &WorkstationPlaces::noteShownChange);
    }
    if (active_ != &active) {
        disconnect(activeConnection_);
        active_ = &active;
        activeConnection_ = connect(&active, &Workspace::changed, this, &WorkstationPlaces::noteActiveChange);
    }
    scheduleRefresh();
}

void WorkstationPlaces::showReference(std::optional<ReferenceSeries> series)
{
    // This value lives on the content and not on a workspace, so no change signal follows from
    // setting it; the presenter is refreshed here directly.
    content_.reference = std::move(series);
    referenceSheet_->refresh();
}

void WorkstationPlaces::noteLibraryChange(const void* property)
{
    // The text switch can change while the reference sheet is open, so the sheet is updated at
    // once. The cast gives null when no such sheet is up.
    if (library_ && property == &library_->viewportTextVisible)
        if (auto* sheet = qobject_cast<ReferenceSheet*>(referenceSheet_->sheet())) sheet->refresh();
    scheduleRefresh();
}

void WorkstationPlaces::noteShownChange(const void* property)
{
    // Only the export flag matters here; other changes of the shown workspace are ignored.
    if (m_ && property == &m_->vrt().vrtExportPresented && tools_) tools_->refresh();
}

void WorkstationPlaces::noteActiveChange(const void* property)
{
    // The browser marks the series the active workspace shows.
    if (active_ && active_ != library_ && (property == &active_->anatomy || property == &active_->nuclear))
        scheduleRefresh();
}

// Any number of requests before the event loop turns lead to one refresh: the first starts the
// timer, the rest return early. With this object as context, the timer cannot fire after its
// destruction.
void WorkstationPlaces::scheduleRefresh()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of refresh in the meantime has already done the work and cleared the flag.
        if (pending_) refresh();
    });
}

void WorkstationPlaces::refresh()
{
    // Cleared before the work, so that a change raised during the refresh can schedule another
    // one.
    pending_ = false;
    if (!library_) return;
    tabStrip_->refresh();
    browser_->refresh();
    folderStatus_->refresh();
    if (tools_) tools_->refresh();
    fusionSheet_->refresh();
    noticesSheet_->refresh();
    referenceSheet_->refresh();
}

}  // namespace cardenor
