#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace cardenor {

// The export panels' folder chooser: a directory dialog over `parent`'s
// window, starting at `start`, accepting with "Export here"; none when the
// reader cancels.
std::optional<QString> chooseExportFolder(QWidget* parent, const std::optional<QString>& start);

}  // namespace cardenor
