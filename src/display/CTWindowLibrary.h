#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "scene/CTWindowPreset.h"

namespace cardenor {

class AdminAuthorizer;
class StationPreferences;
class UserDefaults;

// The user's own CT windows, at most three beside the seven built-in ones.
// Each lives in its own user-defaults entry, "CTWindowPreset." followed by
// its name in composed Unicode, lower-cased, holding the preset as a binary
// property list. Saving and deleting need an administrator while the
// security setting is on. Used on the main thread; `changed` is emitted
// after `saved` changes.
class CTWindowLibrary : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumCount = 3;
    static inline const QString keyPrefix = QStringLiteral("CTWindowPreset.");

    // Loads the valid presets of `defaults`. `authorizer` null means the
    // shared one at the time of each check.
    explicit CTWindowLibrary(UserDefaults& defaults, StationPreferences& preferences,
                             AdminAuthorizer* authorizer = nullptr, QObject* parent = nullptr);

    // The valid presets, by name in the natural order of the locale (letter
    // case ignored, runs of digits by value).
    const std::vector<CTWindowPreset>& saved() const { return saved_; }
    UserDefaults& defaults() const { return defaults_; }

    // The saved preset with the same storage key as `name` (not trimmed).
    std::optional<CTWindowPreset> preset(const QString& name) const;
    bool canAddPreset() const { return saved_.size() < std::size_t(maximumCount); }
    // "Custom 1", "Custom 2" or "Custom 3", the first not saved; empty when
    // all three are.
    QString suggestedName() const;

    // "Custom" or the name of a built-in CT window, in any letter case.
    static bool isReserved(const QString& name);
    // Two names are one preset name when their keys are equal.
    static QString storageKey(const QString& name);

    // Creates, updates (`replacing` names the preset being edited) or
    // renames a preset, and rewrites the number-key windows that named the
    // old name. Throws Failure with the sentence to show; after a
    // refused save nothing has changed. The administrator's prompt may run
    // a nested loop: the names are copies, and the checks are made again
    // after it.
    CTWindowPreset save(QString name, std::optional<QString> replacing, float width, float level);

    // Removes the preset and the number-key windows that name it exactly.
    // A name not saved (also when it went while the administrator was
    // asked) is ignored. Throws Failure when refused.
    void deletePreset(QString name);

signals:
    void changed();

private:
    void authorize() const;
    void assign(std::vector<CTWindowPreset> presets);

    UserDefaults& defaults_;
    StationPreferences& preferences_;
    AdminAuthorizer* authorizer_;
    std::vector<CTWindowPreset> saved_;
};

}  // namespace cardenor
