#pragma once

#include <QString>

#include "platform/PropertyList.h"

namespace cardenor {

struct StudyRecord;

// A report file attached to a study; it lies at database folder /
// "Reports" / id / filename.
struct StudyReport {
    QString id;        // UUID, canonical upper-case 36-character text
    QString filename;

    friend bool operator==(const StudyReport&, const StudyReport&) = default;

    // {"id", "filename"}. The id is read in either letter case and kept
    // upper-case; a text that is no UUID fails.
    PlistValue encode() const;
    static StudyReport decode(const PlistValue& value);

    // The report's file in the database folder: "Reports", the id, the
    // file name. Empty when the id is no UUID or the name is no plain file
    // name ("", ".", "..", or one with a slash), so that no record can
    // point outside its own report folder.
    QString fileURL(const QString& databaseFolder) const;

    // Completed by the reports and templates work: the Pages package check.
    // A copy of a ".docx", ".pdf" or ".pages" file (any letter case; else
    // "Choose a Word, PDF, or Pages report.") in a new 0700 report folder,
    // under its own name. A failed copy removes the folder and throws.
    static StudyReport attach(const QString& file, const QString& databaseFolder);

    // Completed by the reports and templates work: filling the template
    // with the study. Until then the new report, named as the template,
    // is a plain copy of it. A failure removes the report folder and throws.
    static StudyReport fill(const QString& templateFile, const StudyRecord& study, const QString& databaseFolder);

    // Whether ".pages" templates can be filled on this computer.
    // Completed by the reports and templates work: until then never.
    static bool canFillPagesTemplates();
};

}  // namespace cardenor
