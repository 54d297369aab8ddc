/*
 * Exercises how station preferences are loaded, migrated, repaired and saved, each case against a
 * defaults file in its own temporary folder. Tests plant raw JSON bytes through one UserDefaults
 * object and read them back through another on the same file, so what they compare has passed
 * through the file, not through shared memory. Saving goes through update(), which returns nullopt
 * on success and a value on refusal. The last two tests form a pair: one saves a record, then
 * starts this test binary again so that the other reads it in a separate process.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "platform/PlistJson.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

namespace cardenor {
namespace {

using Keys = std::map<QString, QString>;

class StationPreferencesTest : public ::testing::Test {
protected:
    QString file() const { return folder.filePath(QStringLiteral("Defaults.plist")); }
    // Writes the bytes straight under the key, bypassing StationPreferences, so a test can plant
    // old, incomplete or malformed records that update() would not produce.
    void store(const QByteArray& json)
    {
        UserDefaults(file()).set(StationPreferences::defaultsKey, PlistValue(json));
    }
    // The record a fresh store loads from what is stored now.
    StationConfiguration loaded()
    {
        UserDefaults defaults(file());
        return StationPreferences(defaults).configuration();
    }
    // A complete stored record with the given changes.
    QByteArray complete(const std::function<void(PlistDict&)>& change)
    {
        // Starting from the encoded defaults leaves no field missing, so the load result depends
        // only on the change made here.
        PlistValue value = StationConfiguration().encode();
        change(value.dictValue());
        return writeJson(value);
    }

    QTemporaryDir folder;
};

TEST_F(StationPreferencesTest, NoStoredRecordGivesTheDefaults)
{
    EXPECT_EQ(loaded(), StationConfiguration());
}

TEST_F(StationPreferencesTest, OldRecordIsMergedOverTheDefaultsAndMigrated)
{
    store(R"({"keys":{"ROI":"R","Zoom":"Z"}})");
    StationConfiguration expected;
    // The stored table replaces the default one instead of being merged binding by binding: ROI's
    // "R" moves to VOI, Zoom keeps "Z", and migration adds just the last two entries.
    expected.keys = {{QStringLiteral("VOI"), QStringLiteral("R")},
                     {QStringLiteral("Zoom"), QStringLiteral("Z")},
                     {QStringLiteral("Close Study"), QStringLiteral("⌘W")},
                     {QStringLiteral("Unfuse"), QStringLiteral("X")}};
    EXPECT_EQ(loaded(), expected);
}

TEST_F(StationPreferencesTest, MigrationCases)
{
    const QString close = QStringLiteral("Close Study"), unfuse = QStringLiteral("Unfuse");
    // Current schema, complete: loads as stored, a removed binding stays removed.
    store(complete([&](PlistDict& d) { d[QStringLiteral("keys")].dictValue().erase(close); }));
    StationConfiguration record = loaded();
    EXPECT_FALSE(record.keys.count(close));
    // This is the number of default bindings less Close Study, so it has to follow when a default
    // binding is added or removed.
    EXPECT_EQ(record.keys.size(), 14u);

    // Schema 2, ⌘W bound to another action, no Unfuse and no X binding.
    store(R"({"shortcutSchema":2,"keys":{"Quit Viewer":"⌘W","Zoom":"Z"}})");
    record = loaded();
    // Unfuse gains the free X, while Close Study stays absent and Quit Viewer keeps ⌘W.
    EXPECT_EQ(record.keys, (Keys{{QStringLiteral("Quit Viewer"), QStringLiteral("⌘W")},
                                {QStringLiteral("Zoom"), QStringLiteral("Z")},
                                {unfuse, QStringLiteral("X")}}));
    EXPECT_EQ(record.shortcutSchema, 3);

    // Schema 2 with no bindings at all.
    store(R"({"shortcutSchema":2,"keys":{}})");
    record = loaded();
    // An empty table stays empty: not even Unfuse is added, though X is free, yet the schema
    // number still rises to 3.
    EXPECT_TRUE(record.keys.empty());
    EXPECT_EQ(record.shortcutSchema, 3);

    // A later schema, otherwise complete: unchanged, keeping its number.
    store(complete([&](PlistDict& d) {
        d[QStringLiteral("shortcutSchema")] = PlistValue(4);
        d[QStringLiteral("keys")].dictValue().erase(unfuse);
    }));
    record = loaded();
    EXPECT_EQ(record.shortcutSchema, 4);
    EXPECT_FALSE(record.keys.count(unfuse));

    // A JSON array counts as an empty stored object.
    store("[1,2]");
    EXPECT_EQ(loaded(), StationConfiguration());
}

TEST_F(StationPreferencesTest, UnrepairableRecordLoadsDefaultsAndIsKeptAside)
{
    // The first value is valid JSON with text where fps needs a number, the second is not JSON. In
    // the first, the usable theme is dropped too, since the whole record falls back to the
    // defaults.
    for (const QByteArray& bad : {QByteArray(R"({"fps":"fast","theme":"Light Mode"})"), QByteArray("{not json")}) {
        store(bad);
        EXPECT_EQ(loaded(), StationConfiguration()) << bad.toStdString();
        UserDefaults defaults(file());
        EXPECT_EQ(defaults.data(StationPreferences::unreadableKey), bad);

        // The next update replaces the record, the kept bytes stay.
        StationPreferences preferences(defaults);
        EXPECT_EQ(preferences.update(StationConfiguration()), std::nullopt);
        EXPECT_EQ(UserDefaults(file()).data(StationPreferences::unreadableKey), bad);
    }
    // A record that only fails the strict pass is repaired, not kept aside.
    UserDefaults(file()).remove(StationPreferences::unreadableKey);
    store(R"({"theme":"Light Mode"})");
    EXPECT_EQ(loaded().theme, QStringLiteral("Light Mode"));
    // The bytes kept by the loop were removed beforehand, so anything found here would come from
    // this load.
    EXPECT_FALSE(UserDefaults(file()).object(StationPreferences::unreadableKey));
}

TEST_F(StationPreferencesTest, UpdateStoresBeforeSignallingAndAlwaysRewrites)
{
    UserDefaults defaults(file());
    StationPreferences preferences(defaults);
    StationConfiguration changed;
    changed.fps = 30;
    std::optional<StationConfiguration> seen;
    // Reading the configuration inside the handler shows that the new record is already in place
    // when the signal fires.
    QObject::connect(&preferences, &StationPreferences::changed, [&] { seen = preferences.configuration(); });
    int writes = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&] { ++writes; });

    EXPECT_EQ(preferences.update(changed), std::nullopt);
    EXPECT_EQ(seen, changed);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(UserDefaults(file()).data(StationPreferences::defaultsKey), changed.encodeJSON());

    // Cleared so that the next comparison can pass only if saving an identical record signals
    // again.
    seen.reset();
    EXPECT_EQ(preferences.update(changed), std::nullopt);
    EXPECT_EQ(seen, changed);
    EXPECT_EQ(writes, 2);
}

TEST_F(StationPreferencesTest, RecordWithANonFiniteNumberIsRefused)
{
    UserDefaults defaults(file());
    StationPreferences preferences(defaults);
    int emitted = 0;
    QObject::connect(&preferences, &StationPreferences::changed, [&] { ++emitted; });
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        StationConfiguration record;
        record.suvMax = bad;
        EXPECT_TRUE(preferences.update(record).has_value());
        // Starts again from the defaults so that the accent component is the only non-finite
        // number, separate from the suvMax case.
        record = StationConfiguration();
        record.customAccentRGB[1] = bad;
        EXPECT_TRUE(preferences.update(record).has_value());
    }
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(preferences.configuration(), StationConfiguration());
    // A refusal leaves no trace: no signal, the configuration in memory unchanged, and nothing
    // written under the key.
    EXPECT_FALSE(UserDefaults(file()).object(StationPreferences::defaultsKey));
}

// Uses no fixture because the file belongs to the parent's temporary folder. In an ordinary run
// the variable is unset and the test skips.
TEST(StationPreferencesChild, Read)
{
    const QString file = qEnvironmentVariable("CARDENOR_DEFAULTS_FILE");
    if (file.isEmpty()) GTEST_SKIP() << "run by StationPreferencesTest.UpdateSurvivesANewProcess";
    UserDefaults defaults(file);
    const StationConfiguration record = StationPreferences(defaults).configuration();
    EXPECT_EQ(record.lut, QStringLiteral("PET"));
    EXPECT_EQ(record.hiddenOverlays, std::set<QString>{QStringLiteral("Age")});
    EXPECT_EQ(record.keys.at(QStringLiteral("Zoom")), QStringLiteral("⌃⌥Z"));
}

TEST_F(StationPreferencesTest, UpdateSurvivesANewProcess)
{
    {
        // The inner scope destroys both objects before the child starts, so the child depends on
        // nothing they still hold.
        UserDefaults defaults(file());
        StationPreferences preferences(defaults);
        StationConfiguration record;
        record.lut = QStringLiteral("PET");
        record.hiddenOverlays = {QStringLiteral("Age")};
        record.keys[QStringLiteral("Zoom")] = QStringLiteral("⌃⌥Z");
        ASSERT_EQ(preferences.update(record), std::nullopt);
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CARDENOR_DEFAULTS_FILE"), file());
    child.setProcessEnvironment(environment);
    // The filter limits the child to the reading test; without it the child would run this test
    // too and start a further process.
    child.start(QStringLiteral(CARDENOR_TEST_BINARY), {QStringLiteral("--gtest_filter=StationPreferencesChild.Read")});
    // Waits up to 60 seconds and stops the test on a timeout, as the exit code means nothing until
    // the child has finished.
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

}  // namespace
}  // namespace cardenor
