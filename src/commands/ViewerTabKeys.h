#pragma once

#include <QString>
#include <Qt>

#include <vector>

namespace cardenor {

// The fixed keys that switch a viewer window's tabs ("Main Layout", "3D
// MPR", "VRT", "Export"), as the manual and the shortcuts page list them.
struct FixedKey {
    QString what;  // "Next tab"
    QString keys;  // "Ctrl+Tab, Ctrl+PgDown"
};
const std::vector<FixedKey>& viewerTabKeys();

// The tab step a key press asks for: +1 for the next tab (Ctrl+Tab,
// Ctrl+PgDown), -1 for the previous one (Ctrl+Shift+Tab, which Qt may
// deliver as Backtab, and Ctrl+PgUp), 0 for any other key.
int viewerTabStep(int key, Qt::KeyboardModifiers modifiers);

}  // namespace cardenor
