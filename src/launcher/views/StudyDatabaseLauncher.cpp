/*
 * Builds the study database window, from toolbar and search header to table, preview and footer,
 * with the popovers, alert and sheet that open over it. LauncherState is the shared centre: a
 * control such as the Filter tile changes one of its fields and emits presentationChanged, and
 * refresh() then brings the widgets into line with the fields. Closing a popover or dialog takes
 * the same path back, clearing its field and emitting again. Popovers, alerts and sheets wait for
 * the first show event. The refreshing_ flag stops refresh() from entering itself and silences the
 * popovers' close callbacks during destruction.
 */
#include "launcher/views/StudyDatabaseLauncher.h"

#include <cmath>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>

#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "browser/views/ImportNotices.h"
#include "database/StudyDatabase.h"
#include "database/StudyFilters.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherImport.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherRowMenus.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherShapes.h"
#include "launcher/LauncherState.h"
#include "launcher/views/CompareStudyPicker.h"
#include "launcher/views/LauncherAlbumStrip.h"
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/LauncherImportShortcut.h"
#include "launcher/views/LauncherMenus.h"
#include "launcher/views/LauncherPopover.h"
#include "launcher/views/LauncherPreviewSplit.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/LauncherSheets.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/LauncherTileButton.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "launcher/views/SeriesTagViewer.h"
#include "platform/MountedVolumes.h"
#include "preferences/StationPreferences.h"
#include "reports/StudyWordTemplate.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {

using namespace LauncherMetrics;

namespace {

// The order is the order on screen and also the index into tiles_, which tile() relies on. A title
// is a key too: a change here must be made in the tile() calls that name it.
const QStringList tileTitles{QStringLiteral("Settings"), QStringLiteral("Import"), QStringLiteral("Export"),
                             QStringLiteral("Launch"),   QStringLiteral("Edit"),   QStringLiteral("Delete"),
                             QStringLiteral("Filter"),   QStringLiteral("Report"), QStringLiteral("Help")};

// The rounded plate behind the tiles: the text colour at 0.045.
class ToolbarStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor plate = palette().color(QPalette::WindowText);
        plate.setAlphaF(0.045f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()), stripRadius, stripRadius);
    }
};

QFrame* separatorLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // The text colour at 0.18, of the appearance shown.
    followPalette(*line, [line, parent] {
        // Read from the parent, since the line's own text colour is replaced below and would no
        // longer follow a switch of appearance. The palette set has this one role, so the others
        // are still inherited.
        QColor color = parent->palette().color(QPalette::WindowText);
        color.setAlphaF(0.18f);
        QPalette only;
        only.setColor(QPalette::WindowText, color);
        line->setPalette(only);
    });
    return line;
}

// The buttons of a popover's menu, borderless, leading-aligned.
void addMenuButtons(QVBoxLayout& column, const std::vector<LauncherMenuItem>& items, QWidget* parent)
{
    // Items are handled by role: a separator or text line is added and done with; the rest become
    // buttons, of which a submenu gets a menu filled from its children.
    for (const LauncherMenuItem& item : items) {
        if (item.role == LauncherMenuItem::Role::separator) {
            column.addWidget(separatorLine(parent));
            continue;
        }
        if (item.role == LauncherMenuItem::Role::text) {
            // Names from DICOM headers: shown as written, never as markup,
            // in the caption font and the secondary colour, at most two lines.
            auto* label = new QLabel(item.title, parent);
            label->setObjectName(QStringLiteral("popoverCaption"));
            label->setTextFormat(Qt::PlainText);
            label->setFont(workstationCaptionFont());
            label->setWordWrap(true);
            // Two lines rounded up, and 2 spare: a line spacing of 13.4 gives 26.8, then 27, then
            // 29.
            label->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(label->font()).lineSpacing())) + 2);
            label->setForegroundRole(QPalette::PlaceholderText);
            column.addWidget(label);
            continue;
        }
        auto* button = new QPushButton(item.title, parent);
        button->setFlat(true);
        button->setEnabled(item.enabled);
        if (item.role == LauncherMenuItem::Role::submenu) {
            auto* menu = new QMenu(button);
            addLauncherMenuItems(*menu, item.children);
            button->setMenu(menu);
        }
        if (item.action) QObject::connect(button, &QPushButton::clicked, parent, item.action);
        column.addWidget(button, 0, Qt::AlignLeft);
    }
}

// Taken again at each switch of appearance, when the application's
// selection colours change with it.
void keepSystemSelection(QWidget& widget)
{
    followPalette(widget, [&widget] {
        QPalette palette;
        // Asks the application and not the widget, whose inherited palette already carries the
        // launcher's tint.
        const QPalette system = QApplication::palette(&widget);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
                palette.setColor(group, role, system.color(group, role));
        widget.setPalette(palette);
    });
}

// Later, from the event loop, when a job lets go of it; but while the
// application goes, a job left in its queue is destroyed with the queue's
// lock held, and posting then would wait for that lock for ever.
void releaseState(LauncherState* state)
{
    // A QObject may be deleted directly just in the thread it lives in; a job that lets go last on
    // another thread takes the deleteLater() path, which hands the deletion to the state's own
    // thread.
    if (QCoreApplication::closingDown() && state->thread() == QThread::currentThread()) delete state;
    else state->deleteLater();
}

}  // namespace

// The initialisers of series_, actions_ and menus_ dereference state_, files_ and panels_, so
// those members have to be declared before them. files_ and menus_ are made without a parent and
// are deleted by the destructor.
StudyDatabaseLauncher::StudyDatabaseLauncher(Workspace& model, StudyDatabase& db, StudyFilters& filters,
                                             QString& albumKey, CTWindowLibrary* windows, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      // Released later than the views that hold it, and only once no job needs it.
      state_(new LauncherState(db, {filters, albumKey}, &model, windows, nullptr), releaseState),
      files_(new DesktopFileManager),
      panels_(new LauncherDialogPanels(this)),
      series_(new LauncherSeriesActions(*state_, *files_, *panels_, this)),
      actions_(new LauncherActions(*state_, *series_, this)),
      menus_(new LauncherMenuActions(*state_, *series_, *actions_)),
      volumes_(new SystemMountedVolumes(this)),
      templateSource_([] { return StudyWordTemplate::templates(); })
{
    reports_ = new LauncherReports(*state_, *panels_, {}, this);
    actions_->setReports(reports_);
    // A plain pointer to files_; the destructor clears it, since the state can live longer than
    // the launcher.
    state_->fileManager = files_;
    setAutoFillBackground(true);
    setAcceptDrops(true);
    // The accent tints the whole launcher: selections, focus and links, over
    // the appearance shown, and again at each switch.
    followPalette(*this, [this] {
        const QPalette tinted = launcherTint(palette(), state_->accent);
        // Holds four roles in two groups and nothing else: a complete palette would fix the other
        // colours too and stop a light or dark appearance from reaching them.
        QPalette only;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role :
                 {QPalette::Highlight, QPalette::HighlightedText, QPalette::Link, QPalette::LinkVisited})
                only.setColor(group, role, tinted.color(group, role));
        setPalette(only);
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // One widget holds the fixed content, so refreshWorkspace() can disable it in a single call
    // while the launcher itself stays enabled.
    root_ = new QWidget(this);
    outer->addWidget(root_);
    auto* column = new QVBoxLayout(root_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(separatorLine(root_));
    column->addWidget(makeHeader());

    auto* tableColumn = new QWidget;
    auto* tableLayout = new QVBoxLayout(tableColumn);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    strip_ = new LauncherAlbumStrip(*state_, tableColumn);
    tableArea_ = new LauncherTableArea(*state_, *series_, tableColumn);
    // The shared pointer ties the row menus to the callback's lifetime and lets the callback be
    // copied; a menu is built for the ids passed with the call.
    tableArea_->setRowMenuSource(
        [rowMenus = std::make_shared<LauncherRowMenus>(*state_, *series_, *actions_, *menus_)](
            const std::set<QString>& ids) { return rowMenus->rowMenu(ids); });
    tableLayout->addWidget(strip_);
    tableLayout->addWidget(separatorLine(tableColumn));
    tableLayout->addWidget(tableArea_, 1);
    // The table keeps the system's selection colours: its modality tags
    // and outlines are drawn in the accent and would vanish on an accent row.
    keepSystemSelection(*tableArea_->table());
    preview_ = new LauncherSeriesPreview(
        std::nullopt, *state_->previewSelection,
        [this](SeriesPreviewAction action, const StudyRecord& record, const SeriesIndex& series) {
            series_->performSeriesAction(action, record, series);
        });
    preview_->setAutoFillBackground(true);
    preview_->setAccent(state_->accent);
    split_ = new LauncherPreviewSplit(*state_, tableColumn, preview_, root_);
    column->addWidget(split_, 1);
    column->addWidget(makeFooter());
    showSecondaryColours();

    // Makes the close callback for one open flag. If refreshPopovers() hid the popover, the flag
    // is already false and nothing follows; if the user clicked elsewhere it is still true, so it
    // is cleared and announced.
    const auto popoverClosed = [this](bool LauncherState::*field) {
        return [this, field] {
            if (!((*state_).*field)) return;
            (*state_).*field = false;
            if (!refreshing_) emit state_->presentationChanged();
        };
    };
    filterPopover_ = new LauncherPopover(
        335, 12, 16, [this](LauncherPopover& popover, QVBoxLayout& c) { c.addWidget(new LauncherFilterContent(*state_, &popover)); },
        popoverClosed(&LauncherState::filterOpen), this);
    exportPopover_ = new LauncherPopover(
        260, 5, 12, [this](LauncherPopover& popover, QVBoxLayout& c) { addMenuButtons(c, actions_->exportMenu(), &popover); },
        popoverClosed(&LauncherState::exportOpen), this);
    reportPopover_ = new LauncherPopover(
        285, 9, 13, [this](LauncherPopover& popover, QVBoxLayout& c) { addMenuButtons(c, actions_->reportMenu(), &popover); },
        popoverClosed(&LauncherState::reportOpen), this);
    for (LauncherPopover* popover : {filterPopover_, exportPopover_, reportPopover_}) {
        // Without it Qt would pass the closing press on to the tile, whose toggle would open the
        // popover again.
        popover->setAttribute(Qt::WA_NoMouseReplay);  // a press on the tile only closes its popover
        popover->setAttribute(Qt::WA_WindowPropagation);  // and takes the launcher's tint
    }

    // Both keys ask for deletion, as the delete key of Apple keyboards sends Backspace. The
    // context limits them to focus within the launcher.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            requestLauncherDeletion(*state_);
            emit state_->presentationChanged();
        });
    }
    new LauncherImportShortcut(*this, {[this] { return canImport(); }, [this] { chooseImportItems(); },
                                       [this] { state_->previewSelection->setSeriesID(std::nullopt); },
                                       [this] {
                                           requestLauncherDeletion(*state_);
                                           emit state_->presentationChanged();
                                       }});

    // New rows can change the tiles, the preview and the count in the footer; a new selection
    // leaves the footer alone, and presentationChanged runs the full refresh.
    connect(state_.get(), &LauncherState::rowsChanged, this, [this] {
        refreshTiles();
        refreshPreview();
        refreshFooter();
    });
    connect(state_.get(), &LauncherState::selectionChanged, this, [this] {
        refreshTiles();
        refreshPreview();
    });
    connect(state_.get(), &LauncherState::messageChanged, this, &StudyDatabaseLauncher::refreshFooter);
    connect(state_.get(), &LauncherState::presentationChanged, this, &StudyDatabaseLauncher::refresh);
    connect(state_.get(), &LauncherState::minimumStudyTableWidthChanged, this, [this] {
        setMinimumSize(launcherMinimumWidth(state_->minimumStudyTableWidth()), LauncherMetrics::minimumHeight);
    });
    connect(&model, &Workspace::changed, this, &StudyDatabaseLauncher::noteWorkspaceChange);
    actions_->setMountedVolumes(volumes_);
    connect(volumes_, &MountedVolumes::volumeMounted, actions_, &LauncherActions::mediaMounted);
    connect(volumes_, &MountedVolumes::volumeUnmounted, actions_, &LauncherActions::mediaUnmounted);
    // The handler is not told what changed, so it keeps the last value of removable in its own
    // copy and checks the media when that value flips.
    connect(&StationPreferences::shared(), &StationPreferences::changed, this, [this, removable = StationPreferences::snapshot().removable]() mutable {
        const bool now = StationPreferences::snapshot().removable;
        if (now == removable) return;
        removable = now;
        actions_->checkRemovableMedia();
    });
    setMinimumSize(launcherMinimumWidth(state_->minimumStudyTableWidth()), LauncherMetrics::minimumHeight);
    // Seeded here so that a load already running at this point is seen to end in
    // noteWorkspaceChange().
    wasLoading_ = model.study().loading();
    refresh();
}

// Takes things down by hand because Qt would delete the children after the members are gone, while
// popovers and dialogs call back into state_ and actions_. The order counts: first the dialogs and
// popovers, then menus_ and series_, and last panels_ and files_, which series_ was given.
StudyDatabaseLauncher::~StudyDatabaseLauncher()
{
    // What closes while the launcher goes writes nothing back and starts nothing.
    refreshing_ = true;
    state_->fileManager = nullptr;
    state_->leaveWindow();
    for (QDialog* dialog : {static_cast<QDialog*>(alert_.data()), sheet_.data()}) {
        // Both are cleared first, so a finished signal sent during deletion fails the handlers'
        // test and changes no state. The list was filled beforehand, and deleting null does
        // nothing.
        alert_ = nullptr;
        sheet_ = nullptr;
        delete dialog;
    }
    delete filterPopover_;
    delete exportPopover_;
    delete reportPopover_;
    delete menus_;
    delete series_;
    delete panels_;
    delete files_;
}

QWidget* StudyDatabaseLauncher::makeToolbar()
{
    auto* holder = new QWidget(root_);
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(stripOuterHorizontal, stripOuterVertical, stripOuterHorizontal, stripOuterVertical);
    auto* strip = new ToolbarStrip(holder);
    outer->addWidget(strip);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(stripInnerPadding, stripInnerPadding, stripInnerPadding, stripInnerPadding);
    row->setSpacing(tileSpacing);
    for (const QString& title : tileTitles) {
        // The expanding spacer, at least 10 wide, pushes Help to the right edge.
        if (title == u"Help") row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* tile = new LauncherTileButton(title, strip);
        tiles_.push_back(tile);
        row->addWidget(tile);
    }
    // Makes a handler that flips one open flag. The popover itself opens or closes in
    // refreshPopovers(), through the refresh that follows.
    const auto toggle = [this](bool LauncherState::*field) {
        return [this, field] {
            (*state_).*field = !((*state_).*field);
            emit state_->presentationChanged();
        };
    };
    connect(tile(QStringLiteral("Settings")), &QAbstractButton::clicked, this, [this] {
        if (settingsOpener_) settingsOpener_();
    });
    connect(tile(QStringLiteral("Import")), &QAbstractButton::clicked, this, &StudyDatabaseLauncher::chooseImportItems);
    connect(tile(QStringLiteral("Export")), &QAbstractButton::clicked, this, toggle(&LauncherState::exportOpen));
    connect(tile(QStringLiteral("Launch")), &QAbstractButton::clicked, this, [this] { series_->openRows(state_->selectedRows()); });
    connect(tile(QStringLiteral("Edit")), &QAbstractButton::clicked, this, &StudyDatabaseLauncher::editSelectedStudy);
    connect(tile(QStringLiteral("Delete")), &QAbstractButton::clicked, this, [this] {
        const std::vector<const StudyRecord*> studies = state_->selectedStudies();
        if (studies.empty()) return;
        // Copies, not pointers: the rows may change while the alert is open, and the answer has to
        // apply to what was selected at the press.
        state_->studiesToDelete.clear();
        for (const StudyRecord* study : studies) state_->studiesToDelete.push_back(*study);
        state_->deletePresented = true;
        emit state_->presentationChanged();
    });
    connect(tile(QStringLiteral("Filter")), &QAbstractButton::clicked, this, toggle(&LauncherState::filterOpen));
    connect(tile(QStringLiteral("Report")), &QAbstractButton::clicked, this, &StudyDatabaseLauncher::pressReport);
    connect(tile(QStringLiteral("Help")), &QAbstractButton::clicked, this, [] { ClinicalGuideWindow::shared().show(); });
    return holder;
}

QWidget* StudyDatabaseLauncher::makeHeader()
{
    auto* header = new QWidget(root_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(headerPadding, headerPadding, headerPadding, headerPadding);
    row->setSpacing(headerSpacing);
    magnifier_ = new GlyphView(QStringLiteral("magnifyingglass"), QSize(16, 16), header);
    row->addWidget(magnifier_);
    // Starts with the state's query, and textChanged is connected afterwards, so building the
    // field does not set the query again.
    search_ = new QLineEdit(state_->query(), header);
    search_->setPlaceholderText(QStringLiteral("Search studies"));
    search_->setAccessibleName(QStringLiteral("Search studies"));
    search_->setClearButtonEnabled(true);
    row->addWidget(search_, 1);
    busyIndicator_ = new QProgressBar(header);
    busyIndicator_->setRange(0, 0);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedSize(64, 10);
    // The bar is the context object: the state may outlive the launcher, and then no progress
    // reaches a bar that is gone.
    connect(state_.get(), &LauncherState::progressChanged, busyIndicator_, [this] { showProgress(); });
    row->addWidget(busyIndicator_);
    resume_ = new QPushButton(QStringLiteral("Resume viewer"), header);
    createAlbum_ = new QPushButton(QStringLiteral("Create Album"), header);
    row->addWidget(resume_);
    row->addWidget(createAlbum_);
    connect(search_, &QLineEdit::textChanged, state_.get(), &LauncherState::setQuery);
    connect(resume_, &QPushButton::clicked, this, [this] {
        if (model_) model_->study().databaseVisible.set(false);
    });
    connect(createAlbum_, &QPushButton::clicked, this, [this] { LauncherAlbums::createAlbum(*state_); });
    return header;
}

QWidget* StudyDatabaseLauncher::makeFooter()
{
    auto* footer = new QWidget(root_);
    footer->setMinimumHeight(footerMinimumHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(footerPadding, 0, footerPadding, 0);
    count_ = new QLabel(footer);
    message_ = new QLabel(footer);
    // Rich text only for the link that opens an import's notices; the
    // message itself is always escaped.
    message_->setTextFormat(Qt::RichText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                      Qt::LinksAccessibleByKeyboard);
    // Whatever link is pressed opens the notices; the target itself is not looked at.
    connect(message_, &QLabel::linkActivated, this, [this] {
        state_->noticesOpen = true;
        emit state_->presentationChanged();
    });
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Two lines and 2 spare: 34 for a line spacing of 16. A longer message is cut and cannot
    // squeeze the table above.
    message_->setMaximumHeight(2 * message_->fontMetrics().lineSpacing() + 2);
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(message_, 2);
    return footer;
}

LauncherTileButton* StudyDatabaseLauncher::tile(const QString& title) const
{
    // An unknown title gives null. The callers use the result directly, so a title must be spelled
    // as in the list, and makeToolbar() must have filled tiles_ first.
    const auto index = tileTitles.indexOf(title);
    return index < 0 ? nullptr : tiles_[std::size_t(index)];
}

QMessageBox* StudyDatabaseLauncher::alert() const { return alert_; }
QDialog* StudyDatabaseLauncher::sheet() const { return sheet_; }

void StudyDatabaseLauncher::showProgress()
{
    // An open measures its reading; other jobs only say that one runs.
    if (const std::optional<double> share = state_->openProgress) {
        busyIndicator_->setRange(0, 1000);
        // A share of 0.375 shows as 375 of 1000; one of 1.2 is clamped to 1000.
        busyIndicator_->setValue(int(std::clamp(*share, 0.0, 1.0) * 1000));
    } else {
        busyIndicator_->setRange(0, 0);
    }
}

// The shared condition for the file panel, drops and the import shortcut: no launcher job and no
// workspace load may be running. Callers that wait for the user ask it again afterwards, since
// either can begin meanwhile.
bool StudyDatabaseLauncher::canImport() const { return !state_->busy && !(model_ && model_->study().loading()); }

bool StudyDatabaseLauncher::dropUrls(const QList<QUrl>& urls)
{
    if (!canImport() || urls.isEmpty()) return false;
    actions_->importItems({urls.begin(), urls.end()});
    return true;
}

void StudyDatabaseLauncher::chooseImportItems()
{
    if (!canImport()) return;
    // The panel runs a nested loop, in which the launcher may go or an
    // import begin.
    const QPointer<StudyDatabaseLauncher> self(this);
    // Copied to a local, because the member would be destroyed under the running call if the
    // launcher went.
    const auto chooser = importChooser_;
    const auto items = chooser ? chooser() : panels_->chooseImportItems();
    // self comes first: canImport() reads members, which are gone if the launcher was deleted.
    if (self && items && canImport()) actions_->importItems(*items);
}

void StudyDatabaseLauncher::editSelectedStudy()
{
    const std::vector<const StudyRecord*> studies = state_->selectedStudies();
    if (studies.size() == 1) actions_->editStudyInformation(*studies.front());
}

void StudyDatabaseLauncher::pressReport()
{
    // Fetched at the press, before the flag flips, so the menu is built from the templates of this
    // moment.
    state_->templates = templateSource_();
    state_->reportOpen = !state_->reportOpen;
    emit state_->presentationChanged();
}

void StudyDatabaseLauncher::showSecondaryColours()
{
    const QColor text = palette().color(QPalette::WindowText), ground = palette().color(QPalette::Window);
    const QColor secondary = secondaryColour(text, ground);
    // The widgets may not exist yet, since a palette change can arrive while the constructor is
    // still building. Colours already right are left alone, which spares needless updates.
    if (magnifier_ && magnifier_->colour() != secondary) magnifier_->setColour(secondary);
    // The status line's text is small: it aims higher to read on screen.
    const QColor status = secondaryColour(text, ground, smallTextContrast);
    for (QLabel* label : {count_, message_}) {
        if (!label || label->palette().color(QPalette::WindowText) == status) continue;
        QPalette shown = label->palette();
        shown.setColor(QPalette::WindowText, status);
        label->setPalette(shown);
    }
}

void StudyDatabaseLauncher::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A switch between light and dark recolours what was made for the other.
    if (event->type() == QEvent::PaletteChange) showSecondaryColours();
}

void StudyDatabaseLauncher::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The rest is for the first show alone. appeared_ is set before the popovers, alert and sheet
    // are brought up, and from then on refresh() looks after them.
    if (appeared_) return;
    appeared_ = true;
    state_->setSort(preferredLauncherSort(state_->byName()));
    state_->db.classifyStudies();
    actions_->checkRemovableMedia();
    refreshPopovers();
    refreshAlert();
    refreshSheet();
}

void StudyDatabaseLauncher::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && canImport())
        event->acceptProposedAction();
    else
        event->ignore();
}

void StudyDatabaseLauncher::dropEvent(QDropEvent* event)
{
    // dropUrls() asks canImport() again, because a job may have begun since the drag came in.
    if (dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void StudyDatabaseLauncher::noteWorkspaceChange(const void* property)
{
    if (!model_) return;
    Workspace& model = *model_;
    if (property == &model.study().loading) {
        // True at the step from loading to not loading; a repeated signal finds wasLoading_
        // already false, so one load is handled once.
        const bool ended = wasLoading_ && !model.study().loading();
        wasLoading_ = model.study().loading();
        if (ended) {
            // An import that installed a series shows the viewer; one that
            // brought none says why.
            if (!model.volumes().empty() || !model.study().references().empty()) {
                model.study().databaseVisible.set(false);
                return;
            }
            if (!model.study().issues().empty()) {
                QStringList lines;
                for (const QString& issue : model.study().issues()) lines << issue;
                state_->setMessage(lines.join(QLatin1Char('\n')));
            }
        }
    }
    // Runs for other properties too: the resume button depends on the primary volume and the
    // reference series.
    refreshWorkspace();
}

void StudyDatabaseLauncher::refresh()
{
    // A presentationChanged sent while a refresh runs is dropped, not queued, so what is called
    // from here must leave the state as the later steps should show it.
    if (refreshing_) return;
    refreshing_ = true;
    // Compared with the last value seen, so the check of removable media runs when a job begins
    // and when it ends.
    if (state_->busy != wasBusy_) {
        wasBusy_ = state_->busy;
        actions_->checkRemovableMedia();
    }
    refreshWorkspace();
    refreshTiles();
    refreshPreview();
    refreshFooter();
    if (appeared_) {
        refreshPopovers();
        refreshAlert();
        refreshSheet();
    }
    refreshing_ = false;
}

void StudyDatabaseLauncher::refreshWorkspace()
{
    const bool loading = model_ && model_->study().loading();
    // The content is locked by a job or by a workspace load, but the busy bar below follows the
    // launcher's own jobs alone.
    root_->setEnabled(!state_->busy && !loading);
    busyIndicator_->setVisible(state_->busy);
    showProgress();
    resume_->setVisible(model_ && (model_->primaryVolume() || model_->referenceSeries()));
}

void StudyDatabaseLauncher::refreshTiles()
{
    const LauncherTileEnabling enabling =
        launcherTileEnabling(state_->selectedRows(), state_->selectedStudies().size());
    tile(QStringLiteral("Export"))->setEnabled(enabling.exportStudies);
    tile(QStringLiteral("Launch"))->setEnabled(enabling.launch);
    tile(QStringLiteral("Edit"))->setEnabled(enabling.edit);
    tile(QStringLiteral("Delete"))->setEnabled(enabling.deleteStudies);
    // Compared with default filters, so the tile is marked while a filter is set, even with its
    // popover closed.
    tile(QStringLiteral("Filter"))->setActive(!(state_->filters() == StudyFilters{}));
}

void StudyDatabaseLauncher::refreshPreview()
{
    const StudyRecord* record = previewedStudy(state_->selectedStudies(), state_->focusedStudy());
    const std::optional<StudyRecord>& shown = preview_->record();
    // Leaves when nothing would change: no record and none shown, or equal contents. The
    // comparison is by value, so a study whose data was edited still gets through, while an
    // unrelated refresh does not hand the preview the same record again.
    if (!record ? !shown : (shown && *shown == *record)) return;
    preview_->setRecord(record ? std::optional<StudyRecord>(*record) : std::nullopt);
}

void StudyDatabaseLauncher::refreshFooter()
{
    count_->setText(QStringLiteral("%1 studies").arg(state_->filteredStudies().size()));
    const QString message = state_->message().value_or(QString());
    const QString anchor = importNoticesAnchor(message, state_->messageNotices());
    // Relies on the anchor being the end of the message: with 40 characters and an anchor of 12,
    // the first 28 form the plain part.
    const QString lead = message.left(message.size() - anchor.size());
    // Escaping comes before the line breaks are inserted, or the breaks would be shown as text.
    message_->setText(lead.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                      (anchor.isEmpty() ? QString() : QStringLiteral("<a href=\"notices\">%1</a>").arg(anchor.toHtmlEscaped())));
    message_->setVisible(state_->message().has_value());
}

void StudyDatabaseLauncher::refreshPopovers()
{
    // Both arrays are in the same order, so popover i opens under tile i. Acting just on a
    // mismatch between flag and visibility leaves an open popover undisturbed by other refreshes.
    const std::pair<bool, LauncherPopover*> popovers[] = {
        {state_->exportOpen, exportPopover_}, {state_->filterOpen, filterPopover_}, {state_->reportOpen, reportPopover_}};
    const QString anchors[] = {QStringLiteral("Export"), QStringLiteral("Filter"), QStringLiteral("Report")};
    for (int i = 0; i < 3; ++i) {
        auto [open, popover] = popovers[i];
        if (open && !popover->isVisible())
            popover->openUnder(tile(anchors[i]));
        else if (!open && popover->isVisible())
            popover->hide();
    }
}

void StudyDatabaseLauncher::refreshAlert()
{
    LauncherState& s = *state_;
    // One alert at a time, by this precedence: with an album pending and studies to delete, the
    // album is asked about first, and the refresh after its answer brings up the other.
    const AlertKind wanted = s.pendingAlbum ? AlertKind::album
                             : s.pendingSeries ? AlertKind::series
                             : s.deletePresented ? AlertKind::studies
                             : !s.mergeSelection.empty() ? AlertKind::merge
                                                         : AlertKind::none;
    // The kind decides, so a refresh during an open alert does not rebuild it.
    if (alert_ && alertKind_ == wanted) return;
    if (alert_) {
        // Its field was cleared elsewhere: close it without acting.
        QMessageBox* box = alert_;
        // Cleared before done(), whose finished signal would otherwise run the handler and read a
        // field that is already empty.
        alert_ = nullptr;
        box->done(QDialog::Rejected);
        box->deleteLater();
    }
    alertKind_ = wanted;
    if (wanted == AlertKind::none) return;

    LauncherAlertText text;
    switch (wanted) {
    case AlertKind::album: text = deleteAlbumAlert(s.pendingAlbum->name); break;
    case AlertKind::series: text = removeSeriesAlert(s.pendingSeries->name); break;
    case AlertKind::studies: text = deleteStudiesAlert(s.studiesToDelete.size()); break;
    case AlertKind::merge: text = mergeStudiesAlert(s.mergeSelection); break;
    case AlertKind::none: break;
    }
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(text.title);
    box->setText(text.title);
    box->setInformativeText(text.message);
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(text.cancel, QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(
        text.confirm, wanted == AlertKind::merge ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    box->setEscapeButton(cancel);
    // Return and Escape both cancel, so a stray key deletes or merges nothing.
    box->setDefaultButton(cancel);
    box->setAccessibleName(text.title);
    alert_ = box;
    connect(box, &QDialog::finished, this, [this, box, wanted, confirm] {
        if (alert_ != box) return;
        alert_ = nullptr;
        alertKind_ = AlertKind::none;
        box->deleteLater();
        const bool confirmed = box->clickedButton() == confirm;
        LauncherState& s = *state_;
        switch (wanted) {
        case AlertKind::album: {
            // Copied out and reset before acting: a refresh set off by the action would otherwise
            // find the field still set and open the alert again.
            const StudyAlbum album = *s.pendingAlbum;
            s.pendingAlbum.reset();
            if (confirmed) actions_->deleteAlbum(album);
            break;
        }
        case AlertKind::series: {
            const SeriesIndex series = *s.pendingSeries;
            s.pendingSeries.reset();
            if (confirmed) actions_->removePendingSeries(s.seriesStudy, series);
            break;
        }
        case AlertKind::studies:
            // The list is kept on confirmation, as deletePendingStudies() works from it; on cancel
            // it is dropped here.
            s.deletePresented = false;
            if (confirmed)
                actions_->deletePendingStudies(s.studiesToDelete);
            else
                s.studiesToDelete.clear();
            break;
        case AlertKind::merge: {
            // A moved-from vector is valid but unspecified, and refreshAlert() tests it for
            // emptiness, hence the clear().
            const std::vector<StudyRecord> presented = std::move(s.mergeSelection);
            s.mergeSelection.clear();
            if (confirmed) actions_->mergeStudies(presented);
            break;
        }
        case AlertKind::none: break;
        }
        emit s.presentationChanged();
    });
    // open() returns at once, so the answer arrives through finished and no nested loop runs.
    box->open();
}

void StudyDatabaseLauncher::refreshSheet()
{
    LauncherState& s = *state_;
    // Precedence as for alerts: one sheet is open, and when it closes the next field still set
    // gets its turn.
    const SheetKind wanted = s.editRecord ? SheetKind::edit
                             : s.compareRecord ? SheetKind::compare
                             : s.seriesDetails ? SheetKind::tags
                             : s.sheet ? SheetKind::sheet
                             : s.noticesOpen ? SheetKind::notices
                                       : SheetKind::none;
    if (sheet_ && sheetKind_ == wanted) return;
    if (sheet_) {
        QDialog* dialog = sheet_;
        // Cleared first, so the finished handler below returns without touching a field that may
        // have been set anew.
        sheet_ = nullptr;
        dialog->done(QDialog::Rejected);
        dialog->deleteLater();
    }
    sheetKind_ = wanted;
    QDialog* dialog = nullptr;
    switch (wanted) {
    case SheetKind::edit: {
        // The id is taken by value, so saving does not depend on editRecord, which is reset when
        // the sheet closes.
        const auto save = [&db = s.db, id = s.editRecord->id](const StudyHeaderOverrides& overrides) {
            db.editStudy(id, overrides);
        };
        dialog = makeStudyMetadataEditor(*s.editRecord, this, save);
        break;
    }
    case SheetKind::compare: {
        // The study the picker was asked for goes first, the picked one second.
        const StudyRecord study = *s.compareRecord;
        dialog = new CompareStudyPicker(
            study, s.db.worklist(), [this, study](const StudyRecord& picked) { actions_->compare(study, picked); }, this);
        break;
    }
    case SheetKind::tags: dialog = new SeriesTagViewer(*s.seriesDetails, this); break;
    case SheetKind::sheet: dialog = new LauncherSheet(s, this, panels_); break;
    case SheetKind::notices: dialog = new ImportNoticesSheet(s.messageNotices(), this); break;
    case SheetKind::none: return;
    }
    sheet_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog, wanted] {
        // A sheet replaced above is no longer sheet_, and its late signal must not reset the
        // fields behind its successor.
        if (sheet_ != dialog) return;
        sheet_ = nullptr;
        sheetKind_ = SheetKind::none;
        dialog->deleteLater();
        LauncherState& s = *state_;
        // Resetting the field is what keeps the refresh that follows from opening the same sheet
        // again.
        switch (wanted) {
        case SheetKind::edit: s.editRecord.reset(); break;
        case SheetKind::compare: s.compareRecord.reset(); break;
        case SheetKind::tags: s.seriesDetails.reset(); break;
        case SheetKind::sheet: s.sheet.reset(); break;
        case SheetKind::notices: s.noticesOpen = false; break;
        case SheetKind::none: break;
        }
        emit s.presentationChanged();
    });
    dialog->open();
}

}  // namespace cardenor
