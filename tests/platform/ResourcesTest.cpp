/*
 * Checks how a resource's name and type become a file path, against the source tree's resources
 * folder and a temporary override folder. The fixture points the override variable at an empty
 * folder before each test and puts the environment back afterwards, so the tests do not affect one
 * another.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Resources.h"

namespace cardenor {
namespace {

// Sets the override folder for one test and restores the environment.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is read before it is replaced. The separate flag is needed because qgetenv
        // gives an empty array both for an unset variable and for one set to nothing.
        previous = qgetenv(Resources::overrideVariable);
        hadPrevious = qEnvironmentVariableIsSet(Resources::overrideVariable);
        qputenv(Resources::overrideVariable, folder.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (hadPrevious)
            qputenv(Resources::overrideVariable, previous);
        else
            qunsetenv(Resources::overrideVariable);
    }
    void write(const QString& name)
    {
        // The file closes when it goes out of scope, so it is complete on disk before the lookup.
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
};

TEST_F(ResourcesTest, OverrideFolderComesFirstThenTheBuiltInFolder)
{
    const QString builtIn = QStringLiteral(CARDENOR_SOURCE_DIR "/resources/NuclearPalettes.rgba");
    EXPECT_EQ(Resources::builtInFolder(), QStringLiteral(CARDENOR_SOURCE_DIR "/resources"));
    EXPECT_EQ(QFileInfo(*Resources::path(QStringLiteral("NuclearPalettes"), QStringLiteral("rgba"))),
              QFileInfo(builtIn));

    write(QStringLiteral("NuclearPalettes.rgba"));
    write(QStringLiteral("Only"));
    EXPECT_EQ(Resources::path(QStringLiteral("NuclearPalettes"), QStringLiteral("rgba")),
              folder.filePath(QStringLiteral("NuclearPalettes.rgba")));
    // With an empty type the name stands alone: the file is "Only", with no dot after it.
    EXPECT_EQ(Resources::path(QStringLiteral("Only"), QString()), folder.filePath(QStringLiteral("Only")));
    // Files in sub-folders of the built-in folder are still found.
    EXPECT_TRUE(Resources::path(QStringLiteral("swatches/swatch-BW"), QStringLiteral("png")));
}

TEST_F(ResourcesTest, MissingFilesAndFoldersGiveNothing)
{
    EXPECT_FALSE(Resources::path(QStringLiteral("NoSuchResource"), QStringLiteral("txt")));
    // The file exists as ".rgba", so the type has to match in case.
    EXPECT_FALSE(Resources::path(QStringLiteral("NuclearPalettes"), QStringLiteral("RGBA")));
    // A folder is not a resource file.
    QDir(folder.path()).mkdir(QStringLiteral("Folder.txt"));
    EXPECT_FALSE(Resources::path(QStringLiteral("Folder"), QStringLiteral("txt")));
    EXPECT_FALSE(Resources::path(QStringLiteral("swatches"), QString()));
}

}  // namespace
}  // namespace cardenor
