/*
 * Tests a study record against a set of filter fields, and turns those fields into a property list
 * and back. Every field in use must pass, and the first that fails rejects the record. Free texts
 * are searched as substrings, status and modality are compared whole, and dates are compared as
 * text.
 */
#include "database/StudyFilters.h"

#include <QLocale>

#include "database/StudyRecord.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

namespace {

// Case folded by the user's locale, diacritics significant: "mül" is in
// "MÜLLER", "mul" is not.
bool localizedContains(const QString& text, const QString& part)
{
    const QLocale locale;
    // Lowering by the locale comes first because its rules can differ from the default folding, as
    // with the Turkish dotless i.
    return locale.toLower(text).contains(locale.toLower(part), Qt::CaseInsensitive);
}

bool equalsIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool matchesModality(const StudyRecord& record, const QString& modality)
{
    // A corrected modality list stands in for the record's own, even when empty; the effective
    // list is then tried too, so a name in either is enough. Names match whole: "ct" finds "CT",
    // "C" does not.
    const auto& override = record.metadataOverride;
    if (override && override->modalities) {
        for (const QString& name : *override->modalities)
            if (equalsIgnoringCase(name, modality)) return true;
    } else {
        for (const QString& name : record.modalities)
            if (equalsIgnoringCase(name, modality)) return true;
    }
    for (const QString& name : record.effectiveModalities())
        if (equalsIgnoringCase(name, modality)) return true;
    return false;
}

}  // namespace

bool StudyFilters::matches(const StudyRecord& record) const
{
    if (!name.isEmpty() && !localizedContains(record.patient, name)) return false;
    if (!age.isEmpty() && !localizedContains(record.age, age)) return false;
    if (!patientID.isEmpty() && !localizedContains(record.patientID, patientID)) return false;
    // A record with no status is compared as if it had the empty one.
    if (status && !equalsIgnoringCase(record.statusName.value_or(QString()), *status)) return false;
    if (!comments.isEmpty() && !localizedContains(record.comment, comments)) return false;
    if (!type.isEmpty() && !localizedContains(record.studyType(), type)) return false;
    if (!modality.isEmpty() && !matchesModality(record, modality)) return false;
    // Text order equals date order only while both sides are YYYY-MM-DD. Both bounds are
    // inclusive: since "2024-03-01" keeps a study of that day. An undated record fails either
    // bound.
    if (!since.isEmpty() && (record.date.isEmpty() || record.date < since)) return false;
    if (!until.isEmpty() && (record.date.isEmpty() || record.date > until)) return false;
    return true;
}

PlistValue StudyFilters::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("name", name);
    encoder.encode("age", age);
    encoder.encode("modality", modality);
    encoder.encode("patientID", patientID);
    encoder.encode("since", since);
    encoder.encode("until", until);
    encoder.encode("comments", comments);
    encoder.encode("type", type);
    encoder.encodeIfPresent("status", status);
    return std::move(encoder).finish();
}

StudyFilters StudyFilters::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    StudyFilters filters;
    // The keys must stay the same as those encode writes.
    filters.name = decoder.decode<QString>("name");
    filters.age = decoder.decode<QString>("age");
    filters.modality = decoder.decode<QString>("modality");
    filters.patientID = decoder.decode<QString>("patientID");
    filters.since = decoder.decode<QString>("since");
    filters.until = decoder.decode<QString>("until");
    filters.comments = decoder.decode<QString>("comments");
    filters.type = decoder.decode<QString>("type");
    filters.status = decoder.decodeIfPresent<QString>("status");
    return filters;
}

}  // namespace cardenor
