/*
 * Places a window in a screen's free area by sizing and moving the outer rectangle, content plus
 * frame, and taking the frame off again at the end.
 */
#include "platform/WindowFit.h"

#include <algorithm>

namespace cardenor {

namespace {

// `start` moved so that `length` from it lies within [low, low + room);
// the low end when it cannot.
int keptInside(int start, int length, int low, int room)
{
    // With low 0 and room 1000, start 900 and length 300 give 700; length 1200 gives min(900,
    // -200), which the max lifts to 0.
    return std::max(low, std::min(start, low + room - length));
}

}  // namespace

QRect fittedWindowGeometry(QSize size, std::optional<QPoint> position, const QMargins& frame, QSize minimum,
                           const QRect& available)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize room(available.width() - frameWidth, available.height() - frameHeight);
    // The order decides: the minimum is applied after the bound and so wins on a small screen, and
    // the last step keeps both sides at least 1 when the frame leaves no room.
    const QSize content = size.boundedTo(room).expandedTo(minimum).expandedTo(QSize(1, 1));
    QRect outer(QPoint(), content.grownBy(frame));
    if (position)
        outer.moveTopLeft(*position);
    else
        outer.moveCenter(available.center());
    outer.moveTopLeft({keptInside(outer.left(), outer.width(), available.left(), available.width()),
                       keptInside(outer.top(), outer.height(), available.top(), available.height())});
    return outer.marginsRemoved(frame);
}

}  // namespace cardenor
