#pragma once

#include <map>
#include <optional>

#include <QDate>
#include <QString>
#include <QStringList>

#include "database/StudyHeaderOverrides.h"
#include "database/StudyRecord.h"

namespace cardenor {

// The rules of the "Edit Study" sheet, apart from its widgets: the fields
// it starts from, what counts as a change, and the header corrections a
// press of "Save Changes" gives, checked against the DICOM value rules of
// the elements they stand for.
namespace StudyMetadataEdit {

// The labels of the form, in its order; each is the key of its text.
inline const QString patientLabel = QStringLiteral("Patient Name");
inline const QString ageLabel = QStringLiteral("Age");
inline const QString sexLabel = QStringLiteral("Sex");
inline const QString patientIDLabel = QStringLiteral("Patient ID");
inline const QString modalityLabel = QStringLiteral("Modality");
inline const QString typeLabel = QStringLiteral("Study Type");
inline const QString commentLabel = QStringLiteral("Comment");

inline const QString ageMessage = QStringLiteral("Enter an age in years or use DICOM age format, such as 006M.");
inline const QString modalityMessage = QStringLiteral("Enter modality codes such as CT, MR, PT or NM.");
inline const QString valueMessage =
    QStringLiteral("An edited field exceeds the DICOM length limit or contains a reserved backslash.");

// Label → text shown in its control.
using Fields = std::map<QString, QString>;

// The seven texts the form starts from: the patient name as last corrected
// (else the record's), age, sex ("" when unknown), identifier, the shown
// modalities, the shown study type and the comment.
Fields initialFields(const StudyRecord& record);

// The picker's start: the record's date when it is a "yyyy-MM-dd" day, else today.
QDate initialScanDate(const StudyRecord& record);

// The current text of the field, trimmed, when its untrimmed text differs
// from the initial one; else nothing. A missing entry counts as "".
std::optional<QString> changedValue(const QString& label, const Fields& current, const Fields& initial);

// The codes between separators (white space, "/", ",", ";", "+", "\"),
// empty pieces dropped.
QStringList modalityCodes(const QString& text);

// The "Sex" picker's entries, (title, tag): the field's own value first
// when it is none of "", "M", "F", "O"; then Unspecified, Female, Male, Other.
std::vector<std::pair<QString, QString>> sexOptions(const QString& current);

// Characters as the reader sees them (extended grapheme clusters).
int visibleLength(const QString& text);

// What "Save Changes" gives: the overrides to store, or the sentence that
// stops the save.
struct Commit {
    std::optional<StudyHeaderOverrides> overrides;
    QString error;
};

// The record's earlier corrections plus every changed field (the date only
// when `dateChanged`), checked in the order age, modalities, then every
// element's length, backslash and control characters.
Commit commit(const StudyRecord& record, const Fields& fields, const QDate& scanDate, bool dateChanged);

}  // namespace StudyMetadataEdit

}  // namespace cardenor
