#pragma once

#include <QString>

namespace cardenor {

// The per-user generic data folder (~/.local/share) and the workstation's
// own folder in it (~/.local/share/Cardenor).
QString genericDataFolder();
QString applicationDataFolder();

// The folder the private temporary folders of the processes go in: the
// runtime folder, or the workstation's cache folder.
QString privateFolderParent();

// A folder private to this user and process (mode 0700), created on first
// use under the runtime or cache folder, never under the shared /tmp, and
// removed when the process ends (named "cardenor-<process id>-XXXXXX"). Work folders of imports and exports go
// inside it. Empty text when it could not be created; `why`, when given,
// then holds the system's reason.
QString privateTemporaryFolder(QString* why = nullptr);

// Creates the folder and any missing parents with mode 0700 whatever the
// umask (existing folders keep theirs): the database and annotation folders hold patient
// data. True when the folder exists afterwards; otherwise `why`, when
// given, holds the system's reason (reasonInFolder).
bool makePrivateFolders(const QString& path, QString* why = nullptr);

// Removes the private temporary folders of processes that no longer run
// (a kill leaves them) from `parent` (empty: privateFolderParent()), and
// first, from each folder such a process noted there, the staging folders
// that ended processes left; then sweeps the same way every place that an
// ended process of this computer recorded in stagingPlacesFolder()
// (noteStagingPlace), which a logout does not empty. Returns, and logs, how
// many work folders could not be removed.
int removeLeftoverWorkFolders(const QString& parent = {});

// Where each process records the folders it makes staging folders in, in
// the profile's data folder: one file "<pid>-<computer>" a process, of
// NUL-separated paths. Empty text when there is no data folder.
QString stagingPlacesFolder();

// Records that this process makes staging folders in `folder` (an export's
// destination, say), so that the start after a kill finds what it left
// there, also after a logout or a restart. Each folder is noted once.
void noteStagingPlace(const QString& folder);

// A new, empty 0700 folder named by a new UUID inside privateTemporaryFolder();
// empty text when it cannot be created, and `why`, when given, then holds
// the system's reason. The caller removes it.
QString makePrivateWorkFolder(QString* why = nullptr);

}  // namespace cardenor
