/*
 * Plain arithmetic on column widths that touches no widget. One shrinking step runs first over the
 * columns the user did not just resize and then over the resized one, both drawing on the same
 * remaining overflow. The two lists are indexed alike, so the minimums need an entry for each
 * column.
 */
#include "launcher/TableColumnFitting.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cardenor {

std::vector<double> fitColumnWidths(const std::vector<double>& widths, const std::vector<double>& minimums,
                                    std::optional<std::size_t> resized, double clip, double extra)
{
    std::vector<double> result = widths;
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    double overflow = std::ceil(total + extra - clip);
    if (overflow <= 0) return result;

    const auto shrink = [&](const std::vector<std::size_t>& group) {
        double room = 0;
        for (std::size_t i : group) room += std::max(result[i] - minimums[i], 0.0);
        for (std::size_t i : group) {
            if (overflow <= 0 || room <= 0) break;
            const double r = std::max(result[i] - minimums[i], 0.0);
            // With widths 100, 100, 50, minimums 50, 80, 50 and clip 220, the overflow is 30 and
            // the room 70. The first cut is ceil(30 * 50 / 70) = 22, the second min(20, 8) = 8,
            // which gives 78, 92, 50.
            const double cut = std::min(r, std::ceil(overflow * r / room));
            const double before = result[i];
            result[i] = std::max(before - cut, minimums[i]);
            overflow += result[i] - before;
            room -= r;
        }
    };
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (!resized || i != *resized) others.push_back(i);
    shrink(others);
    if (resized && *resized < widths.size()) shrink({*resized});
    return result;
}

double minimumTableWidth(const std::vector<double>& minimums, double outer, double clip, double extra)
{
    const double sum = std::accumulate(minimums.begin(), minimums.end(), 0.0);
    return std::ceil(std::max(outer - clip, 0.0) + sum + extra + 2);
}

}  // namespace cardenor
