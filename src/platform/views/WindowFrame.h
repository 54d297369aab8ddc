#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class QWidget;

namespace cardenor {

// How a window that has not been shown yet opens: at its saved frame
// (`saved`, from QWidget::saveGeometry) when one restores, else at
// `firstSize`, centred on its screen when `centre` (otherwise the window
// manager places it); either way kept within the screen's available
// geometry by `fittedWindowGeometry`, so that a frame saved on a larger
// monitor, or a first size larger than a laptop's screen, still shows
// whole.
void placeWindow(QWidget& window, QSize firstSize, const std::optional<QByteArray>& saved = std::nullopt,
                 bool centre = true);

// Ctrl+W (the desktop's Close key) closes the window, and so does an
// Escape that nothing inside it took: a shortcut recorder, an open popup
// or a cell editor keeps its Escape. Lasts as long as the window.
void letKeyboardCloseWindow(QWidget& window);

}  // namespace cardenor
