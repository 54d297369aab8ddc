#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace cardenor {

class StudyDatabase;

namespace DatabaseFiles {

// Points the catalogue at the database folder `folder`. When that folder has
// a "Studies.json", its studies and albums are shown at once and nothing is
// written. Otherwise the current albums, catalogue, "Reports" and
// "Annotations" are staged in a hidden ".catalog-<UUID>" folder inside it
// and moved in one by one, the catalogue last; a failed move takes back
// what was moved. Managed copies stay where they are; the records keep
// their paths. Choosing the current folder does nothing. Throws
// Failure; then the database is unchanged. Main thread.
void changeDatabaseFolder(const QString& folder, StudyDatabase& database);
// The same as a task: the checks and a switch to a folder with a catalogue
// at once; the copy of "Reports" and "Annotations" on a worker, its share
// done (0 … 1) given to `progress`; the catalogue and albums written and
// moved in on the main thread, as they are then. `done` is called on the
// main thread with the Failure, or null; never when the database is
// destroyed first, which also stops the copy at its next file and removes
// what it had copied. Refused while writes of the study list wait.
void changeDatabaseFolderLater(const QString& folder, StudyDatabase& database, std::function<void(double share)> progress,
                               std::function<void(std::exception_ptr failure)> done);

// Reads every catalogued study again from its files, one at a time on a
// utility thread, and replaces its record by the fresh one, keeping what
// the reader entered (status, comment, reports, type override, merge link,
// key-image series, import time, header corrections). A study that cannot
// be read whole keeps its record; the message in `error` names every
// study the pass kept so far, by its patient and date. The
// replacement is applied to the catalogue as the file holds it when written:
// a record whose files changed meanwhile (a series another window added,
// say) keeps that change, and no other record is touched. Holds
// `indexing` throughout; does nothing while it is set. Main thread;
// `finished` runs on it at the end.
void reindex(StudyDatabase& database, std::function<void()> finished = {});

}  // namespace DatabaseFiles

}  // namespace cardenor
