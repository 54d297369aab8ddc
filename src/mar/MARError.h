#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace cardenor {

// A failure of metal-artifact reduction whose text the reader sees under
// the MAR controls.
class MARError : public std::runtime_error {
public:
    explicit MARError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace cardenor
