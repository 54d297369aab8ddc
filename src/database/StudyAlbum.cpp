/*
 * Decides whether a study belongs to an album and converts albums to and from their stored
 * dictionary. Membership is worked out anew on each call from the exclusions, the rules and the
 * additions, in that order. The two id sets stay optional through a round trip, so an absent set
 * and an empty one remain distinct.
 */
#include "database/StudyAlbum.h"

#include "core/Uuid.h"
#include "database/StudyRecord.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

namespace {

PlistValue encodeIDs(const std::set<QString>& ids)
{
    PlistArray array;
    array.reserve(ids.size());
    for (const QString& id : ids) array.emplace_back(id);
    return PlistValue(std::move(array));
}

std::optional<std::set<QString>> decodeIDs(const KeyedDecoder& decoder, const QString& key)
{
    const auto list = decoder.decodeIfPresent<PlistArray>(key);
    if (!list) return std::nullopt;
    std::set<QString> ids;
    for (const PlistValue& element : *list) {
        // One element of another type rejects the whole list, while repeated ids collapse in the
        // set.
        if (!element.isString()) throw CodingError("Key \"" + key.toStdString() + "\": Expected a string");
        ids.insert(element.stringValue());
    }
    return ids;
}

}  // namespace

StudyAlbum StudyAlbum::makeNew()
{
    StudyAlbum album;
    album.id = QString::fromLatin1(makeUuidText());
    // Left absent, this would count as true and let the rules add studies.
    album.automaticallyIncludesMatches = false;
    return album;
}

bool StudyAlbum::contains(const StudyRecord& record) const
{
    if (excludedStudyIDs && excludedStudyIDs->count(record.id)) return false;
    if (includesMatches() && rules.matches(record)) return true;
    if (!includedStudyIDs) return false;
    if (includedStudyIDs->count(record.id)) return true;
    if (record.sourceRecords) {
        // A part that was itself removed by hand does not carry the merged study in: with A both
        // included and excluded, A is passed over and the next part is tried.
        for (const StudyRecord& source : *record.sourceRecords)
            if (includedStudyIDs->count(source.id) && !(excludedStudyIDs && excludedStudyIDs->count(source.id)))
                return true;
    }
    return false;
}

PlistValue StudyAlbum::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("id", canonicalUuid(id));
    encoder.encode("name", name);
    encoder.encode("rules", rules.encode());
    if (includedStudyIDs) encoder.encode("includedStudyIDs", encodeIDs(*includedStudyIDs));
    if (excludedStudyIDs) encoder.encode("excludedStudyIDs", encodeIDs(*excludedStudyIDs));
    encoder.encodeIfPresent("automaticallyIncludesMatches", automaticallyIncludesMatches);
    return std::move(encoder).finish();
}

StudyAlbum StudyAlbum::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    StudyAlbum album;
    album.id = decodeUuid(decoder, "id");
    album.name = decoder.decode<QString>("name");
    album.rules = decoder.decode<StudyFilters>("rules");
    album.includedStudyIDs = decodeIDs(decoder, "includedStudyIDs");
    album.excludedStudyIDs = decodeIDs(decoder, "excludedStudyIDs");
    album.automaticallyIncludesMatches = decoder.decodeIfPresent<bool>("automaticallyIncludesMatches");
    return album;
}

}  // namespace cardenor
