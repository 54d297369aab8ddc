#pragma once

#include <map>
#include <vector>

#include <QWidget>

#include "launcher/LauncherFilterRules.h"

class QComboBox;
class QDateEdit;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace cardenor {

// The scan-date block: "Scan Date", the six buttons in two rows and, in
// custom mode, the "From" and "Through" pickers.
class LauncherDateFilters : public QWidget {
    Q_OBJECT
public:
    explicit LauncherDateFilters(Binding<StudyFilters> filters, LauncherClock clock = {}, QWidget* parent = nullptr);

    LauncherDateRules& rules() { return rules_; }
    QPushButton* button(const QString& title) const { return buttons_.at(title); }
    QDateEdit* fromPicker() const { return from_; }
    QDateEdit* throughPicker() const { return through_; }
    // Call after the filters changed elsewhere.
    void filtersChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    LauncherDateRules rules_;
    std::map<QString, QPushButton*> buttons_;
    QDateEdit* from_;
    QDateEdit* through_;
    QFormLayout* pickers_;
    bool refreshing_ = false;
};

// The filter fields: labelled text fields and the status picker (the
// launcher's seven rows), or Modality, Study Type and the date block for
// an album's rules. Every edit writes its member at once.
class LauncherFilterFields : public QWidget {
    Q_OBJECT
public:
    LauncherFilterFields(Binding<StudyFilters> filters, bool album, std::vector<QString> statuses,
                         QWidget* parent = nullptr);

    QLineEdit* field(const QString& label) const;
    QComboBox* statusPicker() const { return status_; }
    LauncherDateFilters* dateFilters() const { return dates_; }
    // Shows the bound values again (after a change elsewhere).
    void filtersChanged();

private:
    Binding<StudyFilters> filters_;
    std::vector<std::pair<LauncherFilterField, QLineEdit*>> fields_;
    QComboBox* status_ = nullptr;
    LauncherDateFilters* dates_ = nullptr;
};

}  // namespace cardenor
