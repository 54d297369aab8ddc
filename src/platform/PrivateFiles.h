#pragma once

#include <QString>

#include <string>


namespace cardenor {

// Files that hold patient data or settings are readable by their owner only
// (0600) and the folders the workstation creates are 0700, whatever the
// umask. Temporary files and staging folders written beside their target
// carry the writing process's id and this computer's mark in their name,
// so that a later start can tell the leftovers of a killed process from the
// work of a running one, and leaves alone those of other computers that
// share the folder.

// This computer in the names of temporaries: eight lower-case hexadecimal
// digits of a digest of its machine id and host name.
const std::string& thisComputerMark();

// The mkstemp template of a temporary file beside `target`:
// "<folder>/.<name>.tmp<pid>-<computer>.XXXXXX".
std::string temporaryFileTemplate(const std::string& target);

// Makes a new staging folder "<parent>/.<stem>.tmp<pid>-<computer>.XXXXXX"
// (mode 0700; `parent` is not made) and returns its path, or an empty
// string with errno set. First removes from `parent` what ended processes
// of this computer left there under such names, and nothing else: the
// folder may be one where the reader keeps other files. The parent is noted
// (noteStagingPlace), so that a later start sweeps it too.
QString makeStagingFolder(const QString& parent, const QString& stem);

// Creates the temporary file of `temporaryFileTemplate`, mode 0600 and
// close-on-exec, replacing the template's X's with the name made; the file
// descriptor, or -1 with errno set.
int createTemporaryFile(std::string& pathTemplate);

// Whether a process with this id runs on this machine (one of another user
// counts as running; one that has ended but is not yet reaped, a zombie,
// does not).
bool processIsRunning(long long pid);

// The leftovers one sweep found.
struct LeftoverSweep {
    int removed = 0;
    int kept = 0;  // left over, and could not be removed

    LeftoverSweep& operator+=(const LeftoverSweep& other)
    {
        removed += other.removed;
        kept += other.kept;
        return *this;
    }
};

// Whether a file name is a temporary of a process that no longer runs: one
// of this workstation's names whose computer is this one and whose process
// id names no running process, or a name QSaveFile gives where it cannot
// make an unnamed file ("<name>.<mark|boxes|ref|plist|json>.XXXXXX") at
// least `unownedAgeHours` old, its owner not being known.
// Another computer's temporaries are never leftovers here.
bool isLeftoverTemporary(const std::string& name, long long ageSeconds);

// Removes the leftover temporaries in `folder` and, `depth` levels down, in
// its subfolders (links are not followed), and the staging folders of
// ended processes of this computer with everything in them. What cannot be
// removed is counted, and logged with its count in
// "cardenor.platform.leftovers".
LeftoverSweep removeLeftoverTemporaries(const QString& folder, int depth);

// Removes from `parent` only the staging folders and temporary files that
// ended processes of this computer left there (the first step of
// makeStagingFolder): for a folder where the reader keeps other files.
LeftoverSweep removeLeftoverStagingFolders(const QString& parent);

// Hours after which a temporary whose owner cannot be known counts as left
// over: no write takes that long.
inline constexpr int unownedAgeHours = 12;

}  // namespace cardenor
