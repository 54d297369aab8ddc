#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>

namespace cardenor {

// A stored shortcut text read as a key and modifiers.
struct KeyEquivalent {
    QString key;  // lower-case; U+001B for "Esc", U+0008 for "⌫"
    Qt::KeyboardModifiers modifiers;

    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;

    // The menu shortcut: only a key of exactly one character makes one.
    QKeySequence sequence() const;
};

// A stored shortcut text ("⌘W", "⇧⌘S", "Esc", "⌫"): the key is the text
// without its modifier glyphs, lower-cased ("Esc" and "⌫" become their
// characters); ⌘ is Ctrl, ⌃ Meta, ⌥ Alt, ⇧ Shift, wherever they stand. A
// missing text reads as the empty one.
KeyEquivalent keyEquivalent(const std::optional<QString>& shortcut);

// A stored shortcut text as the station shows it, the form its menus show
// ("⌘R" reads "Ctrl+R", "⇧⌘S" "Shift+Ctrl+S"); a text the menus cannot
// show as a key ("⌘F5") gets the modifier names in place of its glyphs.
// The empty text stays empty.
QString shortcutDisplayText(const QString& stored);

}  // namespace cardenor
