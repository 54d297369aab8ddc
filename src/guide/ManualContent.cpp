/*
 * Loads the workstation manual from its JSON resource and builds the reference tables shown with
 * some topics. Decoding is strict: small helpers fetch typed values and throw a Fault that carries
 * the place in the document, and decodeManual turns it into an error text and an empty manual. The
 * manual is read once and then shared. The tables are not part of it; they are made from the
 * current configuration on each call, so they follow changes of keys and mouse settings.
 */
#include "guide/ManualContent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <stdexcept>

#include "commands/KeyEquivalent.h"
#include "commands/ViewerTabKeys.h"
#include "commands/WorkstationActionGroup.h"
#include "platform/Resources.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(guideLog, "cardenor.guide")

// A decoding fault: the path of the value and what was wrong with it.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `at` is the path put in front of the message, as in: chapter 2 topic 3 steps 1: no "heading".
// The typed helpers below go through here, so a missing key and a wrong type give different
// messages.
QJsonValue required(const QJsonObject& object, const char* key, const QString& at)
{
    const auto found = object.find(QLatin1String(key));
    if (found == object.end()) throw Fault((at + QStringLiteral(": no \"%1\"").arg(QLatin1String(key))).toStdString());
    return *found;
}

QString string(const QJsonObject& object, const char* key, const QString& at)
{
    const QJsonValue value = required(object, key, at);
    if (!value.isString())
        throw Fault((at + QStringLiteral(": \"%1\" is not a string").arg(QLatin1String(key))).toStdString());
    return value.toString();
}

QJsonArray array(const QJsonObject& object, const char* key, const QString& at)
{
    const QJsonValue value = required(object, key, at);
    if (!value.isArray())
        throw Fault((at + QStringLiteral(": \"%1\" is not an array").arg(QLatin1String(key))).toStdString());
    return value.toArray();
}

// For values already taken out of an array, where there is no key to name; the path alone tells
// which element it was.
QJsonObject object(const QJsonValue& value, const QString& at)
{
    if (!value.isObject()) throw Fault((at + QStringLiteral(" is not an object")).toStdString());
    return value.toObject();
}

std::vector<ManualParagraph> paragraphs(const QJsonObject& topic, const char* key, const QString& at)
{
    std::vector<ManualParagraph> list;
    const QJsonArray items = array(topic, key, at);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Positions in messages count from 1, while the array index counts from 0.
        const QString here = at + QStringLiteral(" %1 %2").arg(QLatin1String(key)).arg(i + 1);
        const QJsonObject paragraph = object(items[i], here);
        list.push_back({string(paragraph, "heading", here), string(paragraph, "body", here)});
    }
    return list;
}

// Title, intro, steps, notes and actions must all be present, though the three lists may be empty.
// Only the reference is optional.
ManualTopic topicFrom(const QJsonObject& item, const QString& at)
{
    ManualTopic topic;
    topic.title = string(item, "title", at);
    topic.intro = string(item, "intro", at);
    topic.steps = paragraphs(item, "steps", at);
    topic.notes = paragraphs(item, "notes", at);
    for (const QJsonValue name : array(item, "actions", at)) {
        if (!name.isString()) throw Fault((at + QStringLiteral(": an action is not a string")).toStdString());
        topic.actions.append(name.toString());
    }
    // An absent key reads as undefined. That and an explicit null both mean no reference; any
    // other value that is not a string is a fault.
    const QJsonValue reference = item.value(QLatin1String("reference"));
    if (reference.isString()) topic.reference = reference.toString();
    else if (!reference.isNull() && !reference.isUndefined())
        throw Fault((at + QStringLiteral(": \"reference\" is not a string")).toStdString());
    return topic;
}

// A missing key still gets a cell with the unassigned text, so a table lists each action whether
// or not it has a shortcut.
QString rightCell(const std::map<QString, QString>& map, const QString& key)
{
    const auto found = map.find(key);
    return found == map.end() ? unassignedText : shortcutDisplayText(found->second);
}

}  // namespace

// All or nothing: one fault in any topic discards the chapters decoded so far. `error` is written
// only on failure and is not cleared on success, so the caller passes an empty string. An empty
// array is valid and gives no chapters and no error.
std::vector<ManualChapter> decodeManual(const QByteArray& json, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    try {
        // Thrown inside the try, so that a syntax error leaves by the same exit as a fault in the
        // content.
        if (parse.error != QJsonParseError::NoError)
            throw Fault(QStringLiteral("not JSON at offset %1: %2").arg(parse.offset).arg(parse.errorString()).toStdString());
        if (!document.isArray()) throw Fault("the document is not an array of chapters");
        std::vector<ManualChapter> chapters;
        const QJsonArray items = document.array();
        for (qsizetype c = 0; c < items.size(); ++c) {
            const QString at = QStringLiteral("chapter %1").arg(c + 1);
            const QJsonObject item = object(items[c], at);
            ManualChapter chapter{string(item, "title", at), string(item, "icon", at), {}};
            const QJsonArray topics = array(item, "topics", at);
            for (qsizetype t = 0; t < topics.size(); ++t) {
                const QString here = at + QStringLiteral(" topic %1").arg(t + 1);
                chapter.topics.push_back(topicFrom(object(topics[t], here), here));
            }
            chapters.push_back(std::move(chapter));
        }
        return chapters;
    } catch (const Fault& fault) {
        // Only Fault is turned into a message; other exceptions, such as a failed allocation, pass
        // on to the caller.
        if (error) *error = QString::fromStdString(fault.what());
        return {};
    }
}

std::vector<ManualChapter> loadManual(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and may return just part of the file, so the device
    // is asked. Otherwise a read error would show up as a misleading JSON error.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return {};
    }
    return decodeManual(bytes, error);
}

// Neither a missing resource nor an unreadable one stops the program: both are logged and leave
// the guide without chapters.
std::vector<ManualChapter> readManual(const std::optional<QString>& path)
{
    if (!path) {
        qCWarning(guideLog) << "The manual is unavailable: there is no resource WorkstationManual.json";
        return {};
    }
    QString error;
    std::vector<ManualChapter> chapters = loadManual(*path, &error);
    // The error text alone tells failure from a manual that is validly empty, since both return no
    // chapters.
    if (!error.isEmpty()) qCWarning(guideLog).noquote() << "The manual is unavailable:" << *path << "-" << error;
    return chapters;
}

const std::vector<ManualChapter>& ManualChapter::all()
{
    // Read at the first call and kept until the process ends, so pointers to its chapters and
    // topics stay valid, and a changed resource is seen only after a restart. A failed read is
    // kept too and is not tried again.
    static const std::vector<ManualChapter> manual =
        readManual(Resources::path(QStringLiteral("WorkstationManual"), QStringLiteral("json")));
    return manual;
}

// A topic with no reference, or with one that is neither of the two names, gets no tables and no
// error.
std::vector<ManualTable> referenceTables(const ManualTopic& topic, const StationConfiguration& configuration)
{
    std::vector<ManualTable> tables;
    if (topic.reference == u"keyboard") {
        for (const WorkstationActionGroup& group : WorkstationActionGroup::all()) {
            ManualTable table{group.title, {}};
            for (const QString& action : group.actions)
                table.rows.emplace_back(action, rightCell(configuration.keys, action));
            tables.push_back(std::move(table));
        }
        ManualTable numbers{QStringLiteral("CT window number keys"), {}};
        // The rows for 1 to 6 are always there. A preset that is missing or has an empty name
        // shows the unassigned text.
        for (int n = 1; n <= 6; ++n) {
            const auto found = configuration.numberPresets.find(QString::number(n));
            const bool named = found != configuration.numberPresets.end() && !found->second.isEmpty();
            numbers.rows.emplace_back(QString::number(n), named ? found->second : unassignedText);
        }
        tables.push_back(std::move(numbers));
        ManualTable tabs{QStringLiteral("Viewer tabs"), {}};
        // These keys are fixed, so they come from their own list and not from the configuration.
        for (const FixedKey& key : viewerTabKeys()) tabs.rows.emplace_back(key.what, key.keys);
        tables.push_back(std::move(tabs));
    } else if (topic.reference == u"mouse") {
        // Unlike the key tables, this shows the configured button actions as they are, with no
        // unassigned text for an empty one. The sensitivity has two decimals and a multiplication
        // sign: 1.5 reads 1.50×.
        tables.push_back({QStringLiteral("Current mouse map"),
                          {{QStringLiteral("Middle click / scroll-wheel press"), configuration.middle},
                           {QStringLiteral("Right-click drag"), configuration.right},
                           {QStringLiteral("Side button 4"), configuration.button4},
                           {QStringLiteral("Side button 5"), configuration.button5},
                           {QStringLiteral("Wheel direction"), configuration.natural ? QStringLiteral("Natural scrolling")
                                                                                     : QStringLiteral("Standard Radiology")},
                           {QStringLiteral("Window / Level sensitivity"),
                            QString::asprintf("%.2f", configuration.sensitivity) + QChar(0x00D7)}}});
    }
    return tables;
}

}  // namespace cardenor
