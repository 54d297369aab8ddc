#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/WidthLevel.h"

namespace cardenor {

class CTWindowLibrary;

// The state and rules of the custom CT window editor, without a window: a
// width and a level typed by hand, optionally saved as a named custom
// preset, and, in manage mode, the saved presets picked, edited and
// deleted. Saving and deleting go through the library, whose checks and
// messages apply unchanged. The editor view shows these fields and calls
// these operations.
class CustomWindowForm {
public:
    using Apply = std::function<void(WidthLevel window, const std::optional<QString>& presetName)>;

    // `current`: the window shown when no saved preset is loaded; `canSave`:
    // a name can be given; `manage`: the preset picker and delete button.
    CustomWindowForm(CTWindowLibrary& library, WidthLevel current, bool canSave, bool manage,
                     const QLocale& locale = QLocale());

    CTWindowLibrary& library() const { return library_; }
    WidthLevel current() const { return current_; }
    bool canSave() const { return canSave_; }
    bool manage() const { return manage_; }
    const QLocale& locale() const { return locale_; }

    // The texts of the fields and the last error.
    QString original;  // the saved preset being edited; empty for a new one
    QString name;
    QString width;
    QString level;
    std::optional<QString> saveError;

    // When the editor is shown: in manage mode with the library full, the
    // first saved preset is picked; then the form is filled.
    void start();
    // The picker chose another preset (empty: a new one).
    void pick(const QString& presetName);
    // Fills name, width and level from the picked preset, or from `current`
    // (with the first free "Custom n" name in manage mode); clears the error.
    void load();

    // The typed window: a width of at least 1 and a level, both finite, in
    // the editor's number format; nothing otherwise.
    std::optional<WidthLevel> parsedWindow() const;
    QString trimmedName() const { return name.trimmed(); }
    bool nameIsReserved() const;

    QString title() const;         // "Custom CT Windows" or "Custom window"
    QString primaryTitle() const;  // "Apply", "Update & Apply" or "Save & Apply"
    bool primaryEnabled() const;
    // The picker: (title, value) pairs, "New custom preset" first while the
    // library has room for another.
    std::vector<std::pair<QString, QString>> pickerOptions() const;
    QString countLine() const;  // "2 of 3 custom presets"
    bool showsDelete() const { return manage_ && !original.isEmpty(); }

    // The primary button: applies the window, saving it first under a
    // typed name. A refused save sets `saveError` and applies nothing; a
    // form gone while the administrator was asked applies nothing either.
    void commit(const Apply& apply);
    // Deletes the picked preset and shows a new one (or the first saved
    // one while the library is still full); a refusal sets `saveError`.
    void deleteSelected();

private:
    CTWindowLibrary& library_;
    WidthLevel current_;
    bool canSave_;
    bool manage_;
    QLocale locale_;
    // Expires with this form, never with a copy of it: a save or a delete
    // may wait in the administrator's prompt, a nested loop in which the
    // editor holding the form may close; they then touch nothing of it.
    struct Lifetime {
        std::shared_ptr<char> token = std::make_shared<char>();
        Lifetime() = default;
        Lifetime(const Lifetime&) {}
        Lifetime& operator=(const Lifetime&) { return *this; }
    };
    Lifetime lifetime_;
};

}  // namespace cardenor
