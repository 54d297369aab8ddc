/*
 * Reads a stored shortcut text as key and modifiers, builds a Qt key sequence from them, and turns
 * the text into its display form. The display form goes through the same sequence as the menu
 * shortcut, and is spelled out by hand when there is none.
 */
#include "commands/KeyEquivalent.h"

namespace cardenor {

QKeySequence KeyEquivalent::sequence() const
{
    if (key.size() != 1) return {};
    int code = 0;
    if (key == QChar(0x1b)) code = Qt::Key_Escape;
    else if (key == QChar(0x08)) code = Qt::Key_Backspace;
    else code = QKeySequence(key.toUpper())[0].key();
    if (!code) return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(code)));
}

KeyEquivalent keyEquivalent(const std::optional<QString>& shortcut)
{
    const QString text = shortcut.value_or(QString());
    QString key = text;
    for (const QChar glyph : {u'⌘', u'⌥', u'⌃', u'⇧'}) key.remove(glyph);
    Qt::KeyboardModifiers modifiers;
    if (text.contains(u'⌘')) modifiers |= Qt::ControlModifier;
    if (text.contains(u'⌥')) modifiers |= Qt::AltModifier;
    if (text.contains(u'⌃')) modifiers |= Qt::MetaModifier;
    if (text.contains(u'⇧')) modifiers |= Qt::ShiftModifier;
    // Compared after the glyphs are removed but before lower-casing, so "⌘Esc" still matches.
    if (key == u"Esc") key = QChar(0x1b);
    else if (key == u"⌫") key = QChar(0x08);
    else key = key.toLower();
    return {key, modifiers};
}

QString shortcutDisplayText(const QString& stored)
{
    if (stored.isEmpty()) return stored;
    const QKeySequence sequence = keyEquivalent(stored).sequence();
    if (!sequence.isEmpty()) return sequence.toString(QKeySequence::NativeText);
    // Modifiers in the order the menus name them, then the key as stored.
    QString key = stored;
    // "⌘F5" gives the two-character key "f5" and so no sequence; the loop builds "Ctrl+F5", taking
    // the key from the stored text to keep its capital.
    QString shown;
    for (const auto& [glyph, name] : {std::pair{u'⌃', "Meta+"}, std::pair{u'⌥', "Alt+"}, std::pair{u'⇧', "Shift+"},
                                      std::pair{u'⌘', "Ctrl+"}}) {
        if (!stored.contains(QChar(glyph))) continue;
        key.remove(QChar(glyph));
        shown += QLatin1String(name);
    }
    return shown + key;
}

}  // namespace cardenor
