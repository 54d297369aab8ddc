#pragma once

#include <optional>

#include <QColor>
#include <QString>

#include "database/StudyRecord.h"
#include "theme/Contrast.h"

namespace cardenor {

class StudyDatabase;
struct StudyStatus;

// The status cell of one study row, without its widgets: what its menu and
// its custom-status form do. The cell keeps no copy of the status; every
// change goes through the database, which publishes the records again.
class StudyStatusCell {
public:
    // Keeps its own copy of the record: a menu may outlive a publication.
    StudyStatusCell(StudyRecord record, StudyDatabase& db) : record_(std::move(record)), db_(db) {}

    const StudyRecord& record() const { return record_; }

    // The custom-status form: shown, its name and its colour.
    bool custom = false;
    QString title;
    QColor color = QColor::fromRgbF(0, 0, 1);

    // Stores the status with the colour's sRGB components.
    void setStatus(const QString& name, const QColor& color);
    // A built-in status, stored with its exact components.
    void setStatus(const StudyStatus& status);
    // "Clear Status": no name, no colour.
    void clearStatus();
    bool canClear() const;
    // "Custom…": opens the form on the record's status, or an empty name
    // and the secondary grey.
    void beginCustom();
    bool canSave() const;
    // "Save": the trimmed name with the form's colour; closes the form.
    void saveCustomStatus();

    // The cell's accessible value: the name, "" for an empty one,
    // "Unassigned" without one.
    QString accessibleValue() const;

private:
    StudyRecord record_;
    StudyDatabase& db_;
};

// The colour in which a status name is drawn on its washed row: the tint
// moved towards black (on a light row) or white (on a dark row) in steps
// of 1/20 until its contrast with the row reaches 4.5, at most to the pure
// target. `background` is the row's own colour without the wash.
QColor readableStatusColor(const QColor& tint, const QColor& background);
// The row under the wash: 0.86 background + 0.14 tint.
QColor washedRowColor(const QColor& tint, const QColor& background);
// WCAG relative luminance of an sRGB colour (the contrast ratio is the
// theme's, theme/Contrast.h).
double relativeLuminance(const QColor& color);

inline constexpr double statusWashAlpha = 0.14;

}  // namespace cardenor
