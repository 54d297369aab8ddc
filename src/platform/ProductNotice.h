#pragma once

#include <QString>

// The product texts that the About window and the user guide show.
namespace cardenor::ProductNotice {

// The product's display name with the trademark sign.
inline const QString name = QStringLiteral("Cardenor\u2122");

// The rights line of the product: the first line of the resource
// "RightsNotice.txt", read once; the empty text when it is missing or
// unreadable.
const QString& rightsNotice();
// The same read of a given file (tests).
QString readRightsNotice(const QString& path);

}  // namespace cardenor::ProductNotice
