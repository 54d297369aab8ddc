/*
 * Builds a new collator on each call from the default QLocale, with English standing in for C.
 */
#include "platform/LocalizedCompare.h"

namespace cardenor {

QCollator localizedStandardCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace cardenor
