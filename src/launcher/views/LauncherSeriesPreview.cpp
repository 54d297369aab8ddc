/*
 * Shows the series of one study as a grid of cards placed by hand in a scroll area, building a
 * card only when its row comes near the visible part. A new record runs through rebuild, which
 * matches existing cards to series, then relayout, which computes the grid, then updateOnScreen,
 * which builds missing cards and tells the built ones whether they are on screen. Scrolling and
 * the batch timer enter at updateOnScreen directly. series_ holds the display order, and cards_ is
 * a list derived from it that must be collected again whenever cards come or go. The selection
 * lives in a shared object and counts here only while its study id matches the shown record.
 */
#include "launcher/views/LauncherSeriesPreview.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "launcher/views/SeriesPreviewCard.h"
#include "platform/views/Accessible.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// A missing record and a record without series both give the empty set, so setRecord sees no
// change of series between the two.
std::set<QString> seriesIDs(const std::optional<StudyRecord>& record)
{
    std::set<QString> ids;
    if (record && record->series)
        for (const auto& entry : *record->series) ids.insert(entry.first);
    return ids;
}

// Two absent ids compare equal, so replacing no record with no record does not count as another
// study.
std::optional<QString> recordID(const std::optional<StudyRecord>& record)
{
    return record ? std::optional<QString>(record->id) : std::nullopt;
}

// A faint wash of the text colour behind the panel.
class PreviewBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The palette is read at each paint, so the wash follows a change of colours without being
        // told.
        QColor wash = palette().color(QPalette::WindowText);
        wash.setAlphaF(0.025f);
        QPainter(this).fillRect(rect(), wash);
    }
};

constexpr int gridMargin = 2;  // above the first row and below the last

}  // namespace

// The selection is kept by reference and must outlive the panel's use of it. The grid starts
// without a parent; setWidget below hands it to the scroll area.
LauncherSeriesPreview::LauncherSeriesPreview(std::optional<StudyRecord> record, LauncherPreviewSelection& selection,
                                             Action action, ThumbnailRenderer renderer, QWidget* parent)
    : QWidget(parent),
      record_(std::move(record)),
      selection_(selection),
      action_(std::move(action)),
      renderer_(std::move(renderer)),
      accent_(palette().color(QPalette::Highlight)),
      empty_(new QLabel(QStringLiteral("Select a study"), this)),
      scroll_(new QScrollArea(this)),
      grid_(new QWidget),
      nextBatch_(new QTimer(this))
{
    accessible::setLabel(*this, QStringLiteral("Series preview panel"));
    auto* background = new PreviewBackground(this);
    background->lower();

    auto* header = new QLabel(QStringLiteral("Series Preview"), this);
    header->setFont(workstationHeadlineFont());
    header->setTextFormat(Qt::PlainText);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setForegroundRole(QPalette::PlaceholderText);

    // The cards are placed by hand (`relayout`): a layout over hundreds of
    // cards would be recomputed whenever one is added.
    scroll_->setWidget(grid_);
    // The scroll area keeps the grid as wide as the viewport, while the minimum height set in
    // relayout gives the range to scroll over.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);
    // The grid can change width without the panel changing size, for instance when the scroll bar
    // appears. The filter catches this and lays the cards out again.
    grid_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(header);
    layout->addWidget(empty_);
    layout->addWidget(scroll_, 1);
    // Takes the spare height while the scroll area is hidden, so that the header and the empty
    // text stay at the top.
    layout->addStretch(0);

    // With an interval of zero the timer fires once control is back in the event loop, which lets
    // input and painting run between batches.
    nextBatch_->setSingleShot(true);
    nextBatch_->setInterval(0);
    connect(nextBatch_, &QTimer::timeout, this, [this] {
        // The quota must be reset before the call below, or a full count would keep the next batch
        // from building anything.
        builtThisTurn_ = 0;
        updateOnScreen();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateOnScreen(); });
    connect(&selection_, &LauncherPreviewSelection::seriesIDChanged, this, [this] { updateSelection(); });
    background->setGeometry(rect());
    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    background->setObjectName(QStringLiteral("previewBackground"));
    // The row height measures the cards' fonts: that loads them with the
    // panel, not when the first study is chosen.
    rowHeight_ = SeriesPreviewCard::heightFor(grid_->font());
    // The panel is not visible yet, so this fills series_ but builds no cards; showEvent lets them
    // be built.
    rebuild();
}

// The shared selection may name a series of another study, so its study id is compared with the
// shown record before the series id is passed on.
std::optional<QString> LauncherSeriesPreview::selectedSeriesID() const
{
    if (selection_.studyID != recordID(record_)) return std::nullopt;
    return selection_.seriesID();
}

// The id settles the order of series with the same name. Names compare as plain text, so "Series
// 10" comes before "Series 2".
std::vector<SeriesIndex> LauncherSeriesPreview::orderedSeries(const std::optional<StudyRecord>& record)
{
    std::vector<SeriesIndex> series;
    if (record && record->series)
        for (const auto& entry : *record->series) series.push_back(entry.second);
    std::stable_sort(series.begin(), series.end(), [](const SeriesIndex& a, const SeriesIndex& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return series;
}

// n cells need n * 68 + (n - 1) * 8, so one more gap is added to the width before dividing. A
// width of 300 gives 308 / 76 = 4 columns, which take 296; a width of 295 gives 3. The lower bound
// of 1 keeps relayout from dividing by zero.
int LauncherSeriesPreview::columnCount(int width)
{
    return std::max(1, (width + cellSpacing) / (minimumCellWidth + cellSpacing));
}

SeriesPreviewCard* LauncherSeriesPreview::card(const QString& seriesID) const
{
    for (const Cell& cell : series_)
        if (cell.series.id == seriesID) return cell.card;
    return nullptr;
}

void LauncherSeriesPreview::setRecord(std::optional<StudyRecord> record)
{
    // Both comparisons need the old record, so they run before it is replaced.
    const bool otherStudy = recordID(record) != recordID(record_);
    const bool otherSeries = seriesIDs(record) != seriesIDs(record_);
    record_ = std::move(record);
    if (otherStudy) {
        selection_.studyID.reset();
        selection_.setSeriesID(std::nullopt);
    } else if (otherSeries && selection_.seriesID() && !seriesIDs(record_).count(*selection_.seriesID())) {
        selection_.setSeriesID(std::nullopt);
        selection_.studyID.reset();
    }
    if (otherStudy) {
        // Fresh cells, scrolled to the top.
        for (Cell& cell : series_) delete cell.card;
        series_.clear();
        cards_.clear();
        // Moving the bar can run updateOnScreen at once. series_ is already empty by then, so it
        // cannot reach the cards just deleted.
        scroll_->verticalScrollBar()->setValue(0);
    }
    rebuild();
}

void LauncherSeriesPreview::select(const SeriesIndex& series)
{
    // The study id goes first: the change of series id runs updateSelection, which ignores the
    // series unless the study id already matches.
    selection_.studyID = recordID(record_);
    selection_.setSeriesID(series.id);
}

void LauncherSeriesPreview::setAccent(const QColor& accent)
{
    // Kept as well for the cards built later, which take it in makeCard.
    accent_ = accent;
    for (SeriesPreviewCard* card : cards_) card->setAccent(accent);
}

void LauncherSeriesPreview::rebuild()
{
    empty_->setVisible(!record_);
    scroll_->setVisible(record_.has_value());

    // A re-index keeps the cards of the series it keeps; the others are
    // built when they come into view.
    std::map<QString, SeriesPreviewCard*> existing;
    for (const Cell& cell : series_)
        if (cell.card) existing[cell.series.id] = cell.card;
    std::vector<Cell> cells;
    for (SeriesIndex& series : orderedSeries(record_)) {
        // The series is moved into the cell, so from here on its id must be read from the cell.
        Cell cell{std::move(series), nullptr};
        // A card that is reused leaves the map, so what remains after the loop belongs to series
        // the record no longer has. An unchanged series leaves its card untouched.
        if (const auto found = existing.find(cell.series.id); found != existing.end()) {
            cell.card = found->second;
            existing.erase(found);
            if (!(cell.card->series() == cell.series)) cell.card->setSeries(cell.series);
        }
        cells.push_back(std::move(cell));
    }
    for (const auto& entry : existing) delete entry.second;
    series_ = std::move(cells);
    // Until this call cards_ may still point at cards deleted above, so it has to come before
    // updateSelection, which walks that list.
    collectCards();
    updateSelection();
    relayout();
}

void LauncherSeriesPreview::collectCards()
{
    cards_.clear();
    for (const Cell& cell : series_)
        if (cell.card) cards_.push_back(cell.card);
}

SeriesPreviewCard* LauncherSeriesPreview::makeCard(const SeriesIndex& series)
{
    auto* card = new SeriesPreviewCard(series, selectedSeriesID() == series.id, renderer_, grid_);
    card->setAccent(accent_);
    // The callbacks keep the id and look the series up in the current record when they run. After
    // a re-index they thus pass on the new data, and for a series that is gone they do nothing.
    const QString id = series.id;
    const auto current = [this, id]() -> std::optional<SeriesIndex> {
        if (!record_ || !record_->series) return std::nullopt;
        const auto found = record_->series->find(id);
        if (found == record_->series->end()) return std::nullopt;
        return found->second;
    };
    card->onClick = [this, current](bool doubleClick) {
        const std::optional<SeriesIndex> s = current();
        if (!s) return;
        select(*s);
        // The first click of a double click has no action beyond selecting; without an action the
        // panel still selects.
        if (doubleClick && action_) action_(SeriesPreviewAction::open, *record_, *s);
    };
    card->onMenu = [this, current](SeriesPreviewAction action) {
        const std::optional<SeriesIndex> s = current();
        if (!s) return;
        select(*s);
        if (action_) action_(action, *record_, *s);
    };
    // Unlike the click and the menu, this leaves the selection as it is.
    card->onOpen = [this, current] {
        const std::optional<SeriesIndex> s = current();
        if (s && action_) action_(SeriesPreviewAction::open, *record_, *s);
    };
    return card;
}

// In grid coordinates, from the columns and sizes that relayout set last. With 4 columns of 69,
// index 5 is row 1, column 1: x is 77 and y is one row height plus 12.
QRect LauncherSeriesPreview::cellRect(std::size_t index) const
{
    const int row = int(index) / columns_, column = int(index) % columns_;
    return QRect(column * (cellWidth_ + cellSpacing), gridMargin + row * (rowHeight_ + rowSpacing), cellWidth_,
                 rowHeight_);
}

void LauncherSeriesPreview::relayout()
{
    // Equal columns at least 68 wide filling the width; rows of one height.
    const int width = grid_->width();
    columns_ = columnCount(width);
    // The width left after the gaps is shared out, rounded down: 300 wide with 4 columns gives
    // (300 - 24) / 4 = 69. A grid narrower than one cell keeps the minimum and is cut off.
    cellWidth_ = std::max(minimumCellWidth, (width - (columns_ - 1) * cellSpacing) / columns_);
    rowHeight_ = SeriesPreviewCard::heightFor(grid_->font());
    // Rounds up, so 9 series in 4 columns take (9 + 3) / 4 = 3 rows.
    const int rows = (int(series_.size()) + columns_ - 1) / columns_;
    const int height = rows ? 2 * gridMargin + rows * rowHeight_ + (rows - 1) * rowSpacing : 0;
    // A new minimum height can resize the grid and so re-enter relayout through the event filter;
    // the comparison keeps that inner pass from setting it again.
    if (grid_->minimumHeight() != height) grid_->setMinimumHeight(height);
    for (std::size_t i = 0; i < series_.size(); ++i)
        if (series_[i].card) series_[i].card->setGeometry(cellRect(i));
    updateOnScreen();
}

// Cards that scroll away stay built and are merely told that they are off screen; rebuild or
// another study removes them.
void LauncherSeriesPreview::updateOnScreen()
{
    // Cards are built for the visible rows and one row beyond either edge,
    // a batch at a time; a card is on screen (and loads its thumbnail) only
    // while the panel shows and the card meets the visible rows.
    const int top = scroll_->verticalScrollBar()->value();
    const QRect visible(0, top, grid_->width(), scroll_->viewport()->height());
    const QRect nearby = visible.adjusted(0, -(rowHeight_ + rowSpacing), 0, rowHeight_ + rowSpacing);
    const bool showing = isVisible() && record_.has_value();
    std::vector<QPointer<SeriesPreviewCard>> built;
    bool more = false;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        Cell& cell = series_[i];
        const QRect rect = cellRect(i);
        if (!cell.card && showing && nearby.intersects(rect)) {
            // With 20 cards missing, three turns build 8, 8 and 4. Scrolling within one turn draws
            // on the same quota.
            if (builtThisTurn_ == cardsPerBatch) {
                more = true;
            } else {
                cell.card = makeCard(cell.series);
                cell.card->setGeometry(rect);
                cell.card->show();
                built.push_back(cell.card);
                ++builtThisTurn_;
            }
        }
        if (cell.card) cell.card->setOnScreen(showing && visible.intersects(rect));
    }
    // The next turn of the event loop starts a new batch.
    if ((more || !built.empty()) && !nextBatch_->isActive()) nextBatch_->start();
    if (built.empty()) return;
    // cards_ is brought up to date before the signal, since a handler may read cards() or set
    // another record. Cards deleted by an earlier handler turn null in their QPointer and are
    // skipped.
    collectCards();
    for (const QPointer<SeriesPreviewCard>& card : built)
        if (card) emit cardCreated(card);
}

void LauncherSeriesPreview::updateSelection()
{
    const std::optional<QString> selected = selectedSeriesID();
    for (SeriesPreviewCard* card : cards_) card->setSelected(selected == card->series().id);
}

bool LauncherSeriesPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only watched: the base class's answer lets it go on to the grid.
    if (watched == grid_ && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void LauncherSeriesPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* background = findChild<QWidget*>(QStringLiteral("previewBackground"), Qt::FindDirectChildrenOnly))
        background->setGeometry(rect());
    // A taller panel shows more rows at the same grid width, so cards may be due; a change of
    // width reaches relayout through the grid's own resize.
    updateOnScreen();
}

void LauncherSeriesPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // isVisible() is true by now, so the cards held back while the panel was hidden can be built.
    relayout();
}

void LauncherSeriesPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    nextBatch_->stop();
    // The stopped timer can no longer reset the count, so it is done here; otherwise the next
    // showing could begin with its quota used up.
    builtThisTurn_ = 0;
    for (SeriesPreviewCard* card : cards_) card->setOnScreen(false);
}

}  // namespace cardenor
