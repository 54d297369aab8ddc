#pragma once

#include <QPalette>
#include <QString>

// The look of every window of the application: Qt's Fusion style with the
// palette the `theme` setting names. This is the one place that builds and
// applies the application palette; whatever colours the palette further
// (the accent in Highlight) is applied right after it, from here.
namespace cardenor::AppTheme {

// "Dark Mode" and "Light Mode" (exact text) give our dark and light
// palettes; anything else the platform's own palette.
QPalette palette(const QString& theme);

// Sets the Fusion style once (with the edges of check boxes and scroll bar
// handles drawn 3:1 from their ground), then the theme's palette for the whole
// application: every open window changes at once.
void apply(const QString& theme);

}  // namespace cardenor::AppTheme
