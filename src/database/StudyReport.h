#pragma once

#include <QString>

#include "platform/PropertyList.h"

namespace cardenor {

struct StationConfiguration;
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

    // The name filters of the attach dialog.
    inline static const QString attachableTypes = QStringLiteral("*.docx *.pdf *.pages");

    // A copy of a ".docx", ".pdf" or ".pages" item (any letter case; else
    // "Choose a Word, PDF, or Pages report."; a Pages document must pass
    // the Pages check) in a new 0700 report folder, under its own name; a
    // package folder is copied whole. A failed copy removes the folder and
    // throws. Any thread.
    static StudyReport attach(const QString& file, const QString& databaseFolder);

    // A new report of the study written from a Word or Pages template (a
    // Pages template gives a Word report), its figures under the station's
    // settings as the viewer shows them. A failure removes the report
    // folder and throws. Any thread; blocks on LibreOffice for Pages.
    static StudyReport fill(const QString& templateFile, const StudyRecord& study, const QString& databaseFolder,
                            const StationConfiguration& station);

    // Whether ".pages" templates can be filled on this computer: LibreOffice
    // ("soffice") is on the path.
    static bool canFillPagesTemplates();
};

}  // namespace cardenor
