/*
 * Works out what an edited study form changes and whether the result may be stored. commit builds
 * the starting texts again with initialFields, compares each field through changedValue and lays
 * the differences over the record's earlier corrections. The record given to it must therefore be
 * the one the form was filled from, or untouched fields count as edits. The outcome holds either
 * overrides or a message, never both.
 */
#include "launcher/StudyMetadataEdit.h"

#include <algorithm>

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "dicom/Tag.h"
#include "launcher/LauncherFilterRules.h"
#include "launcher/LauncherRow.h"

namespace cardenor::StudyMetadataEdit {

namespace {

bool isModalitySeparator(QChar c)
{
    return c.isSpace() || c == u'/' || c == u',' || c == u';' || c == u'+' || c == u'\\';
}

// The DICOM value rules of one element: its length (PN by component
// group; CS not measured), no backslash outside Modalities in Study, no
// control character.
bool isAcceptable(Tag tag, const StudyHeaderOverrides::TagEdit& edit)
{
    if (edit.vr != u"CS") {
        const int limit = edit.vr == u"LT" ? 10240 : 64;
        // The groups of a PN value, parted by "=", are measured one by one: two groups of 40
        // characters pass although the whole is longer than 64.
        const QStringList pieces = edit.vr == u"PN" ? edit.text.split(u'=') : QStringList{edit.text};
        for (const QString& piece : pieces)
            if (visibleLength(piece) > limit) return false;
    }
    // The backslash parts the values of a multi-valued DICOM element, so in a single text it would
    // read as two values.
    if (tag != tags::modalitiesInStudy && edit.text.contains(u'\\')) return false;
    return !containsControlCharacter(edit.text);
}

}  // namespace

Fields initialFields(const StudyRecord& record)
{
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // function. A correction to an empty name is still a correction and is shown as "".
    const std::optional<QString>& corrected =
        record.metadataOverride ? record.metadataOverride->patient : std::optional<QString>();
    return {{patientLabel, corrected.value_or(record.patient)},
            {ageLabel, record.age},
            {sexLabel, record.sex.value_or(QString())},
            {patientIDLabel, record.patientID},
            {modalityLabel, record.modalitiesText()},
            {typeLabel, record.studyType()},
            {commentLabel, record.comment}};
}

QDate initialScanDate(const StudyRecord& record)
{
    return launcherDateFormatter().date(record.date).value_or(QDate::currentDate());
}

std::optional<QString> changedValue(const QString& label, const Fields& current, const Fields& initial)
{
    const auto text = [&label](const Fields& fields) {
        const auto found = fields.find(label);
        return found == fields.end() ? QString() : found->second;
    };
    // The comparison comes before the trimming: "CT " against "CT" counts as a change and gives
    // "CT". A cleared field gives an empty text, which callers must tell apart from nothing.
    const QString now = text(current);
    if (now == text(initial)) return std::nullopt;
    return now.trimmed();
}

QStringList modalityCodes(const QString& text)
{
    QStringList codes;
    QString code;
    for (const QChar c : text) {
        if (!isModalitySeparator(c)) {
            code += c;
            continue;
        }
        // Neighbouring separators find the code empty: "CT/ MR" gives CT at the slash, nothing at
        // the space, and MR after the loop.
        if (!code.isEmpty()) codes << code;
        code.clear();
    }
    if (!code.isEmpty()) codes << code;
    return codes;
}

std::vector<std::pair<QString, QString>> sexOptions(const QString& current)
{
    std::vector<std::pair<QString, QString>> options;
    // Keeps an unusual value selectable; without its own entry the picker would have none that
    // matches the field.
    if (!current.isEmpty() && current != u"M" && current != u"F" && current != u"O")
        options.emplace_back(current, current);
    options.emplace_back(QStringLiteral("Unspecified"), QString());
    options.emplace_back(QStringLiteral("Female"), QStringLiteral("F"));
    options.emplace_back(QStringLiteral("Male"), QStringLiteral("M"));
    options.emplace_back(QStringLiteral("Other"), QStringLiteral("O"));
    return options;
}

int visibleLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the end, so an empty text counts 0. A letter followed by a
    // combining accent counts 1.
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

Commit commit(const StudyRecord& record, const Fields& fields, const QDate& scanDate, bool dateChanged)
{
    const Fields initial = initialFields(record);
    // Starting from the stored corrections keeps those whose fields were not touched this time.
    StudyHeaderOverrides overrides = record.metadataOverride.value_or(StudyHeaderOverrides{});
    const auto changed = [&](const QString& label) { return changedValue(label, fields, initial); };

    if (auto patient = changed(patientLabel)) overrides.patient = *patient;

    if (auto age = changed(ageLabel)) {
        QString text = age->toUpper();
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        static const QRegularExpression dicomAge(QStringLiteral("^[0-9]{3}[DWMY]$"));
        if (wholeNumber.match(text).hasMatch()) {
            bool ok = false;
            const qlonglong years = text.toLongLong(&ok);
            // "6" becomes "006Y" and "+45" becomes "045Y". "1000", "-3" and numbers too large for
            // the type stay as typed and fail the pattern below. An empty text passes and is
            // stored as the new age.
            if (ok && years >= 0 && years < 1000) text = QString::asprintf("%03lldY", years);
        }
        if (!text.isEmpty() && !dicomAge.match(text).hasMatch()) return {std::nullopt, ageMessage};
        overrides.age = text;
    }

    if (auto sex = changed(sexLabel)) overrides.sex = *sex;
    if (auto patientID = changed(patientIDLabel)) overrides.patientID = *patientID;
    if (auto type = changed(typeLabel)) overrides.type = *type;
    if (auto comment = changed(commentLabel)) overrides.comment = *comment;
    // The date is not among the fields, so the caller must say whether it changed. The picker may
    // have started at today for lack of a readable date, which must not be stored unasked.
    if (dateChanged) overrides.date = launcherDateFormatter().string(scanDate);

    if (auto modalities = changed(modalityLabel)) {
        static const QRegularExpression validCode(QStringLiteral("^[A-Z0-9_]{1,16}$"));
        std::vector<QString> codes;
        for (const QString& code : modalityCodes(modalities->toUpper())) {
            if (!validCode.match(code).hasMatch()) return {std::nullopt, modalityMessage};
            if (code == u"PTCT") {
                codes.push_back(QStringLiteral("PT"));
                codes.push_back(QStringLiteral("CT"));
            } else {
                codes.push_back(code);
            }
        }
        // unique drops only neighbours, so the sort must come first: "CT PTCT" expands to CT, PT,
        // CT and ends as CT, PT.
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        overrides.modalities = std::move(codes);
    }

    // Runs on the merged overrides, not just on the fields changed now.
    for (const auto& [tag, edit] : overrides.tagEdits())
        if (!isAcceptable(tag, edit)) return {std::nullopt, valueMessage};
    return {overrides, QString()};
}

}  // namespace cardenor::StudyMetadataEdit
