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

class QGridLayout;
class QLabel;
class QScrollArea;

namespace cardenor {

class SeriesPreviewCard;

// "Series Preview": the series of one study as a grid of cards beside the
// study table, over the window's shared selection. A host makes one and
// feeds it the chosen record; `action` performs the series actions.
class LauncherSeriesPreview : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(SeriesPreviewAction, const StudyRecord&, const SeriesIndex&)>;

    static constexpr int minimumCellWidth = 68;
    static constexpr int cellSpacing = 8;
    static constexpr int rowSpacing = 10;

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

    const std::vector<SeriesPreviewCard*>& cards() const { return cards_; }
    void setAccent(const QColor& accent);

    // Selects a series of the shown record.
    void select(const SeriesIndex& series);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void relayout();
    void updateOnScreen();
    void updateSelection();

    std::optional<StudyRecord> record_;
    LauncherPreviewSelection& selection_;
    Action action_;
    ThumbnailRenderer renderer_;
    QColor accent_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<SeriesPreviewCard*> cards_;
    int columns_ = 0;
};

}  // namespace cardenor
