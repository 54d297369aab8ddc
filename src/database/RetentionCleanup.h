#pragma once

#include <QString>

#include <optional>
#include <set>

namespace cardenor {

class SettingsSource;
class StudyDatabase;

namespace DatabaseFiles {

// Days a study is kept under the `cleanup` setting: "30 Days", "90 Days",
// "1 Year"; nothing for any other value ("Never").
std::optional<int> retentionDays(const QString& cleanup);

// Removes the studies imported longer ago than the `cleanup` setting of the
// station allows, merge groups whole, then deletes those of their files that
// are managed copies in the database's "DICOM" folder and that no remaining
// study names; linked source files are never touched. Studies in `keep`,
// studies open or loading in any window (OpenStudyRegistry) and everything
// merged with them stay, and so does a record without an import time or
// with a managed copy touched lately by an import (one not yet catalogued
// may be using it). Which studies expire is decided on the catalogue as the
// file holds it when written, not on the list shown. Does nothing while
// `indexing` is set, nor while another process holds the catalogue's lock
// (the next pass runs it). Throws nothing: a failed save shows in `error`
// and removes no file. Main thread.
void removeExpiredStudies(const std::set<QString>& keep, StudyDatabase& database, const QString& cleanup);
// The same with the `cleanup` setting as `settings` holds it at this run.
void removeExpiredStudies(const std::set<QString>& keep, StudyDatabase& database, const SettingsSource& settings);

// "<used> used · <available> available" for the database folder: the
// allocated size of its visible files (hidden folders are not entered) and
// the space left on its volume. Throws nothing. Any thread.
QString storageSummary(const QString& folder);

}  // namespace DatabaseFiles

}  // namespace cardenor
