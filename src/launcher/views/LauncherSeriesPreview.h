#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QWidget>

#include "database/StudyRecord.h"
#include "launcher/LauncherPreviewSelection.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/SeriesActions.h"

class QLabel;
class QScrollArea;
class QTimer;

namespace cardenor {

class SeriesPreviewCard;

// "Series Preview": the series of one study as a grid of cards beside the
// study table, over the window's shared selection. A host makes one and
// feeds it the chosen record; `action` performs the series actions.
//
// The grid is lazy: a card is built only when its row comes near the
// visible part of the panel, at most `cardsPerBatch` in one turn of the
// event loop, so a study of hundreds of series shows at once.
class LauncherSeriesPreview : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(SeriesPreviewAction, const StudyRecord&, const SeriesIndex&)>;

    static constexpr int minimumCellWidth = 68;
    static constexpr int cellSpacing = 8;
    static constexpr int rowSpacing = 10;
    // Cards built in one turn of the event loop; the rest follow in later turns.
    static constexpr int cardsPerBatch = 8;

    LauncherSeriesPreview(std::optional<StudyRecord> record, LauncherPreviewSelection& selection, Action action,
                          ThumbnailRenderer renderer = {}, QWidget* parent = nullptr);

    const std::optional<StudyRecord>& record() const { return record_; }
    // Another study clears the selection; a re-index that drops the selected
    // series clears it, one that keeps it keeps it.
    void setRecord(std::optional<StudyRecord> record);

    // The selected series when the selection belongs to the shown study.
    std::optional<QString> selectedSeriesID() const;
    // The series of a record by name, then id (plain text order).
    static std::vector<SeriesIndex> orderedSeries(const std::optional<StudyRecord>& record);
    // Columns of the grid for a width: cells at least 68 wide, 8 apart.
    static int columnCount(int width);

    // The cards built so far, in series order (a card is built when its row
    // first comes near the visible part of the panel).
    const std::vector<SeriesPreviewCard*>& cards() const { return cards_; }
    // The card of a series of the shown record; null while not built.
    SeriesPreviewCard* card(const QString& seriesID) const;
    // The series the grid holds, built or not.
    std::size_t seriesCount() const { return series_.size(); }
    void setAccent(const QColor& accent);

    // Selects a series of the shown record.
    void select(const SeriesIndex& series);

signals:
    // A card was built (lazily, when its row came near the visible part).
    void cardCreated(SeriesPreviewCard* card);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cell {
        SeriesIndex series;
        SeriesPreviewCard* card = nullptr;
    };
    void rebuild();
    void relayout();
    void updateOnScreen();
    void updateSelection();
    SeriesPreviewCard* makeCard(const SeriesIndex& series);
    QRect cellRect(std::size_t index) const;
    void collectCards();

    std::optional<StudyRecord> record_;
    LauncherPreviewSelection& selection_;
    Action action_;
    ThumbnailRenderer renderer_;
    QColor accent_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QTimer* nextBatch_;
    std::vector<Cell> series_;  // in display order
    std::vector<SeriesPreviewCard*> cards_;
    int columns_ = 1;
    int cellWidth_ = minimumCellWidth;
    int rowHeight_ = 0;
    int builtThisTurn_ = 0;  // cards built since the batch timer last fired
};

}  // namespace cardenor
