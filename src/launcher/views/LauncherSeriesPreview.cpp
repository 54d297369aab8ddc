#include "launcher/views/LauncherSeriesPreview.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "browser/WorkstationTheme.h"
#include "launcher/views/SeriesPreviewCard.h"
#include "platform/views/Accessible.h"

namespace cardenor {

namespace {

std::set<QString> seriesIDs(const std::optional<StudyRecord>& record)
{
    std::set<QString> ids;
    if (record && record->series)
        for (const auto& entry : *record->series) ids.insert(entry.first);
    return ids;
}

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
        QColor wash = palette().color(QPalette::WindowText);
        wash.setAlphaF(0.025f);
        QPainter(this).fillRect(rect(), wash);
    }
};

}  // namespace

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
      gridLayout_(new QGridLayout(grid_))
{
    accessible::setLabel(*this, QStringLiteral("Series preview panel"));
    auto* background = new PreviewBackground(this);
    background->lower();

    auto* header = new QLabel(QStringLiteral("Series Preview"), this);
    header->setFont(workstationHeadlineFont());
    header->setTextFormat(Qt::PlainText);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setForegroundRole(QPalette::PlaceholderText);

    gridLayout_->setContentsMargins(0, 2, 0, 2);
    gridLayout_->setHorizontalSpacing(cellSpacing);
    gridLayout_->setVerticalSpacing(rowSpacing);
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll_->setWidget(grid_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(header);
    layout->addWidget(empty_);
    layout->addWidget(scroll_, 1);
    layout->addStretch(0);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateOnScreen(); });
    connect(&selection_, &LauncherPreviewSelection::seriesIDChanged, this, [this] { updateSelection(); });
    background->setGeometry(rect());
    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    background->setObjectName(QStringLiteral("previewBackground"));
    rebuild();
}

std::optional<QString> LauncherSeriesPreview::selectedSeriesID() const
{
    if (selection_.studyID != recordID(record_)) return std::nullopt;
    return selection_.seriesID();
}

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

int LauncherSeriesPreview::columnCount(int width)
{
    return std::max(1, (width + cellSpacing) / (minimumCellWidth + cellSpacing));
}

void LauncherSeriesPreview::setRecord(std::optional<StudyRecord> record)
{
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
        for (SeriesPreviewCard* card : cards_) delete card;
        cards_.clear();
        scroll_->verticalScrollBar()->setValue(0);
    }
    rebuild();
}

void LauncherSeriesPreview::select(const SeriesIndex& series)
{
    selection_.studyID = recordID(record_);
    selection_.setSeriesID(series.id);
}

void LauncherSeriesPreview::setAccent(const QColor& accent)
{
    accent_ = accent;
    for (SeriesPreviewCard* card : cards_) card->setAccent(accent);
}

void LauncherSeriesPreview::rebuild()
{
    empty_->setVisible(!record_);
    scroll_->setVisible(record_.has_value());

    std::map<QString, SeriesPreviewCard*> existing;
    for (SeriesPreviewCard* card : cards_) existing[card->series().id] = card;
    std::vector<SeriesPreviewCard*> cards;
    const std::optional<QString> selected = selectedSeriesID();
    for (const SeriesIndex& series : orderedSeries(record_)) {
        SeriesPreviewCard* card = nullptr;
        if (const auto found = existing.find(series.id); found != existing.end()) {
            card = found->second;
            existing.erase(found);
            if (!(card->series() == series)) card->setSeries(series);
        } else {
            card = new SeriesPreviewCard(series, false, renderer_, grid_);
            card->setAccent(accent_);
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
                if (doubleClick && action_) action_(SeriesPreviewAction::open, *record_, *s);
            };
            card->onMenu = [this, current](SeriesPreviewAction action) {
                const std::optional<SeriesIndex> s = current();
                if (!s) return;
                select(*s);
                if (action_) action_(action, *record_, *s);
            };
            card->onOpen = [this, current] {
                const std::optional<SeriesIndex> s = current();
                if (s && action_) action_(SeriesPreviewAction::open, *record_, *s);
            };
        }
        card->setSelected(selected == series.id);
        cards.push_back(card);
    }
    for (const auto& entry : existing) delete entry.second;
    cards_ = std::move(cards);
    columns_ = 0;
    relayout();
}

void LauncherSeriesPreview::relayout()
{
    const int columns = columnCount(scroll_->viewport()->width());
    if (columns != columns_) {
        columns_ = columns;
        for (SeriesPreviewCard* card : cards_) gridLayout_->removeWidget(card);
        for (int c = 0; c < gridLayout_->columnCount(); ++c) gridLayout_->setColumnStretch(c, 0);
        for (std::size_t i = 0; i < cards_.size(); ++i)
            gridLayout_->addWidget(cards_[i], int(i) / columns, int(i) % columns, Qt::AlignTop | Qt::AlignLeft);
        for (int c = 0; c < columns; ++c) {
            gridLayout_->setColumnStretch(c, 1);
            gridLayout_->setColumnMinimumWidth(c, minimumCellWidth);
        }
        for (SeriesPreviewCard* card : cards_) card->show();
    }
    updateOnScreen();
}

void LauncherSeriesPreview::updateOnScreen()
{
    if (!isVisible()) {
        for (SeriesPreviewCard* card : cards_) card->setOnScreen(false);
        return;
    }
    gridLayout_->activate();
    const QRect visible(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
    for (SeriesPreviewCard* card : cards_) card->setOnScreen(record_ && visible.intersects(card->geometry()));
}

void LauncherSeriesPreview::updateSelection()
{
    const std::optional<QString> selected = selectedSeriesID();
    for (SeriesPreviewCard* card : cards_) card->setSelected(selected == card->series().id);
}

void LauncherSeriesPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* background = findChild<QWidget*>(QStringLiteral("previewBackground"), Qt::FindDirectChildrenOnly))
        background->setGeometry(rect());
    relayout();
}

void LauncherSeriesPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

void LauncherSeriesPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    for (SeriesPreviewCard* card : cards_) card->setOnScreen(false);
}

}  // namespace cardenor
