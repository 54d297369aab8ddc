#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace cardenor {

// The title bar a window manager adds above a window whose frame is not
// known yet (before it is first shown), points.
inline constexpr int assumedTitleBarHeight = 32;

// Where a window's content goes on a screen whose free area (without the
// desktop's panels) is `available`: `size` shrunk until the content and its
// frame (`frame`, the decoration around the content) fit that area, but
// never below `minimum`; its frame's top left at `position` (a restored
// frame) moved just far enough into the area, or with no position centred
// in it. A frame larger than the area (a minimum it cannot hold) starts at
// its top left. The content's rectangle, in screen coordinates.
QRect fittedWindowGeometry(QSize size, std::optional<QPoint> position, const QMargins& frame, QSize minimum,
                           const QRect& available);

}  // namespace cardenor
