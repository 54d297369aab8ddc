#pragma once

#include <QString>

namespace cardenor {

// The drag payload of one series of the series browser.
// Completed by the series browser drag work: its JSON form on the
// pasteboard type "local.nerith.viewer.series".
struct BrowserSeries {
    QString session;  // the browserSession of the workspace the drag started in
    QString series;   // a volume id or a reference series id
    bool fusionOnly = false;

    friend bool operator==(const BrowserSeries&, const BrowserSeries&) = default;
};

}  // namespace cardenor
