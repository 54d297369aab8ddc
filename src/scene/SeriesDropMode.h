#pragma once

namespace cardenor {

// What a series dragged over a pane would become there: refused, shown
// alone, fused with the pane's anatomy, or fused after the reader chose the
// anatomy in a review.
enum class SeriesDropMode {
    unavailable,
    assign,
    fusion,
    reviewFusion,
};

}  // namespace cardenor
