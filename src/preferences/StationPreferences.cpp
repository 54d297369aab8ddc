/*
 * Loads the settings record from the user defaults at construction and keeps it in memory as an
 * immutable object behind a shared pointer. Readers take that pointer under a mutex; an update
 * builds a whole new record, swaps the pointer, then writes the JSON and signals. Stored bytes go
 * through a strict decode first, then a merge over the defaults and a migration of shortcuts; what
 * still fails is copied to a second key.
 */
#include "preferences/StationPreferences.h"

#include "platform/PlistJson.h"
#include "platform/KeyedCoding.h"
#include "platform/UserDefaults.h"
#include "preferences/SoftwareRenderer.h"

namespace cardenor {

namespace {

const QString schemaKey = QStringLiteral("shortcutSchema");

bool bindsShortcut(const std::map<QString, QString>& keys, const QString& shortcut)
{
    for (const auto& entry : keys)
        if (entry.second == shortcut) return true;
    return false;
}

}  // namespace

StationPreferences& StationPreferences::shared()
{
    static StationPreferences* store = new StationPreferences(UserDefaults::standard());
    return *store;
}

StationConfiguration StationPreferences::snapshot() { return shared().configuration(); }

StationPreferences::StationPreferences(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults)
{
    const auto stored = defaults_.object(defaultsKey);
    if (!stored) return;
    // A value that is not data takes the same path as bytes that fail to load. Assigning stored_
    // needs no lock here, as no other thread can hold the store yet.
    if (stored->isData()) {
        try {
            stored_ = std::make_shared<const StationConfiguration>(loadConfiguration(stored->dataValue()));
            return;
        } catch (const CodingError&) {
        }
    }
    // Unreadable: the defaults apply, and the stored value is kept aside.
    const QString unread = QStringLiteral("The settings could not be read, so the workstation started with its "
                                          "default settings.");
    if (defaults_.set(unreadableKey, *stored))
        loadFailure_ = unread + QStringLiteral(" They were kept in \u201C%1\u201D under \u201C%2\u201D.")
                                    .arg(defaults_.filePath(), unreadableKey);
    else
        loadFailure_ = unread + QStringLiteral(" They could not be kept aside: %1").arg(defaults_.lastError());
}

StationConfiguration StationPreferences::configuration() const { return *current(); }

std::shared_ptr<const StationConfiguration> StationPreferences::current() const
{
    QMutexLocker lock(&mutex_);
    return stored_;
}

bool StationPreferences::hasStoredRecord() const { return defaults_.object(defaultsKey).has_value(); }

std::optional<QString> StationPreferences::update(const StationConfiguration& configuration)
{
    // Encoding comes first because it can refuse the record; past this step memory changes even if
    // the write fails.
    QByteArray json;
    try {
        json = configuration.encodeJSON();
    } catch (const CodingError& error) {
        return QStringLiteral("The settings were not changed: %1.").arg(QString::fromUtf8(error.what()));
    }
    {
        auto next = std::make_shared<const StationConfiguration>(configuration);
        // The lock ends with this block: QMutex is not recursive by default, so a directly
        // connected slot that reads configuration() during changed would otherwise deadlock.
        QMutexLocker lock(&mutex_);
        stored_ = std::move(next);
    }
    std::optional<QString> error;
    if (!defaults_.set(defaultsKey, PlistValue(json))) error = defaults_.lastError();
    emit changed();
    return error;
}

ComputeEngine StationPreferences::projectionEngine() const
{
    return cardenor::projectionEngine(current()->computeEngine, softwareRenderer_,
                                      defaults_.boolean(gpuEnginePickedKey));
}

void StationPreferences::noteRenderer(const QString& rendererName)
{
    const bool software = isSoftwareRenderer(rendererName);
    // exchange returns the previous flag, so a second software renderer reported after a first
    // emits nothing.
    if (softwareRenderer_.exchange(software) != software) emit changed();
}

std::optional<QString> StationPreferences::pickComputeEngine(ComputeEngine engine)
{
    // The pick first, so that the record's `changed` finds it in place.
    std::optional<QString> error;
    if (!defaults_.set(gpuEnginePickedKey, PlistValue(engine == ComputeEngine::gpu))) error = defaults_.lastError();
    StationConfiguration record = configuration();
    record.computeEngine = engine;
    const std::optional<QString> stored = update(record);
    return stored ? stored : error;
}

StationConfiguration StationPreferences::loadConfiguration(const QByteArray& stored)
{
    const StationConfiguration defaults;
    const PlistValue storedValue = parseJson(stored);
    try {
        StationConfiguration strict = StationConfiguration::decode(storedValue);
        // A complete record of schema 3 is taken as it is; an older or incomplete one goes on to
        // the merge.
        if (strict.shortcutSchema == defaults.shortcutSchema) return strict;
    } catch (const CodingError&) {
    }

    PlistValue merged = defaults.encode();
    const PlistDict storedObject = storedValue.isDict() ? storedValue.dictValue() : PlistDict{};
    // Shallow: a stored nested object (such as "keys") replaces the default whole.
    for (const auto& [key, value] : storedObject) merged.dictValue().insert_or_assign(key, value);
    // The merge fills in missing keys but repairs no wrong types: a stored "fps" that is text
    // replaces the default 15 and makes this decode throw.
    StationConfiguration record = StationConfiguration::decode(merged);

    // Looked up in the stored object, because the merged record carries the default schema 3 even
    // when none was stored.
    const auto schema = storedObject.find(schemaKey);
    if (schema == storedObject.end()) {
        // Records without a schema called the VOI action "ROI".
        auto roi = record.keys.find(QStringLiteral("ROI"));
        if (roi != record.keys.end()) {
            const QString binding = roi->second;
            record.keys.erase(roi);
            record.keys.insert_or_assign(QStringLiteral("VOI"), binding);
        }
    } else {
        try {
            // A schema 3 record that merely lacked some other key returns here, so a "Close Study"
            // binding its user removed does not come back.
            if (plistCast<std::int64_t>(schema->second) > 2) return record;
        } catch (const CodingError&) {
        }
    }
    // Schema 2 and earlier lack the "Close Study" and "Unfuse" bindings.
    auto& keys = record.keys;
    // An empty map stays empty, and a shortcut in use is not bound twice: with ⌘W on another
    // action, "Close Study" stays unbound.
    if (!keys.empty() && !keys.count(QStringLiteral("Close Study")) && !bindsShortcut(keys, QStringLiteral("⌘W")))
        keys.emplace(QStringLiteral("Close Study"), QStringLiteral("⌘W"));
    if (!keys.empty() && !keys.count(QStringLiteral("Unfuse")) && !bindsShortcut(keys, QStringLiteral("X")))
        keys.emplace(QStringLiteral("Unfuse"), QStringLiteral("X"));
    // Nothing is written here, so the migration repeats at each start until update saves the
    // record.
    record.shortcutSchema = 3;
    return record;
}

}  // namespace cardenor
