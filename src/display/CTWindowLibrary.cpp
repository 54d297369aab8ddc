/*
 * Keeps a sorted in-memory list of custom CT windows in step with their user-defaults entries and
 * with the number keys that refer to them by name. The constructor fills the list from the stored
 * entries. Saving and deleting then share one pattern: check, ask for the administrator, check
 * again, write, replace the list and signal. A write error is held back and thrown at the end, so
 * a thrown Failure does not by itself mean that the list is unchanged.
 */
#include "display/CTWindowLibrary.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "core/Failure.h"
#include "platform/AdminAuthorizer.h"
#include "platform/LocalizedCompare.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(displayLog, "cardenor.display")

bool validWindow(float width, float level) { return std::isfinite(width) && width >= 1 && std::isfinite(level); }

void sortByName(std::vector<CTWindowPreset>& presets)
{
    // One collator serves the whole sort. Names it ranks as equal keep their incoming order, as
    // the sort is stable.
    const QCollator collator = localizedStandardCollator();
    std::stable_sort(presets.begin(), presets.end(), [&](const CTWindowPreset& a, const CTWindowPreset& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

}  // namespace

CTWindowLibrary::CTWindowLibrary(UserDefaults& defaults, StationPreferences& preferences, AdminAuthorizer* authorizer,
                                 QObject* parent)
    : QObject(parent), defaults_(defaults), preferences_(preferences), authorizer_(authorizer)
{
    // Entries that do not hold a valid preset under their own name are
    // skipped and left as they are.
    std::vector<CTWindowPreset> presets;
    for (const QString& key : defaults_.keys()) {
        if (!key.startsWith(keyPrefix)) continue;
        const auto value = defaults_.object(key);
        // Saving stores the preset as raw data, so an entry of another type under the same prefix
        // is not one of these presets.
        if (!value || !value->isData()) continue;
        CTWindowPreset preset;
        try {
            preset = CTWindowPreset::decode(PropertyList::read(value->dataValue()));
        } catch (const CodingError& error) {
            qCWarning(displayLog) << "A saved CT window does not decode and is left as it is:" << key << "-"
                                  << error.what();
            continue;
        }
        // The key must be the one derived from the decoded name, because later lookups and
        // removals rebuild it from that name. An entry under "CTWindowPreset.lung" that decodes as
        // "Bone" would otherwise be listed, yet deleting it would address "CTWindowPreset.bone".
        if (key != storageKey(preset.name) || preset.name.isEmpty() || isReserved(preset.name)) continue;
        if (!validWindow(preset.window.width, preset.window.level)) continue;
        presets.push_back(std::move(preset));
    }
    sortByName(presets);
    saved_ = std::move(presets);
}

QString CTWindowLibrary::storageKey(const QString& name)
{
    // "Liver PET" and "liver pet" both give "CTWindowPreset.liver pet". Composing first makes an
    // accented letter typed as one character or as letter plus accent the same name. Spaces at the
    // ends are kept, so callers trim beforehand.
    return keyPrefix + name.normalized(QString::NormalizationForm_C).toLower();
}

bool CTWindowLibrary::isReserved(const QString& name)
{
    // The window selector shows "Custom" for a window that matches no preset. The whole name is
    // compared, so "Custom 1" stays available.
    if (name.compare(QStringLiteral("Custom"), Qt::CaseInsensitive) == 0) return true;
    for (const CTWindowPreset& builtIn : CTWindowPreset::presets())
        if (name.compare(builtIn.name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::optional<CTWindowPreset> CTWindowLibrary::preset(const QString& name) const
{
    const QString key = storageKey(name);
    for (const CTWindowPreset& preset : saved_)
        if (storageKey(preset.name) == key) return preset;
    return std::nullopt;
}

QString CTWindowLibrary::suggestedName() const
{
    // Lookup goes by storage key, so with "custom 1" and "Custom 3" saved the answer is "Custom
    // 2".
    for (int number = 1; number <= maximumCount; ++number) {
        const QString name = QStringLiteral("Custom %1").arg(number);
        if (!preset(name)) return name;
    }
    return {};
}

void CTWindowLibrary::authorize() const
{
    AdminAuthorizer& authorizer = authorizer_ ? *authorizer_ : AdminAuthorizer::shared();
    // While the settings window is key, the call returns without asking for the right.
    if (authorizer.settingsWindowIsKey()) return;
    // Throwing here stops both callers before their first write.
    if (!authorizer.hasAdministratorRight(false))
        throw Failure("Authentication cancelled.");
}

void CTWindowLibrary::assign(std::vector<CTWindowPreset> presets)
{
    // The list is replaced before the signal, so a slot that reads it already sees the new
    // presets.
    saved_ = std::move(presets);
    emit changed();
}

CTWindowPreset CTWindowLibrary::save(QString name, std::optional<QString> replacing, float width, float level)
{
    // The trimmed text is used for the checks, the key and the stored name alike, so " Lung " is
    // saved as "Lung".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || isReserved(trimmed) || !validWindow(width, level))
        throw Failure("Choose a preset name and enter a valid width and level.");

    // The preset being edited, when it still exists; any other preset of
    // the same name is a conflict. Checked before the administrator is
    // asked, and against the presets of after the prompt.
    const auto editedPreset = [&] {
        // Stays empty for a new preset, and also when the one being edited was deleted during the
        // prompt; the save then counts as an addition and must fit under the maximum.
        std::optional<CTWindowPreset> edited;
        if (replacing) edited = preset(*replacing);
        // Renaming "Lung A" to "lung a" finds the edited preset itself and passes. Saving a new
        // "lung a" beside "Lung A" is a conflict, as their keys are equal.
        if (const auto existing = preset(trimmed); existing && (!edited || existing->name != edited->name))
            throw Failure("A preset with this name already exists.");
        if (!edited && saved_.size() >= std::size_t(maximumCount))
            throw Failure("Three custom CT windows are already saved. Edit or delete a saved preset.");
        return edited;
    };
    // Called for its exceptions alone: a save that cannot succeed fails before the administrator
    // is bothered. The result is dropped because the prompt may make it stale.
    editedPreset();
    authorize();
    const std::optional<CTWindowPreset> edited = editedPreset();

    const CTWindowPreset result{trimmed, {width, level}};
    const QByteArray data = PropertyList::writeBinary(result.encode());

    // A failed write keeps the change for this session and is reported
    // once everything else is done.
    std::optional<QString> writeError;
    // The new entry is written before a renamed one's old entry is removed, so the preset is not
    // briefly absent from the store.
    if (!defaults_.set(storageKey(trimmed), PlistValue(data))) writeError = defaults_.lastError();

    if (edited && edited->name != trimmed) {
        // A change of letter case or composition only keeps the key, which
        // now holds the new name.
        if (storageKey(edited->name) != storageKey(trimmed) && !defaults_.remove(storageKey(edited->name)))
            writeError = defaults_.lastError();
        StationConfiguration configuration = preferences_.configuration();
        // The number keys refer to presets by name, so without this a key set to the old name
        // would point at nothing after the rename.
        for (auto& entry : configuration.numberPresets)
            if (entry.second == edited->name) entry.second = trimmed;
        if (auto error = preferences_.update(configuration)) writeError = error;
    }

    std::vector<CTWindowPreset> presets;
    // Leaves out the edited preset under its old name before the result is added: editing one of
    // three keeps 3 - 1 + 1 = 3.
    for (const CTWindowPreset& preset : saved_)
        if (!edited || preset.name != edited->name) presets.push_back(preset);
    presets.push_back(result);
    sortByName(presets);
    assign(std::move(presets));

    if (writeError) throw Failure(writeError->toStdString());
    return result;
}

void CTWindowLibrary::deletePreset(QString name)
{
    if (!preset(name)) return;
    authorize();
    // The prompt may have let another deletion through, and then there is nothing left to remove
    // or signal.
    if (!preset(name)) return;

    const QString key = storageKey(name);
    std::optional<QString> writeError;
    if (!defaults_.remove(key)) writeError = defaults_.lastError();

    std::vector<CTWindowPreset> presets;
    // Compares keys, not names, so the preset goes even when the caller's spelling differs in
    // letter case.
    for (const CTWindowPreset& preset : saved_)
        if (storageKey(preset.name) != key) presets.push_back(preset);
    assign(std::move(presets));

    StationConfiguration configuration = preferences_.configuration();
    // Runs after the list has changed and been signalled, so a slot can still see number keys that
    // name the deleted preset.
    std::erase_if(configuration.numberPresets, [&](const auto& entry) { return entry.second == name; });
    if (auto error = preferences_.update(configuration)) writeError = error;

    if (writeError) throw Failure(writeError->toStdString());
}

}  // namespace cardenor
