#pragma once

#include <QString>

namespace cardenor {

// The per-user generic data folder (~/.local/share) and the workstation's
// own folder in it (~/.local/share/Cardenor).
QString genericDataFolder();
QString applicationDataFolder();

// A folder private to this user and process (mode 0700), created on first
// use under the runtime or cache folder, never under the shared /tmp, and
// removed when the process ends. Work folders of imports and exports go
// inside it.
QString privateTemporaryFolder();

// A new, empty 0700 folder named by a new UUID inside privateTemporaryFolder();
// empty text when it cannot be created. The caller removes it.
QString makePrivateWorkFolder();

}  // namespace cardenor
