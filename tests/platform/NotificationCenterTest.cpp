/*
 * Registers lambda observers on the one shared notification centre, posts to them and checks what
 * arrives. Both tests register with that same centre, so they use different notification names.
 * The lambdas write to locals by reference and the expectations follow with no event loop run, so
 * delivery must be finished when post returns.
 */
#include <gtest/gtest.h>

#include <memory>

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

TEST(NotificationCenter, AnObserverOfOneObjectIgnoresTheOthers)
{
    QObject context;
    auto mine = std::make_unique<QObject>();
    QObject theirs;
    int forMine = 0, forAny = 0;
    NotificationCenter::shared().observe(QStringLiteral("c.name"), &context, [&](const QVariantMap&) { ++forMine; },
                                         mine.get());
    NotificationCenter::shared().observe(QStringLiteral("c.name"), &context, [&](const QVariantMap&) { ++forAny; });
    NotificationCenter::shared().post(QStringLiteral("c.name"), {}, mine.get());
    // Another sender reaches only the observer without an object, and so does the post with no
    // sender, so the counts end at 1 and 3.
    NotificationCenter::shared().post(QStringLiteral("c.name"), {}, &theirs);
    NotificationCenter::shared().post(QStringLiteral("c.name"));
    EXPECT_EQ(forMine, 1);
    EXPECT_EQ(forAny, 3);

    // Once the object is gone its observer hears nothing more.
    mine.reset();
    // If the destroyed object were remembered as null, it would match this null sender and bring
    // forMine to 2.
    NotificationCenter::shared().post(QStringLiteral("c.name"), {}, nullptr);
    EXPECT_EQ(forMine, 1);
}

}  // namespace
}  // namespace cardenor
