/*
 * Shows a stack-held viewer window and checks its title, size and closing.
 */
#include <gtest/gtest.h>

#include "app/ViewerWindow.h"

namespace cardenor {
namespace {

TEST(ViewerWindow, OpensTitledCardenorAtItsDefaultSize)
{
    ViewerWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Cardenor"));
    EXPECT_EQ(window.size(), QSize(1380, 860));
    // False here would mean the close event was refused.
    EXPECT_TRUE(window.close());
}

}  // namespace
}  // namespace cardenor
