/*
 * Lists the tab-switching keys as text and, separately, maps key presses to a tab step. The two
 * are not linked, so a change to one needs the same change in the other.
 */
#include "commands/ViewerTabKeys.h"

namespace cardenor {

const std::vector<FixedKey>& viewerTabKeys()
{
    static const std::vector<FixedKey> keys{
        {QStringLiteral("Next tab"), QStringLiteral("Ctrl+Tab, Ctrl+PgDown")},
        {QStringLiteral("Previous tab"), QStringLiteral("Ctrl+Shift+Tab, Ctrl+PgUp")},
    };
    return keys;
}

int viewerTabStep(int key, Qt::KeyboardModifiers modifiers)
{
    // Drops other modifier bits, such as the keypad's, which would make the exact comparisons
    // below fail.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier) {
        if (key == Qt::Key_Tab || key == Qt::Key_PageDown) return 1;
        if (key == Qt::Key_PageUp || key == Qt::Key_Backtab) return -1;
    }
    if (held == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) return -1;
    return 0;
}

}  // namespace cardenor
