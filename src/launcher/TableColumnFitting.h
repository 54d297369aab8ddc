#pragma once

#include <optional>
#include <vector>

namespace cardenor {

// Shrinks the columns of a table so that they fit its visible width: the
// overflow is taken from all columns but the one the user resized last, in
// proportion to each column's room above its minimum (each share recomputed
// from what is left and rounded up), and from the resized column only when
// the others are at their minimums. Never widens a column. `extra` is the
// room the table takes beside its columns.
std::vector<double> fitColumnWidths(const std::vector<double>& widths, const std::vector<double>& minimums,
                                    std::optional<std::size_t> resized, double clip, double extra = 0);

// The smallest table width (rounded up) at which every column keeps its
// minimum: the frame beside the clip view, the minimums, `extra` and 2.
double minimumTableWidth(const std::vector<double>& minimums, double outer, double clip, double extra = 0);

}  // namespace cardenor
