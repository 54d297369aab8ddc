#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace cardenor {

// Our own line drawings of the toolbar tiles and menu symbols, by asset
// name ("launcher-" + the lower-cased title; "trash"), drawn in one ink
// inside the box like a template image. False for an unknown name.
bool paintLauncherPicture(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink);

}  // namespace cardenor
