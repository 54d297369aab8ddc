#pragma once

#include <QString>
#include <QStringList>

namespace cardenor {

// The report templates offered by the launcher.
//
// Completed by the reports and templates work: until then the ".docx" and
// ".pages" files of "Report Templates" in the database folder.
namespace StudyWordTemplate {

// The template files, hidden ones left out, in the localised order of
// their names. `databaseFolder` empty: the station's default folder.
QStringList templates(const QString& databaseFolder = {});

}  // namespace StudyWordTemplate

}  // namespace cardenor
