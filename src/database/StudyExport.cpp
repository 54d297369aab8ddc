/*
 * Copies the files of chosen studies to a new folder or ZIP archive, with header corrections
 * applied and, on request, identifying fields cleared. exportStudies writes numbered images into a
 * staging folder, checking each source file against its catalogue record. It then renames that
 * folder into place, or has it packed into a temporary archive that is renamed instead, so the
 * final name appears only when the export is complete. Cancellation is looked at before each
 * source file, during packing and before each move. Failures and cancellation leave as exceptions,
 * and the cleanup object removes what was staged.
 */
#include "database/StudyExport.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/DatabaseImport.h"
#include "database/DicomRewrite.h"
#include "dicom/DICOMReader.h"
#include "export/StagingFolder.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

namespace cardenor::DatabaseFiles {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

const char* const zipFailure = "The ZIP archive could not be created.";

// Takes the error number as an argument because a close on the way here could change errno;
// callers save it first.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw Failure(what + " “" + path.string() + "” (" + reason(error) + ").");
}

// Removes the staging folder (unless moved into place) and the temporary
// archive on every exit.
struct Cleanup {
    // Held by reference, so the staging folder has to be declared before this object and outlive
    // it.
    const StagingFolder& staging;
    fs::path archive;
    ~Cleanup()
    {
        staging.remove();
        // A destructor must not throw, so a failed removal is ignored. The archive path is empty
        // until the temporary file exists and again once it has been moved.
        std::error_code ignored;
        if (!archive.empty()) fs::remove(archive, ignored);
    }
};

void writeWholeFile(const fs::path& path, ByteSpan bytes)
{
    // Patient data: the exporting user's alone, whatever the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("The file could not be written:", path, errno);
    ::fchmod(fd, 0600);
    // One write may take only part of the bytes. Of 100000 bytes, a first write of 60000 leaves
    // done at 60000 and the next call offers the other 40000. After an interruption the same range
    // is offered again.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail("The file could not be written:", path, error);
        }
        done += std::size_t(wrote);
    }
    // Some file systems report a write error only on closing, so this result counts as well.
    if (::close(fd) != 0) fail("The file could not be written:", path, errno);
}

// Moves without replacing anything at the destination.
void moveIntoPlace(const fs::path& from, const fs::path& to)
{
    // RENAME_NOREPLACE makes an existing destination an error instead of overwriting it. A rename
    // works only within one file system, which is why the temporary items are made at the
    // destination.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail("The export could not be put in place at", to, errno);
}

// The folder's regular files, with paths relative to it, in one ZIP archive.
void writeZip(const fs::path& folder, const fs::path& archivePath, const CancellationToken& stop)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    // With the system's reason when it refused (a full disk, a file size
    // limit); libarchive's own complaints come as -1, EILSEQ or EINVAL.
    const auto failure = [&](std::optional<int> given = std::nullopt) {
        // System calls pass their own error number; without one, the number libarchive recorded is
        // used, or 0 if the archive object could not be made.
        const int code = given ? *given : zip ? archive_errno(zip.get()) : 0;
        if (code <= 0 || code == EILSEQ || code == EINVAL) return Failure(zipFailure);
        return Failure(sentenceWithReason(QString::fromUtf8(zipFailure), systemReason(code)).toStdString());
    };
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_open_filename(zip.get(), archivePath.c_str()) != ARCHIVE_OK)
        throw failure();
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file(error)) files.push_back(it->path());
    // An error ends the walk, so it has to be told apart from a normal end here; otherwise the
    // archive would lack files without notice.
    if (error) throw failure(error.value());
    // Directory order is not defined; sorting gives a fixed order of entries. It compares text, so
    // "Image 10.dcm" comes before "Image 2.dcm".
    std::sort(files.begin(), files.end());
    std::vector<char> buffer(65536);
    for (const fs::path& file : files) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        // Relative names keep the staging folder's own path out of the archive: an entry reads
        // "Patient 1/Study 2/Image 1.dcm".
        const std::string name = fs::relative(file, folder).generic_string();
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0600);
        archive_entry_set_size(entry.get(), la_int64_t(fs::file_size(file, error)));
        // On an error file_size returns a meaningless maximum value, so this test must come before
        // the header is written.
        if (error) throw failure(error.value());
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) throw failure();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw failure(errno);
        for (;;) {
            // Asked before each block of 65536 bytes, so a large image does not hold up a
            // cancellation.
            if (stop.isCancelled()) {
                ::close(fd);
                throw CancellationError();
            }
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                const int code = errno;
                ::close(fd);
                throw failure(code);
            }
            // Taking fewer bytes than offered is a failure too. A read of 0 skips this and ends
            // the loop.
            if (got > 0 && archive_write_data(zip.get(), buffer.data(), std::size_t(got)) != got) {
                ::close(fd);
                throw failure();
            }
            if (got == 0) break;
        }
        ::close(fd);
    }
    // Closing writes the ZIP directory at the end of the file, without which the archive is
    // incomplete. It is called here because the release by the smart pointer reports no error.
    if (archive_write_close(zip.get()) != ARCHIVE_OK) throw failure();
    if (::chmod(archivePath.c_str(), 0600) != 0) throw failure(errno);
}

// The source files of one record, sorted by plain string comparison: what
// the launcher shows, each instance of the series index from the file the
// index names (a copy an import kept out, a file an instance moved away
// from or one of a removed series is none of them); every file of a record
// not yet indexed.
std::vector<QString> sourceFiles(const StudyRecord& record, const std::optional<QString>& series)
{
    std::vector<QString> files;
    if (record.series) {
        // A set, so a file named by several instances is listed once.
        std::set<QString> named;
        for (const auto& [uid, index] : *record.series)
            if (!series || uid == *series)
                for (auto image = index.images.begin(); image != index.images.end(); ++image)
                    named.insert(stringOf(image.file()));
        files.assign(named.begin(), named.end());
    } else if (!series) {
        // A record without an index cannot tell which files carry a series, so a request for one
        // series gets nothing from it.
        files.assign(record.files.begin(), record.files.end());
    }
    // QString orders by UTF-16 units and std::string by UTF-8 bytes, which differ for characters
    // beyond U+FFFF. The order matters: it sets the image numbers and which of two copies of an
    // instance is exported.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.toStdString() < b.toStdString(); });
    return files;
}

// The study's corrected header values: an anonymised copy shows a corrected
// name or ID nowhere, as it shows the file's own nowhere.
std::map<Tag, QString> editedValues(const StudyRecord& record)
{
    std::map<Tag, QString> values;
    if (record.metadataOverride)
        for (const auto& [tag, edit] : record.metadataOverride->tagEdits()) values[tag] = edit.text;
    return values;
}

}  // namespace

const std::set<Tag>& directPatientIdentifiers()
{
    // Added to the user's chosen fields in every anonymised export, so leaving them out of the
    // choice does not keep them.
    static const std::set<Tag> tags{makeTag(0x0010, 0x1000), makeTag(0x0010, 0x1001), makeTag(0x0010, 0x1005),
                                    makeTag(0x0010, 0x1060), makeTag(0x0010, 0x1040), makeTag(0x0010, 0x2154),
                                    makeTag(0x0010, 0x0032)};
    return tags;
}

QString exportStudies(const std::vector<StudyRecord>& studies, const QString& destinationText,
                      const ExportOptions& options, const CancellationToken& stop)
{
    std::set<Tag> clear;
    if (options.anonymize) {
        // Tested before the fixed identifiers are added, since the set would never be empty
        // afterwards. An empty clear set later means that nothing is anonymised.
        if (options.chosenFields.empty())
            throw Failure("Choose at least one identifying field to clear before anonymising.");
        clear = options.chosenFields;
        clear.insert(directPatientIdentifiers().begin(), directPatientIdentifiers().end());
    }

    const fs::path destination = destinationText.toStdString();
    const std::string uuid = makeUuidText();
    const std::string resultName = "DICOM Export " + uuid.substr(0, 8);
    // Named after this process, so that after a kill the next export here,
    // or the next start, removes it.
    const StagingFolder stagingFolder(destinationText, QStringLiteral("nerith-") + QString::fromStdString(uuid));
    if (!stagingFolder.isMade())
        throw Failure(stagingFolder.refusal().toStdString());
    // Declared after the staging folder and therefore destroyed before it.
    Cleanup cleanup{stagingFolder, {}};
    const fs::path staging = QFile::encodeName(stagingFolder.path()).toStdString();

    // Studies with the same patient ID share a number; one without an ID gets a new number each
    // time. IDs "A", "", "A", "B" give patients 1, 2, 1 and 3. A single study gets no patient
    // folder.
    std::map<QString, int> patientNumbers;
    int patients = 0;
    for (std::size_t k = 0; k < studies.size(); ++k) {
        const StudyRecord& study = studies[k];
        fs::path parent = staging;
        if (studies.size() > 1) {
            int number;
            if (study.patientID.isEmpty()) {
                number = ++patients;
            } else {
                auto [it, added] = patientNumbers.emplace(study.patientID, patients + 1);
                if (added) ++patients;
                number = it->second;
            }
            parent /= "Patient " + std::to_string(number);
        }
        // Numbered by place in the whole selection, not per patient, so Patient 1 may hold Study 1
        // and Study 3.
        const fs::path studyFolder = parent / ("Study " + std::to_string(k + 1));
        makePrivateFolders(studyFolder);

        const bool merged = study.sourceRecords.has_value();
        // A study that is not merged becomes a list of one, so the loop below serves both cases.
        const std::vector<StudyRecord> own{study};
        const std::vector<StudyRecord>& sources = merged ? *study.sourceRecords : own;
        // By Series and SOP Instance UID: an instance once, and the
        // instances of two series that share a SOP Instance UID both.
        std::set<std::pair<std::string, std::string>> exported;
        // Counts across all sources of the study, because their images share one folder and must
        // not overwrite each other.
        int m = 0;
        for (const StudyRecord& source : sources) {
            const std::map<Tag, QString> edited = editedValues(source);
            for (const QString& path : sourceFiles(source, options.series)) {
                stop.throwIfCancelled();
                std::shared_ptr<const ByteBuffer> bytes;
                std::optional<Dataset> read;
                try {
                    bytes = ByteBuffer::readFile(path.toStdString());
                    read.emplace(DICOMReader(bytes).readDataset());
                } catch (const Failure& error) {
                    // Adds the path to a reading failure, which by itself may not say which file
                    // was meant.
                    throw Failure("The file \u201C" + path.toStdString() + "\u201D could not be exported. " +
                                  error.message());
                }
                const Dataset& dataset = *read;
                std::string studyUID = dataset.string(makeTag(0x0020, 0x000D));
                // A file without a study UID is matched by its folder instead. The comparison uses
                // the source's id, since the records of a merged study keep their own.
                if (studyUID.empty()) studyUID = source.folder.toStdString();
                if (studyUID != source.id.toStdString())
                    throw Failure("A source file now belongs to a different study: \u201C" + path.toStdString() + "\u201D.");
                if (options.series && dataset.string(makeTag(0x0020, 0x000E)) != options.series->toStdString())
                    throw Failure("A source file now belongs to a different series: \u201C" + path.toStdString() +
                                  "\u201D.");
                const std::string sop = dataset.string(makeTag(0x0008, 0x0018));
                // The first file with a given pair wins and later ones are skipped without using
                // up a number. A file without a SOP Instance UID cannot be compared and is always
                // exported.
                if (!sop.empty() && !exported.emplace(dataset.string(makeTag(0x0020, 0x000E)), sop).second) continue;

                std::shared_ptr<const ByteBuffer> copy =
                    clear.empty() ? bytes : anonymizedData(bytes, clear, edited);
                // Corrections come after the clearing, so the cleared tags are passed along here
                // too. The study's id is given only for a merged study, whose sources have
                // different ids.
                copy = editedData(copy, source.metadataOverride, clear,
                                  merged ? std::optional<QString>(study.id) : std::nullopt);
                writeWholeFile(studyFolder / ("Image " + std::to_string(++m) + ".dcm"), copy->bytes());
            }
        }
        // Applies to each study: one that yields no image ends the whole export.
        if (m == 0) throw Failure("No DICOM files were found for export.");
    }

    stop.throwIfCancelled();
    if (!options.zip) {
        const fs::path result = destination / resultName;
        moveIntoPlace(staging, result);
        return QString::fromStdString(result.string());
    }
    // A temporary named after this process like the staging folder.
    std::string archive = temporaryFileTemplate((destination / ("nerith-" + uuid + ".zip")).string());
    // Creates the file first, so that the name is taken before libarchive opens it again by path.
    const int created = createTemporaryFile(archive);
    if (created < 0) {
        const int code = errno;
        throw Failure(sentenceWithReason(QString::fromUtf8(zipFailure), reasonInFolder(destinationText, code)).toStdString());
    }
    ::close(created);
    cleanup.archive = archive;
    writeZip(staging, archive, stop);
    stop.throwIfCancelled();
    const fs::path result = destination / (resultName + ".zip");
    moveIntoPlace(archive, result);
    // Nothing is left under the temporary name, so the cleanup has only the staging folder to
    // remove.
    cleanup.archive.clear();
    return QString::fromStdString(result.string());
}

}  // namespace cardenor::DatabaseFiles
