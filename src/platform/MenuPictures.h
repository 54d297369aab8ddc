#pragma once

#include <QPainterPath>
#include <QPointF>

#include <functional>

// The pieces the command and menu pictures are drawn with, in the pictures'
// 30 × 30 box (see CommandPictures.h).
namespace cardenor::pictures {

using Draw = std::function<void(QPainterPath& strokes, QPainterPath& fills)>;
using Add = std::function<void(const char* name, const Draw& draw)>;

void line(QPainterPath& path, qreal x1, qreal y1, qreal x2, qreal y2);
// Two strokes meeting at `tip`, pointing away from `from`.
void arrowHead(QPainterPath& path, QPointF tip, QPointF from, qreal size = 3.5);

// The menu pictures: the organs and looks of the CT windows and volume
// rendering presets ("menu-lung", "menu-tooth" …), the other "menu-"
// pictures, and the "tool-" pictures of the image display and fusion
// entries ("tool-window", "tool-fusion" …).
void addMenuPictures(const Add& add);

}  // namespace cardenor::pictures
