#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "browser/BrowserSeries.h"
#include "scene/Pane.h"

namespace cardenor {

class Volume;

// The pending question that a series dropped for fusion raises: which of
// the offered anatomy volumes it is fused with. Immutable once built;
// volumes compare by object.
struct FusionDropReview {
    QString id;  // upper-case UUID text
    BrowserSeries item;
    std::int64_t index = 0;  // grid index of the pane or slot it was dropped on
    std::optional<Pane> role;
    std::shared_ptr<Volume> target;    // the anatomy of the receiving workspace
    std::shared_ptr<Volume> emission;  // the dropped emission volume
    std::vector<std::shared_ptr<Volume>> choices;

    friend bool operator==(const FusionDropReview&, const FusionDropReview&) = default;
};

}  // namespace cardenor
