#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "database/StudyRecord.h"
#include "launcher/LauncherMenuItem.h"

namespace cardenor {

class LauncherPanels;
class LauncherState;

// The launcher's reports: the report popover's menu, writing a report from
// a template, attaching a report file, adding templates. Each run writes
// its file in the background and records it in the catalogue on the main
// thread; the run outlives the launcher that started it (the catalogue
// still records the report, the message goes nowhere). Main thread.
class LauncherReports : public QObject {
    Q_OBJECT
public:
    // Writes a new report into a new report folder of the database folder
    // it is given and returns it; throws, leaving no folder behind.
    using Producer = std::function<StudyReport(const QString& databaseFolder)>;

    inline static const QString pagesRequired = QStringLiteral(
        "LibreOffice is required to fill a .pages template. You can also import a Word copy of the template.");

    // `templatesHome` holds "Report Templates" (empty: the station's
    // default database folder).
    LauncherReports(LauncherState& state, LauncherPanels& panels, QString templatesHome = {},
                    QObject* parent = nullptr);

    // The report popover: "Write Report From Template" (the template items
    // of the one selected study), "Add / Save Report Template…", "Attach
    // Existing Report to Study…", a separator, "Study Summary…".
    std::vector<LauncherMenuItem> reportMenu();
    // "No saved templates", or one button per template named by its file
    // name, enabled with a study.
    std::vector<LauncherMenuItem> templateItems(const std::optional<StudyRecord>& study, const QStringList& templates);
    // The template items of one study over the templates read now.
    std::vector<LauncherMenuItem> templateMenuItems(const StudyRecord& study);

    void writeReport(const QString& templateFile, const StudyRecord& study);
    // Asks for a report file, then attaches a copy of it. The record is a
    // copy: the panel's loop may re-read the catalogue.
    void attachExistingReport(StudyRecord study);
    // Asks for template files, then adds them to the template folder.
    void importReportTemplates();
    // The run behind writing and attaching: busy until the report is
    // recorded (then "Attached <name>", and opened when `open`) or the
    // failure is the message. A report that cannot be recorded is removed.
    void produceReport(const StudyRecord& study, bool open, Producer producer);

    // The templates read now.
    QStringList currentTemplates() const;

    // Whether ".pages" templates can be filled here (tests answer it).
    std::function<bool()> canFillPages = &StudyReport::canFillPagesTemplates;

private:
    void closePopover();

    LauncherState& state_;
    LauncherPanels& panels_;
    QString templatesHome_;
};

// The folder of the catalogue file: the database folder of every report.
QString reportDatabaseFolder(const QString& catalogueFile);

// What LauncherState::openReport does: "The attached report could not be
// found." for a missing file; else the state's opener, and when that
// fails the file manager and "The report is attached. No compatible
// editor was found.".
void openLauncherReport(LauncherState& state, const StudyReport& report);

}  // namespace cardenor
