/*
 * Turns the tracer details of a PET or NM dataset into display rows. rows settles the acquisition
 * day, time and zone once, then has row build one line per radiopharmaceutical item from whichever
 * parts are present. Clock times are shown through clockText as written, while date turns the same
 * texts into points in time for the uptake interval. The two differ in strictness, so a row can
 * show both clocks and still have no uptake.
 */
#include "volume/TracerFooter.h"

#include "core/NumberText.h"
#include "dicom/Dataset.h"
#include "volume/DicomDateTime.h"
#include "volume/SUVCalibration.h"

namespace cardenor {

namespace {

// Stops at the first other character, so "101530.000" gives "101530". The result is a view into
// the caller's text and must not outlive it.
std::string_view leadingDigits(std::string_view text)
{
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
    return text.substr(0, count);
}

QString row(const Dataset& dataset, const Dataset& item, const std::string& acquisitionDay,
            const std::string& acquisitionTime, const std::string& zone)
{
    QStringList parts;
    // Empty parts are dropped here, so the joined row never has two separators in succession.
    auto add = [&parts](const std::string& part) {
        if (!part.empty()) parts.push_back(QString::fromStdString(part));
    };

    std::string name = item.string(tags::radiopharmaceutical);
    if (name.empty()) name = TracerFooter::codeMeaning(tags::radiopharmaceuticalCodeSequence, item);
    add(name);
    add(TracerFooter::codeMeaning(tags::radionuclideCodeSequence, item));
    if (const std::optional<double> dose = radionuclideDoseMBq(dataset, item))
        add("Dose " + fixedText(*dose, 2) + " MBq / " + fixedText(*dose / 37.0, 2) + " mCi");

    const std::string startDateTime = item.string(tags::radiopharmaceuticalStartDateTime);
    // The first 8 characters of the start date-time are its day and the rest its time. The min
    // keeps substr from throwing on a shorter text, which then gives an empty time.
    const std::string injectionTime = startDateTime.empty() ? item.string(tags::radiopharmaceuticalStartTime)
                                                            : startDateTime.substr(std::min<std::size_t>(8, startDateTime.size()));
    const std::string injectedClock = TracerFooter::clockText(injectionTime);
    if (!injectedClock.empty()) add("Injected " + injectedClock);
    const std::string acquiredClock = TracerFooter::clockText(acquisitionTime);
    if (!acquiredClock.empty()) add("Acquired " + acquiredClock);

    // Two clock times alone still give an interval, on a stand-in day.
    const std::string day = !startDateTime.empty() || !acquisitionDay.empty() ? acquisitionDay : "20000101";
    const std::optional<Date> acquired = TracerFooter::date(day, acquisitionTime, zone);
    const std::string injectionDay = startDateTime.empty() ? day : startDateTime.substr(0, 8);
    std::optional<Date> injected = TracerFooter::date(injectionDay, injectionTime, zone);
    if (acquired && injected) {
        // A bare injection time is first put on the acquisition day. If that lands after the
        // acquisition, the injection was before midnight: 23:50 against 00:20 moves back one day
        // and gives 30.0 min. A start date-time has its own day and is not shifted.
        if (startDateTime.empty() && *injected > *acquired) injected = *injected + -86400.0;
        const double uptake = *acquired - *injected;
        if (uptake >= 0) add("Uptake " + fixedText(uptake / 60.0, 1) + " min");
    }
    return parts.join(QString::fromUtf8(TracerFooter::separator));
}

}  // namespace

namespace TracerFooter {

QStringList rows(const Dataset& dataset, std::string_view acquisition)
{
    const std::string modality = dataset.string(tags::modality);
    if (modality != "PT" && modality != "NM") return {};

    // The caller's text comes first, then the dataset's date-time, then its separate date and
    // time.
    std::string dateTime(acquisition);
    if (dateTime.empty()) dateTime = dataset.string(tags::acquisitionDateTime);
    std::string day, time;
    if (!dateTime.empty()) {
        day = dateTime.substr(0, 8);
        // Cutting at the length of day rather than at 8 keeps a short text from throwing; time is
        // then empty.
        time = dateTime.substr(day.size());
    } else {
        day = dataset.string(tags::acquisitionDate);
        time = dataset.string(tags::acquisitionTime);
    }
    const std::string zone = dataset.string(tags::timezoneOffsetFromUTC);

    // Without any item, one empty item still gives the acquisition time.
    static const std::vector<Dataset> emptyItem(1);
    const std::vector<Dataset>* items = dataset.items(tags::radiopharmaceuticalInformationSequence);
    if (!items || items->empty()) items = &emptyItem;

    QStringList result;
    for (const Dataset& item : *items) {
        QString text = row(dataset, item, day, time, zone);
        // Items without parts are skipped, so a row's index need not match its item's.
        if (!text.isEmpty()) result.push_back(std::move(text));
    }
    return result;
}

std::string clockText(std::string_view time)
{
    std::string_view digits = leadingDigits(time);
    if (digits.size() < 2) return {};
    // Digits beyond the seconds are cut off. Two digits alone give just the hour, which date would
    // refuse.
    digits = digits.substr(0, 6);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) text.push_back(':');
        text.append(digits.substr(i, 2));
    }
    return text;
}

std::optional<Date> date(std::string_view day, std::string_view time, std::string_view zone)
{
    if (day.size() != 8 || time.size() < 4) return std::nullopt;
    const std::string_view digits = leadingDigits(time);
    // Only HHMM or HHMMSS is accepted; five digits, for instance, give nothing.
    if (digits.size() != 4 && digits.size() != 6) return std::nullopt;
    std::string text(day);
    text.append(digits);
    // The seconds must be filled in before the fraction or offset is appended: "1015+0100" becomes
    // "101500+0100" after the day.
    if (digits.size() == 4) text.append("00");
    text.append(time.substr(digits.size()));
    return dicomDateTime(text, zone);
}

std::string codeMeaning(Tag sequence, const Dataset& dataset)
{
    const std::vector<Dataset>* items = dataset.items(sequence);
    // The empty text for a missing sequence is what lets row leave the part out.
    if (!items || items->empty()) return {};
    const Dataset& first = items->front();
    std::string meaning = first.string(tags::codeMeaning);
    return meaning.empty() ? first.string(tags::codeValue) : meaning;
}

}  // namespace TracerFooter

}  // namespace cardenor
