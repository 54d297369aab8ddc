#pragma once

#include <vector>

#include <QString>

#include "platform/KeyedCoding.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

// A named HU colour/opacity curve of the "Filter Curve" menu: ten built in,
// more saved by the user in the station settings (with a new UUID as id).
struct VRTFilterCurve {
    QString id;
    QString name;
    HUColorCurve curve;

    friend bool operator==(const VRTFilterCurve&, const VRTFilterCurve&) = default;

    // The ten built-in curves in menu order. Their ids are stored in
    // settings and saved workspaces and must never change.
    static const std::vector<VRTFilterCurve>& builtIn();

    // {"id", "name", "curve"}, all required.
    PlistValue encode() const;
    static VRTFilterCurve decode(const PlistValue& value);
};

}  // namespace cardenor
