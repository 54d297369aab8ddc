/*
 * Derives the day, minute and label that tie series to one scan, folds several such keys into one,
 * and converts a key to display text or to keyed values. Extraction runs a separate chain of
 * fallbacks for each field, so the day may come from one attribute and the minute from another.
 * The helpers report "no match" as an empty result, which moves a chain on to its next source.
 * Nothing is kept between calls except one compiled pattern.
 */
#include "volume/AcquisitionInfo.h"

#include <algorithm>
#include <string>

#include <QRegularExpression>
#include <QStringList>

#include "core/NumberText.h"
#include "dicom/Dataset.h"

namespace cardenor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isEightDigits(std::string_view text) { return text.size() == 8 && std::all_of(text.begin(), text.end(), isDigit); }

// The minute of the day of a TM text: HHMM at its start, hours at most 23
// and minutes at most 59.
std::optional<int> minuteOfDay(std::string_view time)
{
    // Only the first four characters count, so "134501.25" gives 13 × 60 + 45 = 825 and its
    // seconds are dropped.
    if (time.size() < 4) return std::nullopt;
    const auto hours = parseInt64(time.substr(0, 2));
    const auto minutes = parseInt64(time.substr(2, 2));
    if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return std::nullopt;
    return int(*hours * 60 + *minutes);
}

// Lower case, words of letters and digits joined by single spaces:
// "NM Blood-Pool_SPECT" → "nm blood pool spect".
QString normalised(const QString& text)
{
    QStringList words;
    QString word;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber()) {
            // A separator ends a word only if one is open, so a run of separators yields a single
            // space and leading ones yield none.
            word.push_back(c);
        } else if (!word.isEmpty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // A text that ends in a letter or digit has no separator after its last word, so that word is
    // added here.
    if (!word.isEmpty()) words.push_back(word);
    return words.join(u' ');
}

QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(u' ');
    for (QString& word : words)
        if (!word.isEmpty()) word[0] = word[0].toUpper();
    return words.join(u' ');
}

// The phase or time point named in a series description or protocol name.
QString labelFromDescription(const QString& text, bool isCT)
{
    const QString normal = normalised(text);
    // Tested before the single words below, so "Delayed Blood Pool" is labelled "Blood Pool" and
    // not "Delayed".
    if (normal.contains(u"blood pool") || normal.contains(u"bloodpool")) return QStringLiteral("Blood Pool");
    // The attenuation-correction CT of a blood-pool SPECT.
    if (isCT && normal.startsWith(u"ac bp ")) return QStringLiteral("Blood Pool");
    // Whole words are compared, so "lateral" does not count as "late"; with several matches the
    // first in the text wins.
    for (const QString& word : normal.split(u' ', Qt::SkipEmptyParts))
        if (word == u"early" || word == u"delayed" || word == u"late") return capitalisedWords(word);
    // Matched against normalised text, where one space is the only separator: "Time-Point_2"
    // becomes "time point 2" and gives "Time Point 2", while "phase2" has no space before its
    // number and does not match.
    static const QRegularExpression timePoint(QStringLiteral("\\b(time ?point|phase) [0-9]+\\b"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = timePoint.match(normal);
    if (match.hasMatch()) return capitalisedWords(match.captured(0));
    return {};
}

}  // namespace

AcquisitionInfo AcquisitionInfo::fromDataset(const Dataset& dataset, std::string_view acquisitionDateTime)
{
    const std::string dateTime =
        acquisitionDateTime.empty() ? dataset.string(tags::acquisitionDateTime) : std::string(acquisitionDateTime);
    // The leading digits hold date and time. "20240115130500.00+0100" has a run of 14, which
    // splits into "20240115" and "130500", minute 785. The fraction and the offset are ignored, so
    // the time stays as written.
    std::size_t run = 0;
    while (run < dateTime.size() && isDigit(dateTime[run])) ++run;
    const std::string datePart = dateTime.substr(0, std::min<std::size_t>(run, 8));
    const std::string timePart = run > 8 ? dateTime.substr(8, run - 8) : std::string();

    AcquisitionInfo info;
    for (const std::string& day : {datePart, dataset.string(tags::acquisitionDate), dataset.string(tags::seriesDate),
                                   dataset.string(tags::studyDate)}) {
        // A candidate that is not exactly eight digits, such as a date-time cut to "202401",
        // passes the choice to the next attribute.
        if (isEightDigits(day)) {
            info.day = QString::fromLatin1(day);
            break;
        }
    }
    // Study Time is left out: a study may span several acquisitions.
    for (const std::string& time : {timePart, dataset.string(tags::acquisitionTime), dataset.string(tags::seriesTime)}) {
        // Each round overwrites the minute, so it ends up absent when no candidate holds a valid
        // time.
        if ((info.minute = minuteOfDay(time))) break;
    }

    info.label = QString::fromStdString(dataset.string(tags::clinicalTrialTimePointDescription));
    if (info.label.isEmpty()) info.label = QString::fromStdString(dataset.string(tags::clinicalTrialTimePointID));
    // The descriptions are searched only when both clinical trial attributes are empty, the series
    // description before the protocol name.
    if (info.label.isEmpty()) {
        const bool isCT = dataset.string(tags::modality) == "CT";
        for (Tag tag : {tags::seriesDescription, tags::protocolName}) {
            info.label = labelFromDescription(QString::fromStdString(dataset.string(tag)), isCT);
            if (!info.label.isEmpty()) break;
        }
    }
    return info;
}

void AcquisitionInfo::mergeEarliest(AcquisitionInfo& accumulator) const
{
    // The label is settled apart from the time, so it can come from a different key than the day
    // and minute.
    if (accumulator.label.isEmpty()) accumulator.label = label;
    bool earlier;
    // Exactly one of the two days is empty here, and this key is the earlier one if the gap is the
    // accumulator's.
    if (day.isEmpty() != accumulator.day.isEmpty()) {
        earlier = accumulator.day.isEmpty();
    } else if (day != accumulator.day) {
        // Days in the form YYYYMMDD sort as text in calendar order.
        earlier = day < accumulator.day;
    } else {
        // The days are equal or both empty, so the minute decides; equal minutes give false and
        // leave the accumulator alone.
        earlier = minute && (!accumulator.minute || *minute < *accumulator.minute);
    }
    // Day and minute move as a pair, even if the minute is absent, so a minute is never joined to
    // another key's day.
    if (earlier) {
        accumulator.day = day;
        accumulator.minute = minute;
    }
}

QString AcquisitionInfo::dateTimeText() const
{
    QStringList parts;
    // The length check keeps the slicing within a full day text, since decode() takes the day
    // without checking its form.
    if (day.size() == 8) parts.push_back(day.left(4) + u'-' + day.mid(4, 2) + u'-' + day.mid(6, 2));
    if (minute)
        parts.push_back(QStringLiteral("%1:%2")
                            .arg(*minute / 60, 2, 10, QLatin1Char('0'))
                            .arg(*minute % 60, 2, 10, QLatin1Char('0')));
    return parts.join(QStringLiteral(" \u00B7 "));
}

PlistValue AcquisitionInfo::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("day", day);
    encoder.encodeIfPresent("minute", minute);
    encoder.encode("label", label);
    return std::move(encoder).finish();
}

AcquisitionInfo AcquisitionInfo::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // The values follow the order in which the fields are declared; swapping the two texts would
    // still compile but would exchange day and label.
    return {decoder.decode<QString>("day"), decoder.decodeIfPresent<int>("minute"), decoder.decode<QString>("label")};
}

}  // namespace cardenor
