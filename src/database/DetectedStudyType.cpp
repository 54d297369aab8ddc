/*
 * Derives a study type from descriptive text by keyword and reconciles two such results. The
 * dataset overload gathers descriptions and radiopharmaceutical names into one lower-case string
 * and passes it to the text overload, which answers with the first matching table row. Merging
 * ranks by the order of allCases instead of the table's.
 */
#include "database/DetectedStudyType.h"

#include <QRegularExpression>
#include <QStringList>

#include "dicom/Dataset.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

namespace {

struct Keywords {
    DetectedStudyType type;
    // Refers to an array that lives as long as the table initialised with it; a copy of the list
    // does not extend that life.
    std::initializer_list<const char16_t*> words;
};

// Lower case, tried in this order; "cta" alone must be a whole word.
const Keywords keywordTable[] = {
    {DetectedStudyType::psma, {u"psma", u"piflufolastat", u"gozetotide"}},
    {DetectedStudyType::fdg, {u"fdg", u"fluorodeoxyglucose", u"fludeoxyglucose"}},
    {DetectedStudyType::parathyroid, {u"parathyroid"}},
    {DetectedStudyType::cardiac, {u"cardiac", u"myocard", u"perfusion heart", u"sestamibi stress"}},
    {DetectedStudyType::cta, {u"cta", u"ct angio", u"angiography ct"}},
    {DetectedStudyType::bone, {u"bone", u"skeletal", u"medronate", u"oxidronate", u"mdp", u"hdp"}},
};

// Compares whole words: "cta-neck" splits into "cta" and "neck" and matches, "cta2" stays one word
// and does not.
bool containsWord(const QString& text, QStringView word)
{
    // Words are runs of letters, marks and digits.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = text.split(separators, Qt::SkipEmptyParts);
    return words.contains(word);
}

}  // namespace

// Expects lower-case text, since the matching is case-sensitive. Row order decides ties: "fdg
// bone" gives fdg.
std::optional<QString> detectStudyType(const QString& searchText)
{
    for (const Keywords& entry : keywordTable) {
        for (const char16_t* keyword : entry.words) {
            const QStringView word(keyword);
            const bool hit = word == u"cta" ? containsWord(searchText, word) : searchText.contains(word);
            if (hit) return rawValue(entry.type);
        }
    }
    return std::nullopt;
}

std::optional<QString> detectStudyType(const Dataset& dataset)
{
    QStringList texts;
    for (Tag tag : {tags::studyDescription, tags::seriesDescription, tags::protocolName})
        texts.push_back(decodedText(tag, dataset));
    if (const auto* items = dataset.items(tags::radiopharmaceuticalInformationSequence)) {
        for (const Dataset& item : *items) {
            texts.push_back(decodedText(tags::radiopharmaceutical, item));
            if (const auto* codes = item.items(tags::radiopharmaceuticalCodeSequence))
                for (const Dataset& code : *codes) texts.push_back(decodedText(tags::codeMeaning, code));
        }
    }
    // The space keeps neighbouring texts from fusing, so a "cta" ending one of them remains a
    // whole word.
    return detectStudyType(texts.join(u' ').toLower());
}

std::optional<QString> mergeStudyTypes(const std::optional<QString>& current, const std::optional<QString>& detected)
{
    for (DetectedStudyType type : allCases<DetectedStudyType>()) {
        const QString raw = rawValue(type);
        // An empty optional equals no raw value, so a single known type wins, and the argument
        // order does not matter.
        if (current == raw || detected == raw) return raw;
    }
    return std::nullopt;
}

}  // namespace cardenor
