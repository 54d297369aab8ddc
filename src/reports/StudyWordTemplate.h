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

// Copies a ".docx" or ".pages" template (any letter case; else "Choose a
// Word or Pages report template.") into the template folder, made private
// when new, as its base name and lower-case extension, or with " (2)",
// " (3)" … before the extension when that name is taken: never over a
// file. Throws ImportError.
// Completed by the reports and templates work: the checks of the Word
// archive and of the Pages package.
void importTemplate(const QString& file, const QString& databaseFolder = {});

}  // namespace StudyWordTemplate

}  // namespace cardenor
