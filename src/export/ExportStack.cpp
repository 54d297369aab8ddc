/*
 * Converts between slice numbers and positions along an axis, and stores the stack as a keyed
 * record. Both conversions choose by whether `nativeLevels` is empty: a regular stack is computed
 * from `first` and `pitch`, an uneven one is looked up. Decoding checks the values these
 * conversions index with or divide by before handing out a stack.
 */
#include "export/ExportStack.h"

#include <cmath>

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

float ExportStack::level(std::int64_t slice) const
{
    // The slice must lie in 1 … count; it is not checked here.
    if (!nativeLevels.empty()) return nativeLevels[std::size_t(slice - 1)];
    return first + pitch * float(slice - 1);
}

std::int64_t ExportStack::nearestSlice(float wanted) const
{
    if (nativeLevels.empty()) {
        // With first -100 and pitch 2.5, a wanted -96.2 gives 3.8 / 2.5 = 1.52, rounded to 2, so
        // slice 3 at -95. Positions beyond either end are clamped to the first or last slice.
        const std::int64_t n = std::int64_t(std::round((wanted - first) / pitch));
        return std::min(std::max<std::int64_t>(n + 1, 1), count);
    }
    if (count < 2) return 1;
    // The first index whose level is not below the wanted one.
    std::int64_t lo = 0, hi = count - 1;
    // Needs ascending levels. When every level is below the wanted one, the search stops at the
    // last index.
    while (lo < hi) {
        const std::int64_t mid = (lo + hi) / 2;
        if (nativeLevels[std::size_t(mid)] < wanted) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return 1;
    const float above = nativeLevels[std::size_t(lo)] - wanted;
    const float below = wanted - nativeLevels[std::size_t(lo - 1)];
    // `lo` is an index, so as a slice number it means the level below. For levels 0, 2, 5 and a
    // wanted 3, the distances are 2 above and 1 below, giving slice 2; a wanted 3.5 ties and gives
    // slice 3.
    return above > below ? lo : lo + 1;
}

PlistValue ExportStack::encode() const
{
    KeyedEncoder e;
    e.encode(QStringLiteral("axis"), toPlist(axis));
    e.encode(QStringLiteral("first"), first);
    e.encode(QStringLiteral("pitch"), pitch);
    e.encode(QStringLiteral("count"), count);
    e.encode(QStringLiteral("nativeLevels"), toPlist(nativeLevels));
    return std::move(e).finish();
}

ExportStack ExportStack::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    ExportStack stack;
    stack.axis = d.decode<Float3>(QStringLiteral("axis"));
    stack.first = d.decode<float>(QStringLiteral("first"));
    stack.pitch = d.decode<float>(QStringLiteral("pitch"));
    stack.count = d.decode<std::int64_t>(QStringLiteral("count"));
    stack.nativeLevels = d.decode<std::vector<float>>(QStringLiteral("nativeLevels"));
    // A stack the plan could not index safely is refused like any malformed
    // record: levels are read by slice number, and spacing divides.
    checkFinite("axis", stack.axis);
    checkFinite("first", stack.first);
    if (!(std::isfinite(stack.pitch) && stack.pitch > 0)) failCheck("pitch", "Not a finite number above 0");
    if (stack.count < 1) failCheck("count", "Below 1");
    for (float level : stack.nativeLevels) checkFinite("nativeLevels", level);
    if (!stack.nativeLevels.empty() && std::int64_t(stack.nativeLevels.size()) != stack.count)
        failCheck("nativeLevels", "Neither empty nor one level per slice");
    return stack;
}

}  // namespace cardenor
