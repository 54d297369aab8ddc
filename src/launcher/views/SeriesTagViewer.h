#pragma once

#include <optional>
#include <vector>

#include <QDialog>

#include "core/Cancellation.h"
#include "launcher/SeriesDetails.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace cardenor {

class SeriesTagTableModel;

// "DICOM Tags / Info": the elements of a series' representative file as a
// Tag / Name / Value table with a filter. Window-modal over the launcher.
// The file is read on the thread pool when the sheet is made; the rows or
// the failure are applied on the main thread and never reset.
class SeriesTagViewer : public QDialog {
    Q_OBJECT
public:
    explicit SeriesTagViewer(SeriesDetails details, QWidget* parent = nullptr);
    ~SeriesTagViewer() override;

    const SeriesDetails& details() const { return details_; }
    const std::optional<std::vector<SeriesDetails::Tag>>& tags() const { return tags_; }
    const std::optional<QString>& error() const { return error_; }
    const QString& query() const { return query_; }
    void setQuery(const QString& query);

    // The rows the table shows now.
    std::vector<SeriesDetails::Tag> shownTags() const;

    // The secondary line under the series name.
    static QString summaryText(const SeriesIndex& series);

    QLabel* errorLabel() const { return errorLabel_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLineEdit* filterField() const { return filter_; }
    QTableView* table() const { return table_; }

signals:
    // The rows or the error arrived.
    void tagsRead();

private:
    void apply(std::optional<std::vector<SeriesDetails::Tag>> tags, const QString& error);

    const SeriesDetails details_;
    std::optional<std::vector<SeriesDetails::Tag>> tags_;
    std::optional<QString> error_;
    QString query_;
    CancellationToken token_;
    QLabel* errorLabel_;
    QProgressBar* busy_;
    QLineEdit* filter_;
    QTableView* table_;
    SeriesTagTableModel* model_;
};

}  // namespace cardenor
