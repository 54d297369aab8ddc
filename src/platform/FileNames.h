#pragma once

#include <QString>

// The names the workstation gives the files it proposes or makes from a
// title (a pane's, a series'): names every file system it writes to takes.
namespace cardenor {

// A character no file name the workstation makes holds: the path
// separators "/" and "\", ":" (a separator elsewhere), and the control and
// format characters (NUL among them).
bool refusedInFileName(char32_t c);

// `name` as a file name: each refused character becomes "-", a name longer
// than 200 bytes (the system's 255 leave room for a temporary beside it)
// is cut at a character's end before its extension (kept when short), and a name that names no file (empty,
// "." or "..") becomes "Untitled". A plain name comes back unchanged.
QString plainFileName(const QString& name);

}  // namespace cardenor
