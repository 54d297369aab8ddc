// StudyImport::readFolder: files on disk to catalogue records, volumes and
// reference series.
//
// Files are visited in a fixed order (each folder's entries by name). They
// are read, parsed, classified and their images prepared in parallel, a
// batch at a time; then a serial pass over the batch, in visiting order,
// does everything that depends on the files before it (catalogue records,
// titles, repeated instances, the stack and reference tables) and adds the
// issues. The outcome is that of reading one file after another.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <unordered_map>

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include "core/Failure.h"
#include "core/ImportError.h"
#include "core/Parallel.h"
#include "database/StudyImport.h"

#include <QScopeGuard>
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "dicom/FrameDecoder.h"
#include "dicom/ImageFrame.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// The share of a read that parsing the files takes; building the volumes the rest.
constexpr double parsedShare = 0.3;

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(readLog, "cardenor.database.read")

const QString separator = QStringLiteral(" \u00B7 ");
const QString missingFileLead = QStringLiteral("Source image unavailable: ");

QString text(const Dataset& dataset, Tag tag) { return QString::fromStdString(dataset.string(tag)); }

QString fileName(const fs::path& path) { return QString::fromStdString(path.filename().string()); }

// The one sentence of a read that the system stopped.
std::string shortageSentence(const std::string& reason)
{
    return "Reading stopped because the system ran short of open files or memory (" + reason + ").";
}

// The system ran short while a folder was listed: every other listing and
// file would fail the same way.
void throwOnShortage(const std::error_code& error)
{
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        if (SystemShortage::isShortage(error.value()))
            throw SystemShortage(shortageSentence(error.message()), error.message());
}

// Frames that may share one volume.
struct StackKey {
    QString series;
    QString modality;
    QString stack;
    QString phase;
    QString echo;
    int rows = 0;
    int columns = 0;
    std::array<int, 6> orientation{};

    friend bool operator==(const StackKey&, const StackKey&) = default;
};

struct StackKeyHash {
    std::size_t operator()(const StackKey& key) const
    {
        std::size_t seed = qHashMulti(0, key.series, key.modality, key.stack, key.phase, key.echo, key.rows, key.columns);
        for (const int value : key.orientation) seed = qHashMulti(seed, value);
        return seed;
    }
};

// A direction cosine to hundredths, halves away from zero.
int hundredths(float component)
{
    const float scaled = std::round(component * 100.0f);
    // Non-finite cosines cannot come from a valid frame; keep them apart.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e6f) return std::numeric_limits<int>::min();
    return int(scaled);
}

StackKey stackKey(const ImageFrame& frame, const QString& series, const QString& modality, const QString& echo)
{
    return {series,
            modality,
            QString::fromStdString(frame.stack),
            QString::fromStdString(frame.phase),
            echo,
            frame.height,
            frame.width,
            {hundredths(frame.x.x), hundredths(frame.x.y), hundredths(frame.x.z), hundredths(frame.y.x),
             hundredths(frame.y.y), hundredths(frame.y.z)}};
}

// Whether the bytes open as a DICOM file does: the "DICM" marker after the
// preamble, or a bare dataset's first element in group 0002 or 0008 (either
// byte order).
bool hasDicomStart(const ByteBuffer& bytes)
{
    const std::uint8_t* b = bytes.data();
    if (bytes.size() >= 132 && std::memcmp(b + 128, "DICM", 4) == 0) return true;
    if (bytes.size() < 8) return false;
    const unsigned little = unsigned(b[0]) | unsigned(b[1]) << 8;
    const unsigned big = unsigned(b[0]) << 8 | unsigned(b[1]);
    return little == 0x0002 || little == 0x0008 || big == 0x0008;
}

// An image whose header stops before Rows: a damaged file, unlike an
// object that has no image (a structure set, a report) and so no Rows.
bool isCutImage(const Dataset& ds)
{
    Tag last = 0;
    if (!ds.values().empty()) last = ds.values().back().tag;
    if (!ds.sequences().empty()) last = std::max(last, ds.sequences().back().tag);
    if (last >= tags::rows) return false;
    if (ds.contains(tags::samplesPerPixel) || ds.contains(tags::photometricInterpretation) ||
        ds.contains(tags::imagePositionPatient))
        return true;
    // Image storage classes: CR, DX, CT, MR (not spectroscopy), US, SC, NM,
    // XA, PET, RT image.
    const std::string sopClass = ds.string(tags::sopClassUID);
    static const std::array<std::string_view, 11> images{
        "1.2.840.10008.5.1.4.1.1.1", "1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.4",
        "1.2.840.10008.5.1.4.1.1.6", "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.12",
        "1.2.840.10008.5.1.4.1.1.20", "1.2.840.10008.5.1.4.1.1.128", "1.2.840.10008.5.1.4.1.1.130",
        "1.2.840.10008.5.1.4.1.1.481.1", "1.2.840.10008.5.1.4.1.1.77.1"};
    if (sopClass == "1.2.840.10008.5.1.4.1.1.4.2") return false;
    return std::any_of(images.begin(), images.end(), [&](std::string_view root) {
        return sopClass == root || (sopClass.starts_with(root) && sopClass[root.size()] == '.');
    });
}

// What a file read into memory (not mapped) is read of first: its header.
constexpr std::size_t headerReadLimit = std::size_t(1) << 20;

QString damagedPixelsNotice() { return QStringLiteral("Damaged image: the pixel data does not match the image size"); }

// Whether the start of a file holds an image header whose Pixel Data length
// does not fit the image; false when the header is not all there.
bool headerShowsDamagedPixels(const std::shared_ptr<const ByteBuffer>& start)
{
    try {
        DICOMReader reader(start);
        reader.headerOnly = true;
        const Dataset header = reader.readDataset();
        return reader.pixelData && header.contains(tags::rows) && !header.string(tags::modality).empty() &&
               !nativePixelLengthMatches(header, reader.pixelData->end - reader.pixelData->begin);
    } catch (const std::exception&) {
        return false;  // judged on the whole file
    }
}

// One item of the visiting order: a file, or an error of the folder walk.
struct Entry {
    fs::path path;
    QString pathText;   // the path as recorded in the catalogue
    QString walkIssue;  // set for an error of the folder walk
    bool listed = false;
};

enum class Kind { crossSectional, reference, ignored };

// What the parallel pass learns about one file.
struct Prepared {
    enum class Stage { passOver, issue, catalogueOnly, image } stage = Stage::passOver;
    QString issue;  // for Stage::issue
    std::shared_ptr<const Dataset> parsed;  // as read: what the catalogue records
    QString catalogueKey;
    QString identity;
    // Another copy of an instance that the catalogue's index names under
    // another file: one of the study's files, neither indexed nor shown.
    bool otherCopy = false;

    // Stage::image: the dataset with overrides and group identity applied.
    std::shared_ptr<const Dataset> images;
    Kind kind = Kind::ignored;
    QString seriesUID, sopUID, seriesNumber, seriesDescription, modality, label, studyDescription;
    // The file's images, or the sentence of the error that kept them back.
    std::optional<QString> imageError;
    std::vector<ImageFrame> frames;
    QString echo;
    std::vector<ReferenceCapture> captures;
    AcquisitionInfo acquisition;
};

// Classification of an image file.
Kind classify(const Dataset& ds, bool& planar)
{
    const std::string modality = ds.string(tags::modality);
    const std::string sopClass = ds.string(tags::sopClassUID);
    planar = true;
    if (isPlanarNMImage(ds)) return Kind::reference;
    const bool tomographic = modality == "CT" || modality == "MR" || modality == "PT" || modality == "NM";
    if (tomographic) {
        if (!isReferenceImage(ds)) return Kind::crossSectional;
        planar = false;
        return Kind::reference;
    }
    if (modality == "US" || modality == "CR" || modality == "DX" || modality == "XR" || modality == "RF" ||
        modality == "XA" || modality == "MG")
        return Kind::reference;
    if (sopClass == "1.2.840.10008.5.1.4.1.1.7" || sopClass.starts_with("1.2.840.10008.5.1.4.1.1.7."))
        return Kind::reference;
    return Kind::ignored;
}

class FolderReader {
public:
    FolderReader(const QString& folder, const StudyImport::ReadOptions& options) : folder_(folder), options_(options)
    {
    }

    StudyImport read();

private:
    StudyImport readAll();
    bool walk(const fs::path& root);
    void walkFolder(const fs::path& folder, std::vector<Entry>& entries);
    Prepared prepare(const Entry& entry) const;
    Prepared prepareFile(const Entry& entry) const;
    std::optional<StudyHeaderOverrides> effectiveOverride(const QString& catalogueKey) const;
    void take(Prepared& file, const Entry& entry);
    StudyRecord* patientRecord(const Prepared& file, const StudyRecord& study);
    void noteRepeat(const Prepared& file, const Entry& entry, const QString& holder);
    QString shownIssue(const QString& issue, const Entry& entry) const;
    void buildStacks();

    QString folder_;
    const StudyImport::ReadOptions& options_;
    std::vector<Entry> entries_;
    StudyImport result_;
    QSet<QString> seen_;  // Series and SOP Instance UID of the instances shown
    std::unordered_map<StackKey, std::vector<ImageFrame>, StackKeyHash> stacks_;
    std::vector<StackKey> stackOrder_;
    std::map<QString, ReferenceSeries> references_;
    // The label of each cross-sectional file's images, for its frames' notices.
    std::unordered_map<const Dataset*, QString> labels_;
};

void FolderReader::walkFolder(const fs::path& folder, std::vector<Entry>& entries)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    throwOnShortage(error);
    if (error) {
        entries.push_back({{}, {}, QStringLiteral("The folder \u201C") + fileName(folder) +
                                       QStringLiteral("\u201D couldn\u2019t be opened: ") +
                                       QString::fromStdString(error.message()) + u'.'});
        return;
    }
    std::vector<fs::directory_entry> items;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        items.push_back(*it);
    }
    throwOnShortage(error);
    if (error)
        entries.push_back({{}, {}, QStringLiteral("The folder \u201C") + fileName(folder) +
                                       QStringLiteral("\u201D couldn\u2019t be read completely: ") +
                                       QString::fromStdString(error.message()) + u'.'});
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& item : items) {
        std::error_code statusError;
        // A link to a folder is not followed, as a file it is passed over.
        if (item.is_directory(statusError) && !item.is_symlink(statusError)) {
            walkFolder(item.path(), entries);
        } else {
            entries.push_back({item.path(), QString::fromStdString(item.path().string()), {}});
        }
    }
}

bool FolderReader::walk(const fs::path& root)
{
    std::error_code error;
    if (!fs::is_directory(root, error)) return false;
    fs::directory_iterator probe(root, error);
    throwOnShortage(error);
    if (error) return false;
    walkFolder(root, entries_);
    return true;
}

std::optional<StudyHeaderOverrides> FolderReader::effectiveOverride(const QString& catalogueKey) const
{
    const auto known = options_.catalog.find(catalogueKey);
    if (known != options_.catalog.end() && known->second.metadataOverride) return known->second.metadataOverride;
    return options_.overrides;
}

// Any failure left over is the file's issue, except a failure of the
// system (file descriptors or memory run out), which stops the read.
Prepared FolderReader::prepare(const Entry& entry) const
{
    try {
        return prepareFile(entry);
    } catch (const SystemShortage&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw SystemShortage(shortageSentence(std::strerror(ENOMEM)), std::strerror(ENOMEM));
    } catch (const std::exception& error) {
        Prepared file;
        file.stage = Prepared::Stage::issue;
        file.issue = fileNotice(entry.path, QString::fromStdString(error.what()));
        return file;
    }
}

Prepared FolderReader::prepareFile(const Entry& entry) const
{
    Prepared file;
    if (!entry.walkIssue.isEmpty()) {
        file.stage = Prepared::Stage::issue;
        file.issue = entry.walkIssue;
        return file;
    }
    if (entry.listed) {
        std::error_code error;
        if (!fs::exists(entry.path, error)) {
            file.stage = Prepared::Stage::issue;
            file.issue = missingFileLead + fileName(entry.path);
            return file;
        }
    }
    // Regular files only; links are not regular files.
    struct stat info {};
    if (::lstat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
    if (entry.path.filename() == ".DS_Store") return file;

    std::shared_ptr<const ByteBuffer> bytes;
    try {
        bytes = ByteBuffer::readFileStart(entry.path, headerReadLimit);
        if (bytes->truncated()) {
            // A large file read into memory: its header first, and the rest
            // only when its pixel data fits its image.
            if (headerShowsDamagedPixels(bytes)) {
                file.stage = Prepared::Stage::issue;
                file.issue = fileNotice(entry.path, damagedPixelsNotice());
                return file;
            }
            bytes = ByteBuffer::readFile(entry.path);
        }
        file.parsed = std::make_shared<const Dataset>(DICOMReader(bytes).readDataset());
    } catch (const SystemShortage&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The notice is in the reader's words; the log keeps what the parser met, and where.
        if (const auto* read = dynamic_cast<const ImportError*>(&error); read && !read->detail().empty())
            qCWarning(readLog).noquote() << "A file could not be read:" << QString::fromStdString(read->detail());
        file.stage = Prepared::Stage::issue;
        // A file that does not even start as DICOM does says so before the reader's reason.
        const QString lead = bytes && !hasDicomStart(*bytes) ? QStringLiteral("not a DICOM file: ") : QString();
        file.issue = fileNotice(entry.path, lead + QString::fromStdString(error.what()));
        return file;
    }
    const Dataset& ds = *file.parsed;
    const QString studyUID = text(ds, tags::studyInstanceUID);
    file.catalogueKey = studyUID.isEmpty() ? folder_ : studyUID;
    file.identity = options_.groupID ? *options_.groupID : studyUID;

    if (options_.groupID) {
        const auto known = options_.catalog.find(file.catalogueKey);
        if (known == options_.catalog.end() || !known->second.files.contains(entry.pathText)) {
            file.stage = Prepared::Stage::issue;
            file.issue = fileNotice(entry.path, QStringLiteral("A source image has changed study."));
            return file;
        }
    }
    if (options_.studyUID && *options_.studyUID != file.catalogueKey) return file;
    if (!ds.contains(tags::rows)) {
        if (isCutImage(ds)) {
            file.stage = Prepared::Stage::issue;
            file.issue = fileNotice(entry.path, QStringLiteral("Damaged image: the header ends before Rows"));
        }
        return file;
    }
    if (ds.string(tags::modality).empty()) return file;
    // A length that does not fit the image is a damaged or crafted file: it
    // is neither catalogued nor copied, and its pixels are never touched.
    if (!nativePixelLengthMatches(ds)) {
        file.stage = Prepared::Stage::issue;
        file.issue = fileNotice(entry.path, damagedPixelsNotice());
        return file;
    }

    file.stage = Prepared::Stage::catalogueOnly;
    file.otherCopy = indexNamesAnother(options_.indexed, text(ds, tags::seriesInstanceUID),
                                       text(ds, tags::sopInstanceUID), entry.pathText);
    if (options_.indexOnly || file.otherCopy) return file;

    file.stage = Prepared::Stage::image;
    const std::optional<StudyHeaderOverrides> overrides = effectiveOverride(file.catalogueKey);
    if (overrides || options_.groupID) {
        Dataset edited = ds;
        if (overrides) overrides->apply(edited);
        if (options_.groupID) {
            const QByteArray utf8 = options_.groupID->toUtf8();
            edited.setValue(tags::studyInstanceUID, std::string_view(utf8.constData(), std::size_t(utf8.size())));
            edited.insertUtf8Override(tags::studyInstanceUID);
        }
        file.images = std::make_shared<const Dataset>(std::move(edited));
    } else {
        file.images = file.parsed;
    }
    const Dataset& images = *file.images;
    bool planar = true;
    file.kind = classify(images, planar);
    if (file.kind == Kind::ignored) return file;

    file.seriesUID = text(images, tags::seriesInstanceUID);
    file.sopUID = text(images, tags::sopInstanceUID);
    file.seriesNumber = text(images, tags::seriesNumber);
    file.seriesDescription = decodedText(tags::seriesDescription, images);
    file.modality = text(images, tags::modality);
    file.studyDescription = decodedText(tags::studyDescription, images);
    file.label = QStringLiteral("Series ") + file.seriesNumber + u' ' + file.seriesDescription + separator +
                 fileName(entry.path);
    if (file.seriesUID.isEmpty()) return file;

    try {
        if (file.kind == Kind::crossSectional) {
            file.frames = ImageFrame::frames(file.images);
            file.echo = text(images, tags::echoNumbers);
        } else {
            file.captures = decodeReferenceImage(file.images, planar, 0, true);
            const std::optional<QString> date = overrides ? overrides->date : std::nullopt;
            for (ReferenceCapture& capture : file.captures) {
                if (date) capture.clinical.setDate(*date);
                capture.attachPlanarVolume(images);
            }
            file.acquisition = AcquisitionInfo::fromDataset(images);
        }
    } catch (const std::exception& error) {
        file.imageError = QString::fromStdString(error.what());
        file.frames.clear();
        file.captures.clear();
    }
    return file;
}

// The serial part of one file, in visiting order.
void FolderReader::take(Prepared& file, const Entry& entry)
{
    switch (file.stage) {
    case Prepared::Stage::passOver: return;
    case Prepared::Stage::issue: result_.issues.push_back(shownIssue(file.issue, entry)); return;
    case Prepared::Stage::catalogueOnly:
    case Prepared::Stage::image: break;
    }

    auto record = result_.catalog.find(file.catalogueKey);
    if (record == result_.catalog.end()) {
        const auto known = options_.catalog.find(file.catalogueKey);
        const QString folder = known != options_.catalog.end() ? known->second.folder : folder_;
        record = result_.catalog.emplace(file.catalogueKey, StudyRecord(*file.parsed, folder, file.catalogueKey)).first;
    }
    StudyRecord* patient = patientRecord(file, record->second);
    if (file.otherCopy) {
        record->second.files.insert(entry.pathText);
        if (patient) patient->files.insert(entry.pathText);
        return;
    }
    if (const std::optional<QString> holder = record->second.addInstance(*file.parsed, entry.pathText))
        noteRepeat(file, entry, *holder);
    if (patient) patient->addInstance(*file.parsed, entry.pathText);
    if (file.stage == Prepared::Stage::catalogueOnly || file.kind == Kind::ignored) return;

    if (file.seriesUID.isEmpty()) {
        result_.issues.push_back(file.label + separator + QStringLiteral("Missing series UID"));
        return;
    }
    // A repeated instance is shown once; two series that share a SOP
    // Instance UID are both shown, as the catalogue indexes both.
    const QString instance = file.seriesUID + u'\n' + file.sopUID;
    if (!file.sopUID.isEmpty() && seen_.contains(instance)) return;

    QString& title = result_.studyTitles[file.identity];
    if (title.isEmpty()) title = file.studyDescription;

    if (file.imageError) {
        result_.issues.push_back(file.label + separator + *file.imageError);
        return;
    }
    if (file.kind == Kind::crossSectional) {
        labels_.emplace(file.images.get(), file.label);
        for (ImageFrame& frame : file.frames) {
            StackKey key = stackKey(frame, file.seriesUID, file.modality, file.echo);
            auto stack = stacks_.find(key);
            if (stack == stacks_.end()) {
                stackOrder_.push_back(key);
                stack = stacks_.emplace(std::move(key), std::vector<ImageFrame>()).first;
            }
            stack->second.push_back(std::move(frame));
        }
    } else {
        auto series = references_.find(file.seriesUID);
        if (series == references_.end()) {
            ReferenceSeries fresh;
            fresh.id = file.seriesUID;
            fresh.number = file.seriesNumber;
            fresh.name = file.seriesDescription;
            fresh.study = file.identity;
            fresh.modality = file.modality;
            series = references_.emplace(file.seriesUID, std::move(fresh)).first;
        }
        for (ReferenceCapture& capture : file.captures) series->second.frames.push_back(std::move(capture));
        file.acquisition.mergeEarliest(series->second.acquisition);
    }
    if (!file.sopUID.isEmpty()) seen_.insert(instance);
}

// A file whose instance an earlier file of the read holds: the merge
// compares their pixels.
void FolderReader::noteRepeat(const Prepared& file, const Entry& entry, const QString& holder)
{
    const Dataset& ds = *file.parsed;
    RepeatedInstance repeat;
    repeat.study = file.catalogueKey;
    repeat.series = text(ds, tags::seriesInstanceUID);
    repeat.key = text(ds, tags::sopInstanceUID);
    repeat.holder = holder;
    const auto shown = options_.shownNames.find(fs::path(holder.toStdString()));
    repeat.holderName = shown != options_.shownNames.end() ? shown->second : holder;
    repeat.instance = indexedInstance(ds, entry.pathText);
    result_.origins.repeated.push_back(std::move(repeat));
}

// A file's notice ("<file name> · …") under the name the reader chose the
// file by: an archive's member, a medium's file.
QString FolderReader::shownIssue(const QString& issue, const Entry& entry) const
{
    const auto shown = options_.shownNames.find(entry.path);
    const QString named = fileName(entry.path) + separator;
    if (shown == options_.shownNames.end() || !issue.startsWith(named)) return issue;
    return shown->second + separator + issue.mid(named.size());
}

// The record of the file's patient among those of its study, once the
// study's files name more than one; none while they name one.
StudyRecord* FolderReader::patientRecord(const Prepared& file, const StudyRecord& study)
{
    const FilesPatient who = FilesPatient::of(*file.parsed);
    auto patients = result_.origins.patients.find(file.catalogueKey);
    if (patients == result_.origins.patients.end()) {
        if (study.filesPatient == who) return nullptr;
        // Every file so far is of the study's first patient.
        patients = result_.origins.patients.emplace(file.catalogueKey, std::vector<StudyRecord>{study}).first;
    }
    std::vector<StudyRecord>& records = patients->second;
    for (StudyRecord& record : records)
        if (record.filesPatient == who) return &record;
    return &records.emplace_back(*file.parsed, study.folder, file.catalogueKey);
}

void FolderReader::buildStacks()
{
    std::stable_sort(stackOrder_.begin(), stackOrder_.end(),
                     [](const StackKey& a, const StackKey& b) { return a.series < b.series; });
    std::vector<const StudyRecord*> known;
    for (const auto& [key, record] : options_.catalog) known.push_back(&record);
    std::stable_sort(known.begin(), known.end(), [](const StudyRecord* a, const StudyRecord* b) { return a->id < b->id; });

    // Decoding is most of the work: the share of the frames built so far.
    std::size_t total = 0, built = 0;
    for (const auto& [key, frames] : stacks_) total += frames.size();
    for (const StackKey& key : stackOrder_) {
        const auto stack = stacks_.find(key);
        const std::vector<ImageFrame> frames = std::move(stack->second);
        stacks_.erase(stack);
        const auto report = qScopeGuard([&] {
            built += frames.size();
            if (options_.progress) options_.progress(parsedShare + (1 - parsedShare) * double(built) / double(total));
        });

        const StudyRecord* match = nullptr;
        for (const StudyRecord* record : known)
            if (record->series && record->series->contains(key.series)) {
                match = record;
                break;
            }
        std::optional<QString> date;
        if (match && match->metadataOverride) date = match->metadataOverride->date;
        else if (options_.overrides) date = options_.overrides->date;

        QString failure;
        std::vector<ImageFrame> sound;  // the frames that decode, when some do not
        const std::vector<ImageFrame>* built = &frames;
        for (bool again = true; again;) {
            again = false;
            try {
                std::shared_ptr<Volume> volume = StudyImport::makeVolume(*built, date);
                volume->setAnnotationStudy(match ? match->id : volume->study());
                result_.volumes.push_back(std::move(volume));
            } catch (const StackBuilder::UndecodableFrames& error) {
                failure = QString::fromStdString(error.what());
                if (built != &frames) break;
                // The rest of the stack opens; each damaged file says so once.
                std::set<std::size_t> left;
                std::set<const Dataset*> told;
                for (const auto& [index, reason] : error.frames) {
                    left.insert(index);
                    const Dataset* dataset = frames[index].ds.get();
                    if (!told.insert(dataset).second) continue;
                    const auto label = labels_.find(dataset);
                    result_.issues.push_back((label != labels_.end() ? label->second + separator : QString()) +
                                             QStringLiteral("Damaged image: ") + QString::fromStdString(reason));
                }
                for (std::size_t i = 0; i < frames.size(); ++i)
                    if (!left.contains(i)) sound.push_back(frames[i]);
                built = &sound;
                failure.clear();
                again = true;
            } catch (const std::bad_alloc&) {
                failure = QStringLiteral("Volume exceeds this computer\u2019s import memory budget");
            } catch (const std::exception& error) {
                failure = QString::fromStdString(error.what());
            }
        }
        if (failure.isEmpty()) continue;
        QString title = decodedText(tags::seriesDescription, *frames.front().ds);
        if (title.isEmpty()) title = key.series;
        result_.issues.push_back(title + separator + failure);
    }
    stackOrder_.clear();
}

StudyImport FolderReader::read()
{
    try {
        return readAll();
    } catch (const SystemShortage& shortage) {
        // Nothing of what was read is kept: every file after this one
        // would fail the same way, and the files before it are no study.
        throw SystemShortage(shortageSentence(shortage.reason()), shortage.reason());
    } catch (const std::bad_alloc&) {
        throw SystemShortage(shortageSentence(std::strerror(ENOMEM)), std::strerror(ENOMEM));
    }
}

StudyImport FolderReader::readAll()
{
    if (options_.files) {
        for (const fs::path& path : *options_.files) {
            Entry entry;
            entry.path = path;
            entry.pathText = QString::fromStdString(path.string());
            entry.listed = true;
            entries_.push_back(std::move(entry));
        }
    } else if (!walk(fs::path(folder_.toStdString()))) {
        result_.issues = {QStringLiteral("Unable to open folder")};
        return std::move(result_);
    }

    // Parsed a batch at a time, so that a large import never holds every
    // file of the folder at once.
    const std::size_t batch = std::max<std::size_t>(64, parallelThreadCount() * 32);
    std::vector<Prepared> prepared;
    for (std::size_t start = 0; start < entries_.size(); start += batch) {
        const std::size_t count = std::min(batch, entries_.size() - start);
        prepared.assign(count, Prepared());
        parallelFor(
            count,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) prepared[i] = prepare(entries_[start + i]);
            },
            {.grain = 1});
        for (std::size_t i = 0; i < count; ++i) take(prepared[i], entries_[start + i]);
        prepared.clear();
        if (options_.progress) options_.progress(parsedShare * double(start + count) / double(entries_.size()));
    }

    if (!options_.indexOnly) {
        buildStacks();
        result_.references.reserve(references_.size());
        for (auto& [uid, series] : references_) result_.references.push_back(std::move(series));
        ReferenceSeries::sortForReading(result_.references);
    }
    return std::move(result_);
}

}  // namespace

QString fileNotice(const fs::path& file, const QString& text) { return namedNotice(fileName(file), text); }

QString namedNotice(const QString& name, const QString& text) { return name + separator + text; }

QString ImportOrigins::notice(const QString& file, const QString& text) const
{
    const auto shown = shownNames.find(file);
    return shown != shownNames.end() ? namedNotice(shown->second, text) : fileNotice(fs::path(file.toStdString()), text);
}

StudyImport StudyImport::readFolder(const QString& folder, const ReadOptions& options)
{
    return FolderReader(folder, options).read();
}

StudyImport StudyImport::readFolder(const QString& folder) { return readFolder(folder, ReadOptions()); }

bool isMissingFileNotice(const QString& notice) { return notice.startsWith(missingFileLead); }

QString noSeriesSentence(const QStringList& issues)
{
    if (issues.isEmpty()) return noDisplayableSeriesSentence;
    QString first = issues.front().trimmed();
    if (!first.endsWith(u'.')) first += u'.';
    if (issues.size() == 1) return first;
    return first + (issues.size() == 2 ? QStringLiteral(" 1 more problem was found.")
                                       : QStringLiteral(" %1 more problems were found.").arg(issues.size() - 1));
}

}  // namespace cardenor
