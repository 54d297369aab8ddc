/*
 * Decides from a dataset's header values whether it is a planar NM image or a reference image, and
 * gives a series its pane count and reading order. Both dataset tests rest on one whole-value
 * search of the Image Type. The series questions look only at the first capture's planar volume,
 * which speaks for all the frames.
 */
#include "planar/ReferenceSeries.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "dicom/Dataset.h"
#include "volume/Volume.h"

namespace cardenor {

bool imageTypeHolds(const Dataset& dataset, std::string_view value, bool upperCased)
{
    std::string text = dataset.string(tags::imageType);
    if (upperCased)
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    std::string_view rest = text;
    for (;;) {
        const std::size_t separator = rest.find('\\');
        // With no separator left, substr(0, npos) is the whole remainder, so the last value is
        // still compared before the loop gives up.
        if (rest.substr(0, separator) == value) return true;
        if (separator == std::string_view::npos) return false;
        rest.remove_prefix(separator + 1);
    }
}

bool isPlanarNMImage(const Dataset& dataset)
{
    return dataset.string(tags::modality) == "NM" &&
           (imageTypeHolds(dataset, "STATIC", true) || imageTypeHolds(dataset, "DYNAMIC", true) ||
            imageTypeHolds(dataset, "WHOLE BODY", true));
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
    // Three samples are enough alone; otherwise a surview value is needed, matched in the case it
    // is written in.
    return dataset.uint16(tags::samplesPerPixel) == 3 || imageTypeHolds(dataset, "REF_SURVIEW", false) ||
           imageTypeHolds(dataset, "EXECUTED_SURVIEW", false);
}

bool ReferenceSeries::isDynamic() const
{
    if (frames.empty() || !frames.front().planarVolume) return false;
    const auto& view = frames.front().planarVolume->detectorView();
    return view && view->dynamic;
}

int ReferenceSeries::paneCount() const
{
    // A series without frames or planar volume still takes one pane; a static one with two views
    // takes two.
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
        // Tested before multiplying, so the product cannot overflow. Once at limit the value stays
        // there, and -limit still fits the type. The text " -12a" gives -12.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

void ReferenceSeries::sortForReading(std::vector<ReferenceSeries>& series)
{
    // The pointers lead into the unsorted vector, which must stay unchanged until the sort is
    // done.
    std::vector<std::pair<std::int64_t, ReferenceSeries*>> keyed;
    keyed.reserve(series.size());
    for (ReferenceSeries& s : series) keyed.emplace_back(leadingInteger(s.number), &s);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->id < b.second->id;
    });
    std::vector<ReferenceSeries> sorted;
    sorted.reserve(series.size());
    // Moving waits for the sort to end, because its comparison reads each id through the pointer.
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
