#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>

#include "database/StudyRecord.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace cardenor {

// "Compare With": picks another catalogued study to read beside the current
// one. Window-modal over the launcher; "Compare" closes the sheet and then
// hands the chosen study to `compare` once.
class CompareStudyPicker : public QDialog {
    Q_OBJECT
public:
    using Compare = std::function<void(const StudyRecord&)>;
    // The item role of a row's second line.
    static constexpr int detailRole = Qt::UserRole + 1;

    CompareStudyPicker(StudyRecord study, std::vector<StudyRecord> studies, Compare compare,
                       QWidget* parent = nullptr);

    // The studies to choose from for a search: every other study whose
    // patient, patient ID, date, title or modality text contains the query
    // (ignoring case), in `precedes` order.
    static std::vector<StudyRecord> candidates(const StudyRecord& study, const std::vector<StudyRecord>& studies,
                                               const QString& query);
    // The current patient's studies first (when it has an ID), then newer
    // dates, then greater ids; plain text comparison.
    static bool precedes(const StudyRecord& current, const StudyRecord& a, const StudyRecord& b);
    // The second line of a row: date, modalities and title joined by " · ".
    static QString detailText(const StudyRecord& record);

    std::vector<StudyRecord> candidates() const;
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(std::optional<QString> id);

    void confirm();
    void cancel();

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* compareButton() const { return compareButton_; }

private:
    void rebuild();
    void updateButton();

    const StudyRecord study_;
    const std::vector<StudyRecord> studies_;
    const Compare compare_;
    QString query_;
    std::optional<QString> selected_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* compareButton_;
    bool rebuilding_ = false;
};

}  // namespace cardenor
