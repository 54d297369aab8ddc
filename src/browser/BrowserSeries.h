#pragma once

#include <QString>

namespace cardenor {

// The drag payload of one series of the series browser.
// Completed by the series browser drag work: its JSON form on the
// pasteboard type "local.nerith.viewer.series".
struct BrowserSeries {
    // Whether `series` names a volume or a reference series.
    enum class Kind { volume, reference };

    QString session;  // the browserSession of the workspace the drag started in
    Kind kind = Kind::volume;
    QString series;   // a volume id or a reference series id
    bool fusionOnly = false;

    friend bool operator==(const BrowserSeries&, const BrowserSeries&) = default;
};

}  // namespace cardenor
