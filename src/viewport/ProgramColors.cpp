#include "viewport/ProgramColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace cardenor {

const QColor& windowBackgroundColor()
{
    static const QColor colour = QGuiApplication::palette().color(QPalette::Window);
    return colour;
}

}  // namespace cardenor
