#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace cardenor {

struct StationConfiguration;

// The user manual: chapters of topics read from the resource
// "WorkstationManual.json". Chapters and topics are known by their titles.
struct ManualParagraph {
    QString heading;
    QString body;
};

struct ManualTopic {
    QString title;
    QString intro;
    std::vector<ManualParagraph> steps;
    std::vector<ManualParagraph> notes;
    QStringList actions;              // names of the action catalogue
    std::optional<QString> reference;  // "keyboard" or "mouse" ask for generated tables
};

struct ManualChapter {
    QString title;
    QString icon;  // the name of one of our chapter pictures
    std::vector<ManualTopic> topics;

    // The shipped manual, read once per process on first use: empty when
    // the resource is missing or does not decode. A failed read is logged
    // once (cardenor.guide) with its reason; the guide shows "Manual
    // unavailable".
    static const std::vector<ManualChapter>& all();
};

// A table the program makes for a topic from the settings.
struct ManualTable {
    QString title;
    std::vector<std::pair<QString, QString>> rows;
};

// Decodes a manual document. All or nothing: malformed JSON, a missing key
// or a value of the wrong type anywhere gives the empty manual and the
// reason in `error`. Keys not named by the format are ignored; "reference"
// null or absent is none.
std::vector<ManualChapter> decodeManual(const QByteArray& json, QString* error = nullptr);
// Reads and decodes the file at `path`; the empty manual, with the reason
// in `error`, when it cannot be read or decoded.
std::vector<ManualChapter> loadManual(const QString& path, QString* error = nullptr);
// The same for the resource's path, or none when there is no resource; a
// failure is logged (cardenor.guide) with its reason, since no view shows
// more than "Manual unavailable".
std::vector<ManualChapter> readManual(const std::optional<QString>& path);

// The tables `topic.reference` asks for, from `configuration` as it is now:
// "keyboard" gives a table per group of the action catalogue, then "CT
// window number keys"; "mouse" gives "Current mouse map"; anything else
// nothing. Shortcut cells show the station's form of the stored text
// ("Ctrl+R" for "⌘R").
std::vector<ManualTable> referenceTables(const ManualTopic& topic, const StationConfiguration& configuration);

// The text of a right-hand cell for a missing shortcut or number key.
inline const QString unassignedText = QStringLiteral("Unassigned");

}  // namespace cardenor
