/*
 * Checks how custom CT window presets are validated, stored, renamed, deleted and loaded. The
 * fixture puts a library, the station preferences and a fake authorizer on top of one user
 * defaults file in a temporary folder. A save passes validation first, then the authorizer if
 * security is on, and then reaches the defaults, the number keys and the change signal. Tests look
 * at these places separately, and often load a second library from the same file to see what was
 * really written. Presets are found by a normalized name, while number keys refer to the exact
 * spelling.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

#include "support/CapturedLog.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/ValueTesting.h"
#include "core/Failure.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CTWindowPreset and outside the unnamed one. It makes failed comparisons readable.
inline void PrintTo(const CTWindowPreset& p, std::ostream* os)
{
    *os << p.name.toStdString() << " " << p.window.width << "/" << p.window.level;
}

namespace {

using Numbers = std::map<QString, QString>;

// The full texts are compared, so a test can tell which rule refused a save and not just that one
// did.
const std::string tooMany = "Three custom CT windows are already saved. Edit or delete a saved preset.";
const std::string duplicate = "A preset with this name already exists.";
const std::string invalid = "Choose a preset name and enter a valid width and level.";
const std::string cancelled = "Authentication cancelled.";

// A fresh folder and library for each test, so presets and settings do not carry over from one to
// the next.
class CTWindowLibraryTest : public ::testing::Test {
protected:
    CTWindowLibraryTest()
        : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults),
          library(std::make_unique<CTWindowLibrary>(defaults, preferences, &authorizer))
    {
    }

    // A library loaded afresh from what the user defaults hold now.
    std::unique_ptr<CTWindowLibrary> reloaded()
    {
        // Reads the file again instead of sharing the live defaults, so unsaved state would show
        // up as a difference. The new defaults stay in a member because the returned library works
        // on them. A second call replaces them, so a library from an earlier call must not be used
        // after that.
        reloadedDefaults = std::make_unique<UserDefaults>(defaults.filePath());
        return std::make_unique<CTWindowLibrary>(*reloadedDefaults, preferences, &authorizer);
    }
    // Returns \"saved\" or the message of the Failure, which lets tables list both outcomes as
    // text. Other exceptions pass through and fail the test.
    std::string saveError(const QString& name, std::optional<QString> replacing, float width, float level)
    {
        try {
            library->save(name, replacing, width, level);
        } catch (const Failure& error) {
            return error.message();
        }
        return "saved";
    }
    std::string deleteError(const QString& name)
    {
        try {
            library->deletePreset(name);
        } catch (const Failure& error) {
            return error.message();
        }
        return "deleted";
    }
    // Takes keys that contain the prefix in exactly this letter case.
    QStringList presetKeys() const { return defaults.keys().filter(QStringLiteral("CTWindowPreset.")); }
    std::vector<QString> names() const
    {
        std::vector<QString> result;
        for (const auto& preset : library->saved()) result.push_back(preset.name);
        return result;
    }
    // Replaces the whole number map and sets security as well, so a call without the second
    // argument turns security off. A failed assertion here ends just this helper; the calling test
    // runs on.
    void setNumbers(Numbers numbers, bool security = false)
    {
        StationConfiguration configuration = preferences.configuration();
        configuration.numberPresets = std::move(numbers);
        configuration.security = security;
        ASSERT_FALSE(preferences.update(configuration));
    }
    Numbers numbers() const { return preferences.configuration().numberPresets; }
    // Writes straight to the defaults, past the library's checks, to prepare entries that save
    // would refuse.
    void store(const QString& key, PlistValue value) { defaults.set(key, std::move(value)); }
    static QByteArray coded(const QString& name, float width, float level)
    {
        return PropertyList::writeBinary(CTWindowPreset{name, {width, level}}.encode());
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The folder must exist before the defaults file in it, and the defaults, preferences
    // and authorizer must outlive the library that uses them.
    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
    FakeAdminAuthorizer authorizer{&preferences};
    std::unique_ptr<CTWindowLibrary> library;
    std::unique_ptr<UserDefaults> reloadedDefaults;
};

// Counts the change signals of a library.
struct ChangeCount {
    // The connection lasts as long as the library and the lambda holds a pointer to this counter.
    // The counter must therefore stay in place and alive for as long as the library can still
    // emit.
    explicit ChangeCount(CTWindowLibrary& library)
    {
        QObject::connect(&library, &CTWindowLibrary::changed, &library, [this] { ++count; });
    }
    int count = 0;
};

TEST_F(CTWindowLibraryTest, SavingStoresTheNamedWindowAsABinaryPropertyList)
{
    ChangeCount changed(*library);
    const CTWindowPreset saved = library->save(QStringLiteral("Custom 1"), std::nullopt, 1500, -600);
    EXPECT_EQ(saved, (CTWindowPreset{QStringLiteral("Custom 1"), {1500, -600}}));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(library->saved(), std::vector{saved});

    // The storage key is the prefix plus the lower-case name, while the name inside the value
    // keeps its spelling.
    const auto stored = defaults.data(QStringLiteral("CTWindowPreset.custom 1"));
    ASSERT_TRUE(stored);
    // bplist00 is the signature at the start of a binary property list.
    EXPECT_TRUE(stored->startsWith("bplist00"));
    const PlistValue value = PropertyList::read(*stored);
    EXPECT_EQ(value.dictValue().at(QStringLiteral("name")), PlistValue("Custom 1"));
    EXPECT_EQ(plistCast<WidthLevel>(value.dictValue().at(QStringLiteral("window"))), (WidthLevel{1500, -600}));
    EXPECT_EQ(reloaded()->saved(), std::vector{saved});
    EXPECT_EQ(authorizer.requests, 0);
}

TEST_F(CTWindowLibraryTest, NamesAndWindowsAreChecked)
{
    struct Case {
        const char* name;
        float width, level;
        std::string result;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Names are trimmed and compared without regard to case, but as a whole: \"Custom\" is
    // reserved while \"Custom 1\" is free, and \"MR soft tissue\" does not clash with \"Soft
    // Tissue\". The smallest width is 1, so 0.999 fails, and the level may be negative but must be
    // finite. Exactly three cases are saved, which is the limit; a further good case would be
    // refused for lack of room.
    const Case cases[] = {
        {"", 400, 40, invalid},
        {"   \n", 400, 40, invalid},
        {"Custom", 400, 40, invalid},
        {"cUSTOM", 400, 40, invalid},
        {"SOFT TISSUE", 400, 40, invalid},
        {" vascular ", 400, 40, invalid},
        {"Wide", 0.999f, 40, invalid},
        {"Wide", inf, 40, invalid},
        {"Wide", nan, 40, invalid},
        {"Wide", 400, inf, invalid},
        {"Wide", 400, nan, invalid},
        {"Wide", 1, -1000, "saved"},
        {"MR soft tissue", 800, 400, "saved"},
        {"Custom 1", 400, 40, "saved"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saveError(QString::fromUtf8(c.name), std::nullopt, c.width, c.level), c.result) << c.name;
    // The list is sorted by name: \"Wide\" was saved first and comes last.
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Custom 1"), QStringLiteral("MR soft tissue"),
                                             QStringLiteral("Wide")}));
    EXPECT_TRUE(CTWindowLibrary::isReserved(QStringLiteral("bone")));
    // isReserved ignores case but does not trim. The \" vascular \" case above shows that save
    // refuses a padded name all the same.
    EXPECT_FALSE(CTWindowLibrary::isReserved(QStringLiteral("Bone ")));
}

TEST_F(CTWindowLibraryTest, AtMostThreeAreAddedButSavedOnesCanBeEditedAndRenamed)
{
    for (const char* name : {"Custom 1", "Custom 3", "Custom 2"})
        library->save(QString::fromUtf8(name), std::nullopt, 400, 40);
    EXPECT_FALSE(library->canAddPreset());
    // Custom 1 to Custom 3 are taken, so there is no name left to suggest.
    EXPECT_EQ(library->suggestedName(), QString());

    const QStringList keys = presetKeys();
    EXPECT_EQ(saveError(QStringLiteral("Fourth"), std::nullopt, 400, 40), tooMany);
    // An edited preset that no longer exists makes the name a new fourth one.
    EXPECT_EQ(saveError(QStringLiteral("Fourth"), QStringLiteral("Gone"), 400, 40), tooMany);
    // A refused save leaves no key behind.
    EXPECT_EQ(presetKeys(), keys);

    // Replacing a saved preset does not raise the count, so it works at the limit.
    EXPECT_EQ(saveError(QStringLiteral("Custom 2"), QStringLiteral("Custom 2"), 500, 50), "saved");
    EXPECT_EQ(library->preset(QStringLiteral("custom 2"))->window, (WidthLevel{500, 50}));
    EXPECT_EQ(saveError(QStringLiteral("Liver wide"), QStringLiteral("Custom 1"), 300, 60), "saved");
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Custom 2"), QStringLiteral("Custom 3"),
                                             QStringLiteral("Liver wide")}));
    // The rename freed this name. It is suggested although three presets are still saved, so the
    // suggestion depends on free names and not on free room.
    EXPECT_EQ(library->suggestedName(), QStringLiteral("Custom 1"));

    library->deletePreset(QStringLiteral("Custom 3"));
    EXPECT_TRUE(library->canAddPreset());
    library->save(QStringLiteral("Custom 1"), std::nullopt, 400, 40);
    // Custom 1 and Custom 2 are in use again, and the lowest free number is 3.
    EXPECT_EQ(library->suggestedName(), QStringLiteral("Custom 3"));
}

TEST_F(CTWindowLibraryTest, ANameBelongsToOnePreset)
{
    library->save(QStringLiteral("Alpha"), std::nullopt, 400, 40);
    library->save(QStringLiteral("Beta"), std::nullopt, 400, 40);
    EXPECT_EQ(saveError(QStringLiteral("ALPHA"), std::nullopt, 100, 10), duplicate);
    // Editing Beta does not allow it to take a name that belongs to Alpha. There is room for a
    // third preset, so the limit cannot be the reason for a refusal here.
    EXPECT_EQ(saveError(QStringLiteral("alpha"), QStringLiteral("Beta"), 100, 10), duplicate);
    EXPECT_EQ(saveError(QStringLiteral("alpha"), QStringLiteral("Gone"), 100, 10), duplicate);

    // Composed and decomposed accents are one name.
    library->save(QStringLiteral("Cafe\u0301"), std::nullopt, 400, 40);
    // The key uses the composed, lower-case form, which is what makes both spellings meet; the
    // preset itself keeps the accent as it was typed.
    EXPECT_TRUE(defaults.data(QStringLiteral("CTWindowPreset.caf\u00e9")));
    EXPECT_EQ(library->preset(QStringLiteral("CAF\u00c9"))->name, QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(saveError(QStringLiteral("Caf\u00e9"), std::nullopt, 100, 10), duplicate);
    // Lookup ignores case and accent form, but not surrounding spaces.
    EXPECT_EQ(library->preset(QStringLiteral(" Alpha")), std::nullopt);
}

TEST_F(CTWindowLibraryTest, RenamingRewritesTheNumberKeysThatNamedTheOldName)
{
    library->save(QStringLiteral("Alpha"), std::nullopt, 400, 40);
    // Keys 5 and 7 hold the exact name, key 6 differs in case and key 1 names a built-in window,
    // so each kind of match is covered.
    setNumbers({{"1", "Soft Tissue"}, {"5", "Alpha"}, {"6", "alpha"}, {"7", "Alpha"}});

    // Letter case only: the key stays and now holds the new name.
    library->save(QStringLiteral("  ALPHA "), QStringLiteral("Alpha"), 410, 41);
    EXPECT_EQ(presetKeys(), QStringList{QStringLiteral("CTWindowPreset.alpha")});
    EXPECT_EQ(reloaded()->saved(), (std::vector<CTWindowPreset>{{QStringLiteral("ALPHA"), {410, 41}}}));
    // Key 6 keeps \"alpha\": a number key follows a rename only when it matched the old spelling
    // exactly.
    EXPECT_EQ(numbers(), (Numbers{{"1", "Soft Tissue"}, {"5", "ALPHA"}, {"6", "alpha"}, {"7", "ALPHA"}}));

    library->save(QStringLiteral("Beta"), QStringLiteral("ALPHA"), 420, 42);
    // The new name makes a new storage key, so the old entry has to go or the preset would come
    // back twice on the next load.
    EXPECT_EQ(presetKeys(), QStringList{QStringLiteral("CTWindowPreset.beta")});
    EXPECT_EQ(names(), std::vector{QStringLiteral("Beta")});
    EXPECT_EQ(numbers(), (Numbers{{"1", "Soft Tissue"}, {"5", "Beta"}, {"6", "alpha"}, {"7", "Beta"}}));

    // An update under the same name leaves the number keys alone.
    setNumbers({{"5", "Beta"}, {"6", "beta"}});
    library->save(QStringLiteral("Beta"), QStringLiteral("Beta"), 430, 43);
    EXPECT_EQ(numbers(), (Numbers{{"5", "Beta"}, {"6", "beta"}}));
}

TEST_F(CTWindowLibraryTest, DeletingRemovesThePresetAndTheNumberKeysNamingItExactly)
{
    library->save(QStringLiteral("Alpha"), std::nullopt, 400, 40);
    library->save(QStringLiteral("Beta"), std::nullopt, 400, 40);
    setNumbers({{"1", "Soft Tissue"}, {"5", "Alpha"}, {"6", "alpha"}, {"7", "Beta"}, {"8", "Alpha"}});
    ChangeCount changed(*library);

    library->deletePreset(QStringLiteral("Alpha"));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(names(), std::vector{QStringLiteral("Beta")});
    EXPECT_EQ(presetKeys(), QStringList{QStringLiteral("CTWindowPreset.beta")});
    // Keys 5 and 8 are dropped, not left empty. Key 6 stays, as its spelling differs from the
    // deleted name.
    EXPECT_EQ(numbers(), (Numbers{{"1", "Soft Tissue"}, {"6", "alpha"}, {"7", "Beta"}}));

    // A name not saved: nothing happens, and nobody is asked.
    setNumbers(numbers(), true);
    authorizer.grants = false;
    EXPECT_EQ(deleteError(QStringLiteral("Alpha")), "deleted");
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(authorizer.requests, 0);
}

TEST_F(CTWindowLibraryTest, ProtectedWhileSecurityIsOn)
{
    library->save(QStringLiteral("Alpha"), std::nullopt, 400, 40);
    setNumbers({{"5", "Alpha"}}, true);
    // Copies the stored values before the refused attempts, to show afterwards that nothing was
    // touched. The preset itself was saved while security was still off.
    const PlistDict before = [&] {
        PlistDict all;
        for (const QString& key : defaults.keys()) all[key] = *defaults.object(key);
        return all;
    }();
    ChangeCount changed(*library);

    authorizer.grants = false;
    EXPECT_EQ(saveError(QStringLiteral("Custom 1"), std::nullopt, 1500, -600), cancelled);
    EXPECT_EQ(saveError(QStringLiteral("Beta"), QStringLiteral("Alpha"), 1500, -600), cancelled);
    EXPECT_EQ(deleteError(QStringLiteral("Alpha")), cancelled);
    // One request for each of the three attempts, the rename included.
    EXPECT_EQ(authorizer.requests, 3);
    EXPECT_EQ(changed.count, 0);
    EXPECT_EQ(names(), std::vector{QStringLiteral("Alpha")});
    EXPECT_EQ(numbers(), (Numbers{{"5", "Alpha"}}));
    // at() throws for a key that was added, and the size comparison below catches one that was
    // removed.
    for (const QString& key : defaults.keys()) EXPECT_EQ(before.at(key), *defaults.object(key)) << key.toStdString();
    EXPECT_EQ(defaults.keys().size(), qsizetype(before.size()));

    // Validation comes before the question.
    EXPECT_EQ(saveError(QStringLiteral("Lung"), std::nullopt, 400, 40), invalid);
    EXPECT_EQ(authorizer.requests, 3);

    // From the settings window nobody is asked; granted requests go ahead.
    authorizer.settingsKey = true;
    // grants is still false, so this save can succeed only by skipping the question.
    EXPECT_EQ(saveError(QStringLiteral("Custom 1"), std::nullopt, 1500, -600), "saved");
    EXPECT_EQ(authorizer.requests, 3);
    authorizer.settingsKey = false;
    authorizer.grants = true;
    EXPECT_EQ(deleteError(QStringLiteral("Alpha")), "deleted");
    EXPECT_EQ(authorizer.requests, 4);

    // With security off nobody is asked.
    setNumbers({}, false);
    // A refusing authorizer makes sure that the save works because it is not asked, not because it
    // agrees.
    authorizer.grants = false;
    EXPECT_EQ(saveError(QStringLiteral("Custom 2"), std::nullopt, 1500, -600), "saved");
    EXPECT_EQ(authorizer.requests, 4);
}

TEST_F(CTWindowLibraryTest, TheSharedAuthorizerRefusesUntilOneIsInstalled)
{
    // No authorizer is passed, so the library falls back on the shared one.
    CTWindowLibrary shared(defaults, preferences);
    setNumbers({}, true);
    EXPECT_THROW(shared.save(QStringLiteral("Alpha"), std::nullopt, 400, 40), Failure);
    AdminAuthorizer::setShared(&authorizer);
    // The same library succeeds once an authorizer is installed, so the shared one is looked up
    // when needed and not fixed at construction.
    EXPECT_NO_THROW(shared.save(QStringLiteral("Alpha"), std::nullopt, 400, 40));
    // The shared pointer is global and the authorizer ends with this test, so it must be cleared
    // or later tests would reach a dead object.
    AdminAuthorizer::setShared(nullptr);
    EXPECT_EQ(authorizer.requests, 1);
}

TEST_F(CTWindowLibraryTest, LoadingKeepsValidPresetsInNaturalOrderAndLeavesTheRestAlone)
{
    // Four valid entries, one more than save allows, stored out of order. Each key is the
    // lower-case form of the name inside, which loading requires.
    store(QStringLiteral("CTWindowPreset.custom 10"), coded(QStringLiteral("Custom 10"), 400, 40));
    store(QStringLiteral("CTWindowPreset.custom 2"), coded(QStringLiteral("custom 2"), 400, 40));
    store(QStringLiteral("CTWindowPreset.custom 1"), coded(QStringLiteral("Custom 1"), 400, 40));
    store(QStringLiteral("CTWindowPreset.b"), coded(QStringLiteral("b"), 1, -1000));
    // Skipped: a key made from another name, not data, not a preset, a
    // reserved or empty name, a bad window, another prefix.
    store(QStringLiteral("CTWindowPreset.other"), coded(QStringLiteral("Wide"), 400, 40));
    store(QStringLiteral("CTWindowPreset.text"), PlistValue("Wide"));
    store(QStringLiteral("CTWindowPreset.broken"), PlistValue(QByteArray("bplist00 not really")));
    store(QStringLiteral("CTWindowPreset.lung"), coded(QStringLiteral("Lung"), 400, 40));
    store(QStringLiteral("CTWindowPreset."), coded(QString(), 400, 40));
    store(QStringLiteral("CTWindowPreset.narrow"), coded(QStringLiteral("Narrow"), 0.5f, 40));
    store(QStringLiteral("CTWindowPreset.high"),
          coded(QStringLiteral("High"), 400, std::numeric_limits<float>::infinity()));
    store(QStringLiteral("ctwindowpreset.low"), coded(QStringLiteral("Low"), 400, 40));
    // Remembered so that the check below can show that loading removes or repairs nothing.
    const QStringList keys = defaults.keys();

    const test::CapturedLog log;
    const auto loaded = reloaded();
    std::vector<QString> loadedNames;
    for (const auto& preset : loaded->saved()) loadedNames.push_back(preset.name);
    // Digits are compared as numbers, so 2 comes before 10, and case is ignored, so \"b\" comes
    // before \"Custom 1\".
    EXPECT_EQ(loadedNames, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("Custom 1"),
                                                 QStringLiteral("custom 2"), QStringLiteral("Custom 10")}));
    // Loading keeps presets beyond the limit; the limit only stops new ones.
    EXPECT_FALSE(loaded->canAddPreset());
    // The saved \"custom 2\" counts as Custom 2 in spite of its lower case, so 3 is the first free
    // number.
    EXPECT_EQ(loaded->suggestedName(), QStringLiteral("Custom 3"));
    EXPECT_EQ(reloadedDefaults->keys(), keys);
    // The one that does not decode as a preset is named in the log.
    const std::vector<QString> warnings = log.warnings(QStringLiteral("cardenor.display"));
    // Just the broken property list is reported; the other skipped entries pass without a warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("CTWindowPreset.broken"))) << warnings[0].toStdString();
}

TEST_F(CTWindowLibraryTest, AFailedWriteIsReportedAndKeptForTheSession)
{
    // A plain file stands where the defaults would need a folder, so writing below it fails
    // whatever the user's permissions are.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults unwritable(folder.filePath(QStringLiteral("blocker/Defaults.plist")));
    StationPreferences unwritablePreferences(unwritable);
    CTWindowLibrary failing(unwritable, unwritablePreferences, &authorizer);
    try {
        failing.save(QStringLiteral("Alpha"), std::nullopt, 400, 40);
        FAIL() << "a failed write was not reported";
    } catch (const Failure& error) {
        // The library passes on the message that the defaults recorded for the failed write.
        EXPECT_EQ(QString::fromStdString(error.message()), unwritable.lastError());
        EXPECT_TRUE(error.message().starts_with("The settings could not be saved"));
    }
    // save throws, yet the preset stays in memory and can be used until the library goes away.
    EXPECT_EQ(failing.saved().size(), 1u);
    EXPECT_TRUE(failing.preset(QStringLiteral("Alpha")));
}

}  // namespace
}  // namespace cardenor
