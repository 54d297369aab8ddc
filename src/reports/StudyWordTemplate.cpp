/*
 * Keeps a library of Word and Pages report templates and turns one of them, with a study's values,
 * into a finished Word report. Filling has a single path: a Pages template is first converted to
 * Word in a temporary folder, and from there both kinds have their text parts read, their
 * placeholders replaced and the package rewritten. The result is built in that temporary folder
 * and moved to its destination as the last step. Failures travel as exceptions, with work folders
 * removed by their destructor and the new report folder removed by the outermost call.
 */
#include "reports/StudyWordTemplate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "platform/Folders.h"
#include "platform/LocalizedCompare.h"
#include "platform/WholeFile.h"
#include "preferences/SettingsTables.h"
#include "reports/WordPart.h"

namespace cardenor {

Q_LOGGING_CATEGORY(reportsLog, "cardenor.reports")

namespace {

const char* const missingMainDocument = "This file is missing the main Word document.";

QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// What the file system says of an item without following a final link.
struct ItemKind {
    bool exists = false, link = false, folder = false, regular = false;
};
// errno stays that of lstat when the item cannot be read.
ItemKind kindOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    // For a link, only the link flag is set, even when it points to a folder or a file, because
    // lstat describes the link itself. A link whose target is gone still counts as existing.
    return {true, S_ISLNK(status.st_mode), S_ISDIR(status.st_mode), S_ISREG(status.st_mode)};
}

}  // namespace

void StudyWordTemplate::copyItem(const QString& source, const QString& target, const char* what)
{
    std::error_code error;
    // The recursive option is what lets one call serve both single files and package folders.
    // Links are copied as links, and with no overwrite option a file already at the target is an
    // error.
    std::filesystem::copy(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error)
        throw Failure(QStringLiteral("%1 could not be copied: %2")
                              .arg(QLatin1String(what), QString::fromLocal8Bit(error.message().c_str()))
                              .toStdString());
}

namespace {

// A private work folder, removed on every exit; one that cannot be
// removed is logged.
class WorkFolder {
public:
    WorkFolder() : path_(makePrivateWorkFolder(&why_))
    {
        // When this throws, the destructor does not run, which is right because there is no folder
        // to remove.
        if (path_.isEmpty())
            throw Failure(sentenceWithReason(QStringLiteral("The report work folder could not be created."), why_).toStdString());
    }
    // A failed removal is only logged: the destructor also runs while another exception is
    // passing, and throwing then would end the program.
    ~WorkFolder()
    {
        if (!QDir(path_).removeRecursively())
            qCWarning(reportsLog) << "A report work folder could not be removed:" << path_;
    }
    // The folder has one owner; a copy would remove it while the other object still used it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }
    const QString& path() const { return path_; }

private:
    QString why_;  // before the path: it is filled as the path is made
    QString path_;
};

// Packs the regular files of a Pages package folder, by their paths in it,
// into one ZIP file: the single-file form of the document, which is what
// LibreOffice reads (it cannot open the folder).
void packPagesFolder(const QString& folder, const QString& file)
{
    namespace fs = std::filesystem;
    const auto failed = [](const QString& reason) {
        return Failure(QStringLiteral("The Pages template could not be copied: %1").arg(reason).toStdString());
    };
    const fs::path root = QFile::encodeName(folder).toStdString();
    std::vector<fs::path> files;
    std::error_code error;
    // A failed increment turns the iterator into the end iterator, so a broken walk leaves the
    // loop just as a complete one does. The check after the loop tells them apart.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file(error)) files.push_back(it->path());
    if (error) throw failed(QString::fromLocal8Bit(error.message().c_str()));
    // The file system gives entries in no fixed order; sorting gives the same package the same
    // member order each time.
    std::sort(files.begin(), files.end());

    // The handle is freed on every exit, including the throws below.
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    // The system's reason when it refused the write; libarchive's own words
    // for its complaints (-1, EILSEQ or EINVAL).
    const auto zipFailure = [&] {
        const int code = zip ? archive_errno(zip.get()) : 0;
        if (code > 0 && code != EILSEQ && code != EINVAL) return failed(systemReason(code));
        const char* text = zip ? archive_error_string(zip.get()) : nullptr;
        // Also reached when the archive object could not be allocated and there is no handle to
        // ask.
        return failed(text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive could not be written"));
    };
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_open_filename(zip.get(), QFile::encodeName(file).constData()) != ARCHIVE_OK)
        throw zipFailure();
    std::vector<char> buffer(65536);
    for (const fs::path& path : files) {
        // The close-on-exec flag keeps the descriptor out of programs started meanwhile.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw failed(QString::fromLocal8Bit(std::strerror(errno)));
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            // The cause is saved first because close may itself change errno.
            const int cause = errno;
            ::close(fd);
            throw failed(QString::fromLocal8Bit(std::strerror(cause)));
        }
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        // Members are named from the package root with forward slashes:
        // "/t/A.pages/Index/Document.iwa" under the root "/t/A.pages" becomes
        // "Index/Document.iwa". That is also the form checkPagesDocument looks for in a one-file
        // document.
        archive_entry_set_pathname_utf8(entry.get(), fs::relative(path, root).generic_string().c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0600);
        // The size goes into the header, so it has to be known before the data is written.
        archive_entry_set_size(entry.get(), la_int64_t(status.st_size));
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) {
            ::close(fd);
            throw zipFailure();
        }
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // A read interrupted by a signal before it delivered data is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                const int cause = errno;
                ::close(fd);
                throw failed(QString::fromLocal8Bit(std::strerror(cause)));
            }
            if (got == 0) break;
            // The archive must take the whole block; a short count is treated as a failure, not
            // continued.
            if (archive_write_data(zip.get(), buffer.data(), std::size_t(got)) != got) {
                ::close(fd);
                throw zipFailure();
            }
        }
        ::close(fd);
    }
    // Closing writes the ZIP's central directory, so it can still fail after every member went in.
    // It is called by hand because the result of the automatic free is not looked at.
    if (archive_write_close(zip.get()) != ARCHIVE_OK) throw zipFailure();
}

// The last step of filling: the report folder is made only now, when the finished file is ready.
// An item already at the destination is refused, not replaced.
void placeReport(const QString& made, const QString& destination)
{
    if (QString why; !makePrivateFolders(QFileInfo(destination).absolutePath(), &why))
        throw Failure(sentenceWithReason(QStringLiteral("The report folder could not be created."), why).toStdString());
    // The link-aware check also finds a link with a missing target, which QFile::exists would
    // report as absent.
    if (kindOf(destination).exists || !QFile::rename(made, destination))
        throw Failure("The report could not be moved into its folder.");
    // The file arrives with the mode that the copy or the archive writer gave it, so owner-only
    // access is set explicitly.
    if (!QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Failure("The report's permissions could not be set.");
}

}  // namespace

QString StudyWordTemplate::templatesFolder(const QString& home)
{
    return QDir(home.isEmpty() ? defaultDatabaseFolder() : home).filePath(QStringLiteral("Report Templates"));
}

QStringList StudyWordTemplate::templates(const QString& home)
{
    const QDir folder(templatesFolder(home));
    std::vector<QFileInfo> items;
    // Files and package folders alike; links are taken as the items they name.
    for (const QFileInfo& item : folder.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        // The comparison ignores case, so "Report.DOCX" is listed as well.
        const QString suffix = item.suffix().toLower();
        if (item.fileName().startsWith(QLatin1Char('.')) || (suffix != u"docx" && suffix != u"pages")) continue;
        items.push_back(item);
    }
    const QCollator collator = localizedStandardCollator();
    // Names the collator holds equal keep the order in which the folder listed them.
    std::stable_sort(items.begin(), items.end(),
                     [&](const QFileInfo& a, const QFileInfo& b) { return collator.compare(a.fileName(), b.fileName()) < 0; });
    QStringList paths;
    for (const QFileInfo& item : items) paths << item.absoluteFilePath();
    return paths;
}

// All checks come before the library folder is touched, so a refused template neither creates the
// folder nor leaves a copy.
void StudyWordTemplate::importTemplate(const QString& file, const QString& home)
{
    const QFileInfo info(file);
    const QString extension = extensionOf(file);
    if (extension == u"docx") {
        // Called for its checks alone; the list it returns is dropped.
        wordParts(file);
        // Reads and parses the main part, then discards the result: a template whose main part
        // cannot be parsed fails at import. The other fillable parts are first parsed when a
        // report is filled.
        WordPart::parse(readPart(QStringLiteral("word/document.xml"), file));
    } else if (extension == u"pages") {
        checkPagesDocument(file);
    } else {
        throw Failure("Choose a Word or Pages report template.");
    }
    const QDir folder(templatesFolder(home));
    if (QString why; !makePrivateFolders(folder.path(), &why))
        throw Failure(
            sentenceWithReason(QStringLiteral("The report template folder could not be created."), why).toStdString());
    // Everything before the last dot: "Report.v2.docx" is "Report.v2".
    const QString name = info.fileName();
    // The accepted extension guarantees a dot in the name. The lower-case extension is then put
    // back, so "Plan.DOCX" is stored as "Plan.docx".
    const QString base = name.left(name.lastIndexOf(QLatin1Char('.')));
    QString target = folder.filePath(base + u'.' + extension);
    // With "Report.docx" and "Report (2).docx" present, n = 2 is taken and n = 3 gives "Report
    // (3).docx". Links count as taken names too, even those with a missing target.
    for (int n = 2; kindOf(target).exists; ++n) target = folder.filePath(base + QStringLiteral(" (%1).").arg(n) + extension);
    copyItem(file, target, "The report template");
}

// Blocks the calling thread until the program ends. Each path that gives up on a running program
// kills it and waits for it before throwing, so none is left behind.
QByteArray StudyWordTemplate::run(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& currentDirectory,
                                  std::optional<std::chrono::milliseconds> timeout, std::int64_t maximumOutput)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (currentDirectory) process.setWorkingDirectory(*currentDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Waiting for the start has no limit, and the timeout is counted from the moment the program
    // is running.
    if (!process.waitForStarted(-1)) throw Failure(process.errorString().toStdString());
    const QDeadlineTimer deadline = timeout ? QDeadlineTimer(*timeout) : QDeadlineTimer(QDeadlineTimer::Forever);
    QByteArray output;
    const auto drain = [&] {
        while (process.bytesAvailable() > 0) {
            // Reading in pieces and checking after each one means the output passes the maximum by
            // no more than one chunk before the program is ended.
            output += process.read(std::min<qint64>(WordPackage::readChunk, process.bytesAvailable()));
            if (output.size() > maximumOutput) {
                process.kill();
                process.waitForFinished(-1);
                throw Failure(WordPackage::oversized);
            }
        }
    };
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(-1);
            throw Failure(WordPackage::unreadable);
        }
        // Waits at most one second at a time, so the state and the deadline are looked at again
        // even when the program prints nothing. With 250 ms left it waits 250 ms, with 120 s left
        // 1000 ms; without a timeout the remaining time is -1, which also becomes 1000 ms.
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime() < 0 ? 1000 : deadline.remainingTime(), 1000)));
        drain();
    }
    // Output that arrived just before the exit may still be buffered after the loop.
    drain();
    // The exit status is tested first because the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) throw Failure(WordPackage::unreadable);
    return output;
}

// Listing walks the entire archive, so a package that is damaged or has an encrypted member fails
// here, before anything is filled.
QStringList StudyWordTemplate::wordParts(const QString& file)
{
    if (extensionOf(file) != u"docx") throw Failure("Choose a .docx Word template.");
    const QStringList members = WordPackage(file).memberNames();
    if (!members.contains(QStringLiteral("[Content_Types].xml")) || !members.contains(QStringLiteral("word/document.xml")))
        throw Failure(missingMainDocument);
    // Anchored at both ends: "word/header2.xml" matches, while "word/header.xml" and
    // "word/media/header2.xml" do not.
    static const QRegularExpression fillable(
        QStringLiteral("^word/(document|header[0-9]+|footer[0-9]+|footnotes|endnotes)\\.xml$"));
    QStringList parts;
    std::set<QString> seen;
    for (const QString& member : members) {
        if (!fillable.match(member).hasMatch()) continue;
        // Changed parts are kept by name, so two parts with one name could not be told apart when
        // the package is rewritten.
        if (!seen.insert(member).second) throw Failure("The template contains duplicate Word parts.");
        parts << member;
    }
    return parts;
}

// Opens the package anew for each part, so calls may come in any order.
QByteArray StudyWordTemplate::readPart(const QString& part, const QString& file, std::int64_t maximumSize)
{
    return WordPackage(file).readMember(part, maximumSize);
}

void StudyWordTemplate::checkPagesDocument(const QString& item)
{
    const ItemKind kind = kindOf(item);
    if (!kind.exists)
        throw Failure(QStringLiteral("The Pages document could not be read: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)))
                              .toStdString());
    // Tested before the folder and file cases, because a link has neither of those flags and would
    // otherwise get the less helpful message below.
    if (kind.link) throw Failure("Choose the Pages document itself.");
    static const QStringList entries{QStringLiteral("Index.zip"), QStringLiteral("index.xml"),
                                     QStringLiteral("Index/Document.iwa")};
    if (kind.folder) {
        // One of the entries is enough, here and in the ZIP form below.
        for (const QString& entry : entries)
            if (QFileInfo::exists(item + QLatin1Char('/') + entry)) return;
        throw Failure("This package does not look like a Pages document.");
    }
    // Refuses items such as pipes and devices before an attempt to open them.
    if (!kind.regular) throw Failure("This Pages document is unavailable.");
    for (const QString& member : WordPackage(item).memberNames())
        if (entries.contains(member)) return;
    throw Failure("This file does not look like a Pages document.");
}

bool LibreOfficePagesConverter::available() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

void LibreOfficePagesConverter::convert(const QString& workFolder) const
{
    const QString input = workFolder + QStringLiteral("/Template.pages");
    // LibreOffice takes its profile location as a URL, so the path is encoded and a space becomes
    // "%20". A profile of its own lets the conversion run while the user has LibreOffice open, and
    // it vanishes with the work folder.
    const QString profile = QUrl::fromLocalFile(workFolder + QStringLiteral("/lo-profile")).toString(QUrl::FullyEncoded);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) throw Failure(StudyWordTemplate::conversionFailed.toStdString());
    try {
        StudyWordTemplate::run(program,
                               {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--convert-to"),
                                QStringLiteral("docx"), QStringLiteral("--outdir"), workFolder, input},
                               workFolder, timeout_);
    } catch (const Failure& error) {
        // The precise reason goes to the log only; the caller gets one message with advice,
        // whatever went wrong in the run.
        qCWarning(reportsLog) << "LibreOffice did not convert a Pages template:" << error.what();
        throw Failure(StudyWordTemplate::conversionFailed.toStdString());
    }
    // An exit code of zero is not taken as proof of a conversion, so the output file itself is
    // looked for.
    if (!QFileInfo(workFolder + QStringLiteral("/Template.docx")).isFile())
        throw Failure(StudyWordTemplate::conversionFailed.toStdString());
}

// The template is only read. The parts are listed before the work folder exists, so an unsuitable
// template fails without leaving a trace on disk.
void StudyWordTemplate::fillWord(const QString& templateFile, const std::map<QString, QString>& values,
                                 const QString& destination)
{
    const QStringList parts = wordParts(templateFile);
    const WorkFolder work;
    std::map<QString, QByteArray> changed;
    for (const QString& name : parts) {
        WordPart part = WordPart::parse(readPart(name, templateFile));
        // Only parts that report a replacement are serialized; the rest keep their original bytes
        // instead of going through the XML writer.
        if (part.replacePlaceholders(values)) changed[name] = part.serialize();
    }
    const QString output = work.file(QStringLiteral("output.docx"));
    if (changed.empty()) {
        std::error_code error;
        std::filesystem::copy_file(QFile::encodeName(templateFile).toStdString(), QFile::encodeName(output).toStdString(),
                                   error);
        if (error)
            throw Failure(sentenceWithReason(QStringLiteral("The report could not be copied from its template."),
                                             QString::fromLocal8Bit(error.message().c_str()))
                              .toStdString());
    } else {
        // Reads the template a second time, taking each member from it except those in the map.
        WordPackage(templateFile).rewrite(output, changed);
    }
    placeReport(output, destination);
}

void StudyWordTemplate::fillPages(const QString& templateFile, const std::map<QString, QString>& values,
                                  const QString& destination, const PagesConverter& converter)
{
    // This folder must outlive the call to fillWord, because the converted template lies inside
    // it. The file names used here are the ones the converter expects.
    const WorkFolder work;
    // A package folder (a link to one too) is converted from its one-file form.
    if (QFileInfo(templateFile).isDir())
        packPagesFolder(templateFile, work.file(QStringLiteral("Template.pages")));
    else
        copyItem(templateFile, work.file(QStringLiteral("Template.pages")), "The Pages template");
    converter.convert(work.path());
    fillWord(work.file(QStringLiteral("Template.docx")), values, destination);
}

// The outermost step of filling, and the one that owns the report folder: the functions it calls
// may leave that folder behind when they fail, and the handler here removes it.
StudyReport StudyWordTemplate::writeReport(const QString& templateFile, const StudyRecord& record,
                                           const QString& databaseFolder, const PagesConverter& converter,
                                           const StationConfiguration& station)
{
    const QFileInfo info(templateFile);
    const bool pages = extensionOf(templateFile) == u"pages";
    // A Pages report cannot be written here: it becomes a Word report.
    const QString name =
        pages ? info.fileName().left(info.fileName().lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".docx")
              : info.fileName();
    // The fresh id keeps reports from the same template apart, although they share a file name.
    StudyReport report{QString::fromStdString(makeUuidText()), name};
    const QString destination = report.fileURL(databaseFolder);
    if (destination.isEmpty()) throw Failure("The report needs a file name.");
    // Worked out before the try block: nothing has been created for the report yet, so a failure
    // here needs no cleaning up.
    const std::map<QString, QString> table = values(record, databaseFolder, station);
    try {
        if (pages)
            fillPages(templateFile, table, destination, converter);
        else
            fillWord(templateFile, table, destination);
    } catch (...) {
        // Depending on the step that failed, the folder may hold the report, be empty or not exist
        // yet; removal covers all three cases.
        QDir(QFileInfo(destination).absolutePath()).removeRecursively();
        throw;
    }
    return report;
}

}  // namespace cardenor
