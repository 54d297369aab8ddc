/*
 * Fills a record of patient and study text for one frame of a dataset and lists the lines for a
 * pane's patient corner. Texts pass through one routine that picks the character encoding, while
 * the day and the slice thickness are looked up in the functional groups before the plain
 * attributes. The constructor finds the per-frame item once and hands it to both lookups, where a
 * null item just means that the next source is tried.
 */
#include "volume/ClinicalMetadata.h"

#include <algorithm>
#include <string>

#include <QByteArrayView>

#include "dicom/Dataset.h"

namespace cardenor {

namespace {

bool isEightDigits(const std::string& text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// This frame's item of the Per-frame Functional Groups, if it has one.
const Dataset* perFrameItem(const Dataset& dataset, int frame)
{
    const std::vector<Dataset>* items = dataset.items(tags::perFrameFunctionalGroupsSequence);
    // Frames count from 0; an index outside the sequence gives null, which the lookups accept.
    if (!items || frame < 0 || std::size_t(frame) >= items->size()) return nullptr;
    return &(*items)[std::size_t(frame)];
}

// Null passes straight through, so calls can be nested without checks between them: a missing
// item, a missing sequence and an empty sequence all end as null.
const Dataset* firstItem(const Dataset* dataset, Tag sequence)
{
    if (!dataset) return nullptr;
    const std::vector<Dataset>* items = dataset->items(sequence);
    return items && !items->empty() ? &items->front() : nullptr;
}

// The first of Frame Acquisition DateTime, Acquisition Date and Acquisition
// DateTime that gives an eight-digit day, as YYYY-MM-DD. Study Date is left
// out on purpose: it is not the day this frame was acquired.
QString frameDay(const Dataset& dataset, const Dataset* frameItem)
{
    // The candidates stand in order of preference. One that is absent or shorter than eight
    // characters fails the digit test below and is skipped.
    std::string candidates[3];
    if (const Dataset* content = firstItem(frameItem, tags::frameContentSequence))
        candidates[0] = content->string(tags::frameAcquisitionDateTime).substr(0, 8);
    candidates[1] = dataset.string(tags::acquisitionDate);
    candidates[2] = dataset.string(tags::acquisitionDateTime).substr(0, 8);
    for (const std::string& day : candidates) {
        if (!isEightDigits(day)) continue;
        return QString::fromLatin1(day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2));
    }
    return {};
}

// Goes from the most specific source to the least: the frame's own pixel measures, those shared by
// all frames, then the plain attribute. A value is returned as found, even zero, so a reader that
// needs a positive thickness has to test for it.
std::optional<float> frameThickness(const Dataset& dataset, const Dataset* frameItem)
{
    if (const Dataset* measures = firstItem(frameItem, tags::pixelMeasuresSequence))
        if (auto value = measures->floatValue(tags::sliceThickness)) return value;
    const Dataset* shared = firstItem(&dataset, tags::sharedFunctionalGroupsSequence);
    if (const Dataset* measures = firstItem(shared, tags::pixelMeasuresSequence))
        if (auto value = measures->floatValue(tags::sliceThickness)) return value;
    return dataset.floatValue(tags::sliceThickness);
}

}  // namespace

QString decodedText(Tag tag, const Dataset& dataset)
{
    const std::optional<ByteSpan> bytes = dataset.value(tag);
    if (!bytes) return {};
    const auto& overrides = dataset.utf8Overrides();
    // The binary search relies on the override list being sorted by tag; in an unsorted list a
    // marked tag could be missed.
    const bool utf8 = std::binary_search(overrides.begin(), overrides.end(), tag) ||
                      dataset.string(tags::specificCharacterSet) == "ISO_IR 192";
    if (!utf8 || !QByteArrayView(bytes->data(), qsizetype(bytes->size())).isValidUtf8())
        return QString::fromStdString(dataset.string(tag));
    // The dataset's own UTF-8 reading, so that both encodings trim alike.
    Dataset single;
    // The input is const, so a temporary dataset with just this value carries the UTF-8 mark, and
    // `string` then decodes and trims it.
    single.setValue(tag, *bytes);
    single.insertUtf8Override(tag);
    return QString::fromStdString(single.string(tag));
}

ClinicalMetadata::ClinicalMetadata(const Dataset& dataset, int frame)
{
    institution = decodedText(tags::institutionName, dataset);
    series = decodedText(tags::seriesDescription, dataset);
    patientPN = decodedText(tags::patientName, dataset);
    // Works on a copy because `replace` changes its string in place, and `patientPN` has to keep
    // its "^" separators for derived objects.
    patient = QString(patientPN).replace(u'^', u' ');
    id = decodedText(tags::patientID, dataset);
    age = decodedText(tags::patientAge, dataset);
    sex = decodedText(tags::patientSex, dataset);
    birthDate = decodedText(tags::patientBirthDate, dataset);
    studyDate = decodedText(tags::studyDate, dataset);
    studyTime = decodedText(tags::studyTime, dataset);
    studyID = decodedText(tags::studyID, dataset);
    accession = decodedText(tags::accessionNumber, dataset);
    referringPN = decodedText(tags::referringPhysicianName, dataset);
    bodyPart = decodedText(tags::bodyPartExamined, dataset);
    laterality = decodedText(tags::laterality, dataset);

    const Dataset* frameItem = perFrameItem(dataset, frame);
    date = frameDay(dataset, frameItem);
    thickness = frameThickness(dataset, frameItem);
}

// Updates the display day and the stored study day together: "2024-01-15" also sets "20240115".
// The form is not checked, and an empty text clears both.
void ClinicalMetadata::setDate(const QString& day)
{
    date = day;
    studyDate = QString(day).remove(u'-');
}

QStringList ClinicalMetadata::overlayLines() const
{
    QStringList lines;
    if (!date.isEmpty()) lines.push_back(date);
    if (!patient.isEmpty()) lines.push_back(patient);
    if (!id.isEmpty()) lines.push_back(QStringLiteral("ID ") + id);
    // Age and sex share one line, "054Y · F"; joining a list leaves out the separator when only
    // one is present.
    QStringList ageSex;
    if (!age.isEmpty()) ageSex.push_back(age);
    if (!sex.isEmpty()) ageSex.push_back(sex);
    if (!ageSex.isEmpty()) lines.push_back(ageSex.join(QStringLiteral(" \u00B7 ")));
    return lines;
}

}  // namespace cardenor
