/*
 * Holds the text fields of the custom window editor and turns them into a window to apply, a
 * preset to save or a preset to delete. Loading fills the fields from the library or the current
 * window, and parsing reads them back in the same locale. Committing and deleting call the
 * library, which may wait in a prompt while the form is destroyed, so both watch a lifetime token
 * and touch no member once it has expired.
 */
#include "display/CustomWindowForm.h"

#include <cmath>

#include "core/Failure.h"
#include "display/CTWindowLibrary.h"
#include "display/WindowNumberText.h"

namespace cardenor {

CustomWindowForm::CustomWindowForm(CTWindowLibrary& library, WidthLevel current, bool canSave, bool manage,
                                   const QLocale& locale)
    : library_(library), current_(current), canSave_(canSave), manage_(manage), locale_(locale)
{
}

void CustomWindowForm::start()
{
    // With the library full the picker has no entry for a new preset, so an existing one must be
    // selected.
    if (manage_ && library_.saved().size() >= std::size_t(CTWindowLibrary::maximumCount))
        original = library_.saved().empty() ? QString() : library_.saved().front().name;
    load();
}

void CustomWindowForm::pick(const QString& presetName)
{
    original = presetName;
    load();
}

void CustomWindowForm::load()
{
    WidthLevel window = current_;
    // An empty selection finds nothing, as the library keeps no preset without a name, and so
    // leads to the new-preset branch.
    if (const auto preset = library_.preset(original)) {
        window = preset->window;
        name = preset->name;
    } else {
        name = manage_ ? library_.suggestedName() : QString();
    }
    width = windowNumberText(window.width, locale_);
    level = windowNumberText(window.level, locale_);
    saveError.reset();
}

std::optional<WidthLevel> CustomWindowForm::parsedWindow() const
{
    const std::optional<float> w = parseWindowNumber(width, locale_);
    // Text that does not parse, a non-finite number and a width below 1 all end the same way, so
    // 0.5 is refused like "abc".
    if (!w || !std::isfinite(*w) || *w < 1) return std::nullopt;
    const std::optional<float> l = parseWindowNumber(level, locale_);
    if (!l || !std::isfinite(*l)) return std::nullopt;
    return WidthLevel{*w, *l};
}

bool CustomWindowForm::nameIsReserved() const { return CTWindowLibrary::isReserved(trimmedName()); }

QString CustomWindowForm::title() const
{
    return manage_ ? QStringLiteral("Custom CT Windows") : QStringLiteral("Custom window");
}

QString CustomWindowForm::primaryTitle() const
{
    const QString trimmed = trimmedName();
    if (trimmed.isEmpty()) return QStringLiteral("Apply");
    // Outside manage mode, typing the name of a saved preset also counts as an update, matching
    // what the commit does.
    if (!original.isEmpty() || library_.preset(trimmed)) return QStringLiteral("Update & Apply");
    return QStringLiteral("Save & Apply");
}

bool CustomWindowForm::primaryEnabled() const
{
    if (!parsedWindow() || nameIsReserved()) return false;
    // Manage mode exists to store presets, so it needs a name; otherwise an empty name means
    // applying without saving.
    return !(manage_ && trimmedName().isEmpty());
}

std::vector<std::pair<QString, QString>> CustomWindowForm::pickerOptions() const
{
    std::vector<std::pair<QString, QString>> options;
    // The empty value paired with this title is what picking a new preset expects. With a maximum
    // of three it is offered at two saved presets or fewer.
    if (library_.saved().size() <= std::size_t(CTWindowLibrary::maximumCount - 1))
        options.emplace_back(QStringLiteral("New custom preset"), QString());
    for (const CTWindowPreset& preset : library_.saved()) options.emplace_back(preset.name, preset.name);
    return options;
}

QString CustomWindowForm::countLine() const
{
    return QStringLiteral("%1 of %2 custom presets").arg(library_.saved().size()).arg(CTWindowLibrary::maximumCount);
}

void CustomWindowForm::commit(const Apply& apply)
{
    const std::optional<WidthLevel> window = parsedWindow();
    if (!window) return;
    const QString trimmed = trimmedName();
    // Without a name the library is not involved, so no administrator is asked and the callback
    // gets no preset name.
    if (trimmed.isEmpty()) {
        apply(*window, std::nullopt);
        return;
    }
    std::optional<QString> edited;
    if (manage_) {
        // May be empty for a new preset; the library finds no preset under it and treats the save
        // as an addition.
        edited = original;
    } else if (const auto existing = library_.preset(trimmed)) {
        // Passing the saved spelling marks this as an edit, so typing "lung a" over "Lung A"
        // updates that preset instead of failing as a duplicate.
        edited = existing->name;
    }
    // `apply` belongs to the editor, which may go with the form.
    const Apply applyCopy = apply;
    // A weak pointer on the stack outlives the form without keeping its token alive, so it can
    // tell whether the form is still there after the call.
    const std::weak_ptr<char> alive = lifetime_.token;
    try {
        const CTWindowPreset saved = library_.save(trimmed, edited, window->width, window->level);
        // From here on only locals are used, since the form and the callback it was given may both
        // be gone.
        if (alive.expired()) return;
        applyCopy(saved.window, saved.name);
    } catch (const Failure& error) {
        if (!alive.expired()) saveError = QString::fromStdString(error.message());
    }
}

void CustomWindowForm::deleteSelected()
{
    const std::weak_ptr<char> alive = lifetime_.token;
    try {
        library_.deletePreset(original);
    } catch (const Failure& error) {
        if (!alive.expired()) saveError = QString::fromStdString(error.message());
        return;
    }
    // Must come before the library reference is read, as that is a member of the form too.
    if (alive.expired()) return;
    const auto& saved = library_.saved();
    // The deleted name is no longer valid as a selection, so it is replaced before the fields are
    // filled again.
    original = saved.size() >= std::size_t(CTWindowLibrary::maximumCount) ? saved.front().name : QString();
    load();
}

}  // namespace cardenor
