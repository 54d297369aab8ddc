#include "planar/ReferenceSeries.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "dicom/Dataset.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Whether a backslash-separated text holds one of the wanted values whole.
bool hasValue(std::string_view text, std::initializer_list<std::string_view> wanted)
{
    for (;;) {
        const std::size_t separator = text.find('\\');
        const std::string_view value = text.substr(0, separator);
        if (std::find(wanted.begin(), wanted.end(), value) != wanted.end()) return true;
        if (separator == std::string_view::npos) return false;
        text.remove_prefix(separator + 1);
    }
}

std::string upperASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

bool isPlanarNMImage(const Dataset& dataset)
{
    return dataset.string(tags::modality) == "NM" &&
           hasValue(upperASCII(dataset.string(tags::imageType)), {"STATIC", "DYNAMIC", "WHOLE BODY"});
}

bool isReferenceImage(const Dataset& dataset)
{
    const std::string sopClass = dataset.string(tags::sopClassUID);
    static constexpr std::string_view captureClasses[] = {
        "1.2.840.10008.5.1.4.1.1.7",   "1.2.840.10008.5.1.4.1.1.7.1", "1.2.840.10008.5.1.4.1.1.7.2",
        "1.2.840.10008.5.1.4.1.1.7.3", "1.2.840.10008.5.1.4.1.1.7.4",
    };
    if (std::find(std::begin(captureClasses), std::end(captureClasses), sopClass) == std::end(captureClasses))
        return false;
    return dataset.uint16(tags::samplesPerPixel) == 3 ||
           hasValue(dataset.string(tags::imageType), {"REF_SURVIEW", "EXECUTED_SURVIEW"});
}

bool ReferenceSeries::isDynamic() const
{
    if (frames.empty() || !frames.front().planarVolume) return false;
    const auto& view = frames.front().planarVolume->detectorView();
    return view && view->dynamic;
}

int ReferenceSeries::paneCount() const
{
    if (frames.empty() || !frames.front().planarVolume) return 1;
    const auto& view = frames.front().planarVolume->detectorView();
    if (view && view->dynamic) return 1;
    return int(frames.size());
}

std::int64_t ReferenceSeries::leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Saturates rather than overflows on absurdly long numbers.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

void ReferenceSeries::sortForReading(std::vector<ReferenceSeries>& series)
{
    std::vector<std::pair<std::int64_t, ReferenceSeries*>> keyed;
    keyed.reserve(series.size());
    for (ReferenceSeries& s : series) keyed.emplace_back(leadingInteger(s.number), &s);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->id < b.second->id;
    });
    std::vector<ReferenceSeries> sorted;
    sorted.reserve(series.size());
    for (auto& [number, s] : keyed) sorted.push_back(std::move(*s));
    series = std::move(sorted);

    for (ReferenceSeries& s : series)
        std::stable_sort(s.frames.begin(), s.frames.end(), [](const ReferenceCapture& a, const ReferenceCapture& b) {
            if (a.instance != b.instance) return a.instance < b.instance;
            if (a.sop != b.sop) return a.sop < b.sop;
            return a.frame < b.frame;
        });
}

}  // namespace cardenor
