#pragma once

#include <QString>

#include <ostream>

// Readable texts in failure messages (QString lives in the global namespace).
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
