/*
 * Turns corrected header fields into DICOM element rewrites, puts these into a dataset, and stores
 * or restores the fields as a property list. The rewrites are built in one place as a map by tag,
 * and applying them walks that map. Throughout, an absent field means no correction and has to
 * stay distinct from an empty one.
 */
#include "database/StudyHeaderOverrides.h"

#include <QStringList>

#include "dicom/Dataset.h"
#include "platform/KeyedCoding.h"
#include "platform/ValueCoding.h"

namespace cardenor {

std::map<Tag, StudyHeaderOverrides::TagEdit> StudyHeaderOverrides::tagEdits() const
{
    std::map<Tag, TagEdit> edits;
    // A field set to the empty text still yields an edit, so applying it writes an empty value.
    auto add = [&](Tag tag, const char* vr, const std::optional<QString>& text) {
        if (text) edits.emplace(tag, TagEdit{QString::fromLatin1(vr), *text});
    };
    add(tags::patientName, "PN", patient);
    add(tags::patientAge, "AS", age);
    add(tags::patientSex, "CS", sex);
    add(tags::patientID, "LO", patientID);
    // The dashes are removed from a copy, so the stored date keeps them: "2024-03-01" gives
    // "20240301".
    if (date) add(tags::studyDate, "DA", QString(*date).remove(u'-'));
    add(tags::studyDescription, "LO", type);
    add(tags::studyComments, "LT", comment);
    if (modalities) add(tags::modalitiesInStudy, "CS", QStringList(modalities->begin(), modalities->end()).join(u'\\'));
    return edits;
}

void StudyHeaderOverrides::apply(Dataset& dataset) const
{
    for (const auto& [tag, edit] : tagEdits()) {
        if (tag == tags::studyDate) continue;
        // The bytes need a named local, since the string_view only points into them.
        const QByteArray utf8 = edit.text.toUtf8();
        dataset.setValue(tag, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        dataset.insertUtf8Override(tag);
    }
}

PlistValue StudyHeaderOverrides::encode() const
{
    KeyedEncoder encoder;
    encoder.encodeIfPresent("patient", patient);
    encoder.encodeIfPresent("age", age);
    encoder.encodeIfPresent("sex", sex);
    encoder.encodeIfPresent("patientID", patientID);
    encoder.encodeIfPresent("date", date);
    encoder.encodeIfPresent("type", type);
    encoder.encodeIfPresent("comment", comment);
    // A set but empty list is written too, so it does not come back as unset.
    if (modalities) encoder.encode("modalities", toPlist(*modalities));
    return std::move(encoder).finish();
}

StudyHeaderOverrides StudyHeaderOverrides::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    StudyHeaderOverrides overrides;
    overrides.patient = decoder.decodeIfPresent<QString>("patient");
    overrides.age = decoder.decodeIfPresent<QString>("age");
    overrides.sex = decoder.decodeIfPresent<QString>("sex");
    overrides.patientID = decoder.decodeIfPresent<QString>("patientID");
    overrides.date = decoder.decodeIfPresent<QString>("date");
    overrides.type = decoder.decodeIfPresent<QString>("type");
    overrides.comment = decoder.decodeIfPresent<QString>("comment");
    overrides.modalities = decoder.decodeIfPresent<std::vector<QString>>("modalities");
    return overrides;
}

}  // namespace cardenor
