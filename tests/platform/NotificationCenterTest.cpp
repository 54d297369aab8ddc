#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"

namespace cardenor {
namespace {

TEST(NotificationCenter, DeliversByNameWithUserInfo)
{
    QObject context;
    QVariantMap received;
    int other = 0;
    NotificationCenter::shared().observe(QStringLiteral("a.name"), &context, [&](const QVariantMap& info) { received = info; });
    NotificationCenter::shared().observe(QStringLiteral("b.name"), &context, [&](const QVariantMap&) { ++other; });
    NotificationCenter::shared().post(QStringLiteral("a.name"), {{QStringLiteral("command"), QStringLiteral("Zoom")}});
    EXPECT_EQ(received.value(QStringLiteral("command")).toString(), QStringLiteral("Zoom"));
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace cardenor
