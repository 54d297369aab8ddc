// Import into the database folder: the walk, archives, managed copies and
// the records that name them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/Failure.h"
#include "core/ImportError.h"
#include "database/RepointedInstances.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"
#include "ImportTesting.h"
#include "platform/Folders.h"
#include "platform/PrivateFiles.h"

namespace cardenor::test {
namespace {

using DatabaseFiles::importDICOM;

class DatabaseImportTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path database() const { return root() / "db"; }
    fs::path source() const { return root() / "source"; }

    // The private temporary folder's items: an import leaves none behind.
    std::set<std::string> workFolders() const { return names(fs::path(privateTemporaryFolder().toStdString())); }

    std::set<QString> allSeriesFiles(const StudyRecord& record) const
    {
        std::set<QString> files;
        for (const auto& [uid, series] : record.series.value_or(SeriesMap()))
            for (const auto& [sop, instance] : series.images) files.insert(instance.file);
        return files;
    }

    QTemporaryDir dir;
};

TEST_F(DatabaseImportTest, NestedArchivesAreCopiedByContentAndASecondImportWritesNothing)
{
    const Bytes a = ctFile("1.2.3.1.1"), b = ctFile("1.2.3.1.2"), c = ctFile("1.2.3.1.3");
    const fs::path inner = root() / "inner.zip";
    writeZip(inner.string(), {{"series/IM2", text(b)}, {"series/.IM3", text(c)}});
    std::ifstream in(inner, std::ios::binary);
    const std::string innerBytes{std::istreambuf_iterator<char>(in), {}};
    fs::create_directories(source());
    const fs::path outer = source() / "study.zip";
    writeZip(outer.string(), {{"IM1", text(a)}, {"nested/inner.zip", innerBytes}});
    const std::set<std::string> before = workFolders();

    const StudyImport result = importDICOM(q(outer), importSettings(database()));

    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord& study = result.catalog.at("1.2.3");
    const std::set<QString> copies{managedCopy(database(), "1.2.3", a), managedCopy(database(), "1.2.3", b),
                                   managedCopy(database(), "1.2.3", c)};
    EXPECT_EQ(study.files, copies);
    EXPECT_EQ(allSeriesFiles(study), copies);
    EXPECT_EQ(study.folder, DatabaseFiles::managedStudyFolder(q(database()), "1.2.3"));
    for (const QString& copy : copies) EXPECT_TRUE(fs::is_regular_file(copy.toStdString())) << copy.toStdString();
    EXPECT_EQ(fileBytes(managedCopy(database(), "1.2.3", b)).toStdString(), text(b));
    EXPECT_EQ(fs::status(database() / "DICOM").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(workFolders(), before);

    const auto written = tree(database());
    const StudyImport again = importDICOM(q(outer), importSettings(database()));
    EXPECT_EQ(again.catalog.at("1.2.3").files, copies);
    EXPECT_EQ(tree(database()), written);
    EXPECT_EQ(workFolders(), before);
}

TEST_F(DatabaseImportTest, TheWorkFolderIsPrivateAndGoesAway)
{
    fs::path work, child;
    {
        ImportWorkFolder folder;
        work = folder.path();
        EXPECT_EQ(work.parent_path(), fs::path(privateTemporaryFolder().toStdString()));
        EXPECT_FALSE(fs::exists(work));  // created with the first archive
        child = folder.makeArchiveFolder();
        EXPECT_EQ(child.parent_path(), work);
        EXPECT_NE(folder.makeArchiveFolder(), child);
        for (const fs::path& path : {work, child})
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        put(child / "x", {1});
    }
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(DatabaseImportTest, HostileArchiveEntriesWriteNothingOutsideTheExtractionFolder)
{
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    const std::string absolute = (outside / "abs.dcm").string();
    const Bytes file = ctFile("1.2.3.1.1");
    fs::create_directories(source());
    writeZip((source() / "evil.zip").string(),
             {{"../up.dcm", text(file)},
              {"../../../../../../../../" + (outside / "deep.dcm").relative_path().string(), text(file)},
              {absolute, text(file)},
              {"link", outside.string(), ZipEntry::Kind::symlink},
              {"link/through.dcm", text(file)},
              {"tolink", (outside / "target.dcm").string(), ZipEntry::Kind::symlink}});
    const std::set<std::string> work = workFolders();

    const StudyImport result = importDICOM(q(source() / "evil.zip"), importSettings(database()));

    EXPECT_EQ(names(outside), std::set<std::string>{});
    EXPECT_EQ(names(source()), std::set<std::string>{"evil.zip"});
    EXPECT_EQ(workFolders(), work);
    // Only the entry that lands inside (in a fresh folder "link") is imported.
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.at("1.2.3").files, std::set<QString>{managedCopy(database(), "1.2.3", file)});
    // Each member left out says so.
    const QString outsideNotice = QStringLiteral("\u201D: its path leads out of the archive.");
    const QString linkNotice = QStringLiteral("\u201D: it is a link or not a regular file.");
    EXPECT_EQ(result.issues,
              (QStringList{"evil.zip \u00B7 Skipped the member \u201C../up.dcm" + outsideNotice,
                           "evil.zip \u00B7 Skipped the member \u201C../../../../../../../../" +
                               q(fs::path(outside / "deep.dcm").relative_path()) + outsideNotice,
                           "evil.zip \u00B7 Skipped the member \u201C" + QString::fromStdString(absolute) + outsideNotice,
                           "evil.zip \u00B7 Skipped the member \u201Clink" + linkNotice,
                           "evil.zip \u00B7 Skipped the member \u201Ctolink" + linkNotice}));
}

TEST_F(DatabaseImportTest, LinkModeLeavesAPlainFolderWhereItIs)
{
    put(source() / "b/IM2", ctFile("1.2.3.1.2"));
    put(source() / "a/IM1", ctFile("1.2.3.1.1"));
    put(source() / ".hidden/IM3", ctFile("1.2.3.1.3"));
    put(source() / ".IM4", ctFile("1.2.3.1.4"));
    put(source() / "a/._IM1", ctFile("1.2.3.1.5"));
    put(source() / "__MACOSX/IM6", ctFile("1.2.3.1.6"));
    put(source() / "DicomDir", ctFile("1.2.3.1.7"));
    put(source() / "notes.txt", {'h', 'i'});
    put(source() / "b/notes.txt", {'h', 'o'});
    fs::create_symlink(source() / "a/IM1", source() / "a/link");
    fs::create_directories(root() / "elsewhere");
    put(root() / "elsewhere/IM8", ctFile("1.2.3.1.8"));
    fs::create_directory_symlink(root() / "elsewhere", source() / "linked-folder");
    writeZip((source() / "packed.zip").string(), {{"IM9", text(ctFile("1.2.3.1.9"))}});

    // Archives off: a ZIP inside the folder is passed over without a word.
    const StudyImport result = importDICOM(q(source()) + "/", importSettings(database(), false, false));

    ASSERT_EQ(result.catalog.size(), 1u);
    const StudyRecord& study = result.catalog.at("1.2.3");
    EXPECT_EQ(study.files, (std::set<QString>{q(source() / "a/IM1"), q(source() / "b/IM2")}));
    EXPECT_EQ(allSeriesFiles(study), study.files);
    EXPECT_EQ(study.folder, q(source()));
    // Links are not followed, and say so; each notice names its file by
    // its path below the folder.
    ASSERT_EQ(result.issues.size(), 4);
    EXPECT_EQ(result.issues[0], "a/link \u00B7 Skipped: a link is not followed inside an imported folder.");
    EXPECT_EQ(result.issues[1], "linked-folder \u00B7 Skipped: a link is not followed inside an imported folder.");
    EXPECT_TRUE(result.issues[2].startsWith("b/notes.txt \u00B7 ")) << result.issues[2].toStdString();
    EXPECT_TRUE(result.issues[3].startsWith("notes.txt \u00B7 ")) << result.issues[3].toStdString();
    EXPECT_FALSE(fs::exists(database()));
}

TEST_F(DatabaseImportTest, WalkOrderIsByNamePerFolder)
{
    put(source() / "b", {1});
    put(source() / "a/z", {1});
    put(source() / "a/y", {1});
    put(source() / "C", {1});
    DatabaseFiles::ImportWalk walk;
    DatabaseFiles::collectImportFiles(source(), false, importSettings(database()), walk);
    EXPECT_EQ(walk.files, (std::vector<fs::path>{source() / "C", source() / "a/y", source() / "a/z", source() / "b"}));
    EXPECT_TRUE(walk.archiveMembers.empty());
}

// A name that is not valid UTF-8 reaches the file system as it is: copied,
// the file is imported and its record names the copy; left in place it
// cannot be catalogued by name and a notice says so.
TEST_F(DatabaseImportTest, AFileNameThatIsNotUTF8)
{
    const Bytes bad = ctFile("1.2.3.1.1"), good = ctFile("1.2.3.1.2");
    put(source() / "bad\xff name.dcm", bad);
    put(source() / "good.dcm", good);

    const StudyImport copied = importDICOM(q(source()), importSettings(database(), true));
    EXPECT_TRUE(copied.issues.isEmpty()) << copied.issues.join(u'\n').toStdString();
    const std::set<QString> copies{managedCopy(database(), "1.2.3", bad), managedCopy(database(), "1.2.3", good)};
    ASSERT_EQ(copied.catalog.size(), 1u);
    EXPECT_EQ(copied.catalog.at("1.2.3").files, copies);
    EXPECT_EQ(allSeriesFiles(copied.catalog.at("1.2.3")), copies);
    EXPECT_EQ(fileBytes(managedCopy(database(), "1.2.3", bad)).toStdString(), text(bad));

    const StudyImport linked = importDICOM(q(source()), importSettings(database()));
    EXPECT_EQ(linked.catalog.at("1.2.3").files, std::set<QString>{q(source() / "good.dcm")});
    EXPECT_EQ(linked.issues, QStringList{QStringLiteral("bad\uFFFD name.dcm \u00B7 This file\u2019s name is not valid "
                                                        "UTF-8: it can be imported only by copying it into the database.")});
}

TEST_F(DatabaseImportTest, CopyModeSharesOneCopyBetweenIdenticalFiles)
{
    const Bytes one = ctFile("1.2.3.1.1"), two = ctFile("1.2.3.1.2");
    put(source() / "IM1", one);
    put(source() / "IM1-again", one);
    put(source() / "IM2", two);

    const StudyImport result = importDICOM(q(source()), importSettings(database(), true));

    const StudyRecord& study = result.catalog.at("1.2.3");
    EXPECT_EQ(study.files, (std::set<QString>{managedCopy(database(), "1.2.3", one), managedCopy(database(), "1.2.3", two)}));
    // Three files, two copies: the study is not wholly in its managed folder.
    EXPECT_EQ(study.folder, q(source()));
    EXPECT_EQ(allSeriesFiles(study), study.files);
    EXPECT_TRUE(fs::exists(source() / "IM1"));  // copying leaves the source

    const auto written = tree(database());
    EXPECT_EQ(importDICOM(q(source()), importSettings(database(), true)).catalog.at("1.2.3").files, study.files);
    EXPECT_EQ(tree(database()), written);
}

TEST_F(DatabaseImportTest, CopiesArePrivateAndTheNextImportRemovesWhatAKilledOneLeft)
{
    const mode_t umask = ::umask(022);
    fs::create_directories(database());
    fs::permissions(database(), fs::perms(0755));  // a folder the reader chose
    const Bytes one = ctFile("1.2.3.1.1");
    put(source() / "IM1", one);
    importDICOM(q(source()), importSettings(database(), true));
    ::umask(umask);
    const fs::path copy = managedCopy(database(), "1.2.3", one).toStdString();
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (fs::path folder = copy.parent_path(); folder != database(); folder = folder.parent_path())
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_EQ(fs::status(database()).permissions() & fs::perms::all, fs::perms(0755));

    // A copy's temporary carries its writer's process id.
    EXPECT_EQ(temporaryFileTemplate(copy.string()),
              (copy.parent_path() / ("." + copy.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                                     thisComputerMark() + ".XXXXXX"))
                  .string());
    // What a killed import (an ended process) left, beside the temporary of
    // a running one.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const auto leftover = [&](const fs::path& folder, pid_t pid) {
        const fs::path path = folder / (".x.dcm.tmp" + std::to_string(pid) + "-" + thisComputerMark() + ".Ab12Cd");
        put(path, {1, 2, 3});
        return path;
    };
    const fs::path killed = leftover(copy.parent_path(), child);
    const fs::path running = leftover(copy.parent_path(), ::getpid());
    const fs::path annotation = leftover(database() / "Annotations" / "s" / "series", child);

    importDICOM(q(source()), importSettings(database(), true));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(annotation));  // outside the imported study: left to the start

    // The start sweeps the whole database folder.
    const LeftoverSweep sweep = DatabaseFiles::removeLeftoverTemporaries(q(database()));
    EXPECT_EQ(sweep.removed, 1);
    EXPECT_EQ(sweep.kept, 0);
    EXPECT_FALSE(fs::exists(annotation));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(DatabaseImportTest, FilesWithoutAStudyUIDAreKeyedByTheSourceAndKeepItAsFolder)
{
    const Bytes bytes = ctFile("1.2.3.1.1", "");
    put(source() / "IM1", bytes);
    const StudyImport result = importDICOM(q(source()), importSettings(database(), true));
    ASSERT_EQ(result.catalog.count(q(source())), 1u);
    const StudyRecord& study = result.catalog.at(q(source()));
    EXPECT_EQ(study.files, std::set<QString>{managedCopy(database(), q(source()), bytes)});
    EXPECT_EQ(study.folder, q(source()));
}

// A file is named as the reader chose it: a member by its archives and its
// path in them, a medium's file by its path on the medium.
TEST_F(DatabaseImportTest, NoticesNameAnArchiveMemberAndAMediumsFileAsTheReaderChoseThem)
{
    const std::string junk = "no image here, only text";
    writeZip((root() / "inner.zip").string(), {{"series/IM2", junk}});
    fs::create_directories(source());
    writeZip((source() / "study.zip").string(),
             {{"IM1", text(ctFile("1.2.3.1.1"))}, {"nested/inner.zip", text(readFile(root() / "inner.zip"))}});
    const QStringList packed = importDICOM(q(source() / "study.zip"), importSettings(database())).issues;
    ASSERT_EQ(packed.size(), 1);
    EXPECT_TRUE(packed[0].startsWith("study.zip/nested/inner.zip/series/IM2 \u00B7 not a DICOM file")) << packed[0].toStdString();

    put(root() / "medium/DICOMDIR", {});
    put(root() / "medium/DICOM/ST000/B0000001", Bytes(junk.begin(), junk.end()));
    for (const fs::path& picked : {root() / "medium", root() / "medium/DICOMDIR"}) {
        const QStringList read = importDICOM(q(picked), importSettings(database())).issues;
        ASSERT_EQ(read.size(), 1);
        EXPECT_TRUE(read[0].startsWith("DICOM/ST000/B0000001 \u00B7 not a DICOM file")) << read[0].toStdString();
    }
}

TEST_F(DatabaseImportTest, APickedDICOMDIRImportsTheMediumThatHoldsIt)
{
    put(source() / "DICOM/IM1", ctFile("1.2.3.1.1"));
    put(source() / "dicomDIR", ctFile("1.2.3.1.2"));
    const QString picked = q(source() / "dicomDIR");
    const StudyImport result = importDICOM(picked, importSettings(database()));
    const StudyRecord& study = result.catalog.at("1.2.3");
    EXPECT_EQ(study.files, std::set<QString>{q(source() / "DICOM/IM1")});
    EXPECT_EQ(study.folder, picked);
}

TEST_F(DatabaseImportTest, ASymbolicLinkPickedByTheUserIsFollowedButLinksInsideAreNot)
{
    put(source() / "IM1", ctFile("1.2.3.1.1"));
    put(root() / "other/IM2", ctFile("1.2.3.1.2"));
    fs::create_symlink(root() / "other/IM2", source() / "IM2-link");
    fs::create_directory_symlink(source(), root() / "picked");
    const StudyImport result = importDICOM(q(root() / "picked"), importSettings(database()));
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.at("1.2.3").files, std::set<QString>{q(root() / "picked/IM1")});
    EXPECT_EQ(result.issues,
              QStringList{"IM2-link \u00B7 Skipped: a link is not followed inside an imported folder."});

    // A link to a single archive is followed the same way.
    const Bytes packed = ctFile("1.2.3.1.3");
    writeZip((root() / "real.zip").string(), {{"IM3", text(packed)}});
    fs::create_symlink(root() / "real.zip", root() / "alias.zip");
    EXPECT_EQ(importDICOM(q(root() / "alias.zip"), importSettings(database())).catalog.at("1.2.3").files,
              std::set<QString>{managedCopy(database(), "1.2.3", packed)});
}

TEST_F(DatabaseImportTest, ArchivesKeepHiddenMembersButNotPlatformCompanions)
{
    const Bytes hidden = ctFile("1.2.3.1.1"), fork = ctFile("1.2.3.1.2");
    fs::create_directories(source());
    writeZip((source() / "upper.ZIP").string(), {{".hidden", text(hidden)}, {"study/._IM", text(fork)}});
    const StudyImport result = importDICOM(q(source()), importSettings(database()));
    EXPECT_EQ(result.catalog.at("1.2.3").files, std::set<QString>{managedCopy(database(), "1.2.3", hidden)});
}

TEST_F(DatabaseImportTest, FailuresStopTheImportAndLeaveNoWorkFolder)
{
    const std::set<std::string> work = workFolders();
    fs::create_directories(source());
    writeZip((source() / "ok.zip").string(), {{"IM1", text(ctFile("1.2.3.1.1"))}});
    const auto message = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const Failure& error) {
            return error.message();
        }
        return std::string("no error");
    };

    EXPECT_EQ(message([&] { importDICOM(q(source() / "ok.zip"), importSettings(database(), false, false)); }),
              "Enable automatic ZIP extraction to import this archive.");
    // A folder named like an archive, picked with archives off: the name decides.
    fs::create_directories(root() / "folder.zip");
    EXPECT_EQ(message([&] { importDICOM(q(root() / "folder.zip"), importSettings(database(), false, false)); }),
              "Enable automatic ZIP extraction to import this archive.");

    put(source() / "inner/broken.zip", {'P', 'K', 3, 4, 0, 0});
    EXPECT_EQ(message([&] { importDICOM(q(source()), importSettings(database())); }), "Could not extract inner/broken.zip");
    EXPECT_EQ(workFolders(), work);

    const std::string missing = message([&] { importDICOM(q(root() / "gone"), importSettings(database())); });
    EXPECT_NE(missing.find("gone"), std::string::npos) << missing;
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
    EXPECT_FALSE(fs::exists(database()));
}

// Takes every free file descriptor of the process while alive, as when it
// runs at its limit of open files: the next open fails with EMFILE.
class NoFreeFileDescriptors {
public:
    NoFreeFileDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = std::min<rlim_t>(previous_.rlim_cur, 512);  // few to take
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) taken_.push_back(null);
        for (int fd; null >= 0 && (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
    }
    ~NoFreeFileDescriptors()
    {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &previous_);
    }
    NoFreeFileDescriptors(const NoFreeFileDescriptors&) = delete;
    NoFreeFileDescriptors& operator=(const NoFreeFileDescriptors&) = delete;

private:
    rlimit previous_{};
    std::vector<int> taken_;
};

// A system out of file descriptors fails every file alike: the read stops
// with one sentence and nothing of the source is catalogued, where a file
// that is itself unreadable stays one notice.
TEST_F(DatabaseImportTest, ASystemOutOfFileDescriptorsStopsTheImportAndCataloguesNothing)
{
    std::vector<fs::path> files;
    for (int i = 1; i <= 6; ++i) {
        files.push_back(source() / (i <= 3 ? "a" : "b") / ("IM" + std::to_string(i)));
        put(files.back(), ctFile("1.2.3.1." + std::to_string(i)));
    }
    const std::string stopped =
        "Reading stopped because the system ran short of open files or memory (" + std::string(std::strerror(EMFILE)) + ").";
    const auto sentence = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const SystemShortage& error) {
            return error.message();
        } catch (const std::exception& error) {
            return "another failure: " + std::string(error.what());
        }
        return std::string("no failure");
    };
    StudyImport::ReadOptions listed;
    listed.files = files;
    listed.indexOnly = true;
    {
        const NoFreeFileDescriptors exhausted;
        // The files given, a folder walked, and the import of a file picked.
        EXPECT_EQ(sentence([&] { StudyImport::readFolder(q(source()), listed); }), stopped);
        EXPECT_EQ(sentence([&] { StudyImport::readFolder(q(source())); }), stopped);
        EXPECT_EQ(sentence([&] { importDICOM(q(files[0]), importSettings(database())); }), stopped);
    }
    EXPECT_FALSE(fs::exists(database()));

    // The same files read with descriptors to spare, one of them no DICOM
    // file and one gone: a notice each, the rest catalogued.
    put(files[1], {'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'});
    fs::remove(files[2]);
    const StudyImport read = StudyImport::readFolder(q(source()), listed);
    ASSERT_EQ(read.issues.size(), 2) << read.issues.join(u'\n').toStdString();
    EXPECT_TRUE(read.issues[0].startsWith(QStringLiteral("IM2 \u00B7 not a DICOM file"))) << read.issues[0].toStdString();
    EXPECT_EQ(read.issues[1], QStringLiteral("Source image unavailable: IM3"));
    ASSERT_EQ(read.catalog.size(), 1u);
    EXPECT_EQ(read.catalog.begin()->second.files.size(), 4u);
}

// A catalogued file that cannot be opened for want of descriptors is not
// taken for one that is gone: the import stops rather than move the
// instance to the incoming file.
TEST_F(DatabaseImportTest, AStoredFileUnreadForWantOfDescriptorsIsNotGivenUp)
{
    put(source() / "IM1", ctFile("1.2.3.1.1"));
    const StudyImport first = importDICOM(q(source()), importSettings(database()));
    std::vector<StudyRecord> catalogued;
    for (const auto& [key, record] : first.catalog) catalogued.push_back(record);
    put(root() / "again/IM1", ctFile("1.2.3.1.1"));
    const StudyImport second = importDICOM(q(root() / "again"), importSettings(database()));
    ASSERT_EQ(judgeRepointedInstances(second.catalog, catalogued).judged.size(), 1u);

    const NoFreeFileDescriptors exhausted;
    EXPECT_THROW(judgeRepointedInstances(second.catalog, catalogued), SystemShortage);
}

TEST_F(DatabaseImportTest, AnEmptyFolderGivesAnEmptyImport)
{
    fs::create_directories(source());
    const StudyImport result = importDICOM(q(source()), importSettings(database(), true));
    EXPECT_TRUE(result.catalog.empty());
    EXPECT_TRUE(result.issues.isEmpty());
}

// The notes of copies beside the catalogue (hidden files at its top).
std::set<std::string> copiesNotes(const fs::path& database)
{
    std::set<std::string> notes;
    for (const std::string& name : names(database))
        if (name.starts_with(".copies.")) notes.insert(name);
    return notes;
}

// The regular files below `folder`, none when it is missing.
std::set<QString> filesBelow(const fs::path& folder)
{
    std::set<QString> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file()) files.insert(q(it->path()));
    return files;
}

// Stopped at any of its points, a copy-mode import leaves nothing in the
// database folder: no copy, no temporary, no note.
TEST_F(DatabaseImportTest, AStoppedImportLeavesNothingInTheDatabaseFolder)
{
    put(source() / "IM1", ctFile("1.2.3.1.1"));
    put(source() / "IM2", ctFile("1.2.3.1.2"));
    fs::create_directories(source());
    writeZip((source() / "more.zip").string(), {{"IM3", text(ctFile("1.2.3.1.3"))}});
    const std::set<std::string> work = workFolders();
    CancellationToken stop;
    stop.cancel();
    EXPECT_THROW(importDICOM(q(source()), importSettings(database(), true), stop), CancellationError);
    EXPECT_EQ(filesBelow(database()), std::set<QString>());
    EXPECT_EQ(workFolders(), work);
}

// The copies an import names are noted beside the catalogue until the
// catalogue takes the import; the notes an ended process left name copies
// the catalogue may never have taken: the start removes those no record
// names, says how many, and touches nothing else.
TEST_F(DatabaseImportTest, CopiesAnEndedImportNotedAreRemovedUnlessARecordNamesThem)
{
    const Bytes one = ctFile("1.2.3.1.1"), two = ctFile("1.2.3.1.2"), three = ctFile("1.2.3.1.3");
    put(source() / "a" / "IM1", one);
    StudyDatabase db(q(database() / "Studies.json"));
    const StudyImport first = importDICOM(q(source() / "a"), importSettings(database(), true));
    EXPECT_EQ(copiesNotes(database()).size(), 1u);
    ASSERT_TRUE(db.upsertImport(first, {}));
    EXPECT_EQ(copiesNotes(database()), std::set<std::string>());

    // An import whose process ended before the catalogue took it: its note
    // carries the ended process's id.
    put(source() / "b" / "IM1", one);  // catalogued already: its copy is found, not made
    put(source() / "b" / "IM2", two);
    put(source() / "b" / "IM3", three);
    const StudyImport second = importDICOM(q(source() / "b"), importSettings(database(), true));
    ASSERT_EQ(copiesNotes(database()).size(), 1u);
    EXPECT_EQ(DatabaseFiles::interruptedImports(q(database())).notes.size(), 0u);  // this process runs
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string running = *copiesNotes(database()).begin();
    std::string ended = running;
    const std::string own = ".tmp" + std::to_string(::getpid()) + "-";
    ASSERT_NE(ended.find(own), std::string::npos);
    ended.replace(ended.find(own), own.size(), ".tmp" + std::to_string(child) + "-");
    fs::rename(database() / running, database() / ended);
    // A line that leads elsewhere is no copy of an import.
    put(root() / "kept.dcm", one);
    std::ofstream(database() / ended, std::ios::app) << "../kept.dcm\n" << fs::relative(root() / "kept.dcm", database()).string() << "\n";

    // Meanwhile another window catalogued the second file's copy.
    const QString named = managedCopy(database(), "1.2.3", two);
    StudyRecord other = second.catalog.at("1.2.3");
    other.files = {named};
    other.series.reset();
    ASSERT_TRUE(db.upsert({{other.id, other}}));

    const DatabaseFiles::InterruptedImports interrupted = DatabaseFiles::interruptedImports(q(database()));
    EXPECT_EQ(interrupted.notes, std::vector<QString>{q(database() / ended)});
    EXPECT_EQ(interrupted.copies, (std::set<QString>{named, managedCopy(database(), "1.2.3", three)}));
    db.removeInterruptedImportCopies(interrupted.notes, interrupted.copies);
    EXPECT_EQ(filesBelow(database() / "DICOM"), (std::set<QString>{managedCopy(database(), "1.2.3", one), named}));
    EXPECT_TRUE(fs::exists(root() / "kept.dcm"));
    EXPECT_EQ(copiesNotes(database()), std::set<std::string>());
    EXPECT_EQ(db.error(), DatabaseFiles::interruptedImportSentence(1));
    EXPECT_EQ(db.error(), "An import did not finish when Cardenor last ended: the file it had copied into the "
                          "database, listed in no study, was removed. Import it again to list it.");
}

}  // namespace
}  // namespace cardenor::test
