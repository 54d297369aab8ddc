// Saving and restoring a study's workspace.
//
//   saved_workspace_bench [--repeat N]
//       Builds in code a window: a 12-slot grid, an oblique tab, a VRT tab
//       with four 1000 × 800 cut masks, an export tab and 200 measurements,
//       over a temporary database folder; saves it and restores it into a
//       second window. Prints the file size and the times of the save, of
//       the read and decode (the thread pool's part of a restore) and of the
//       apply (the main thread's part), best of N (default 3); then the
//       stages of one save and one read, with the file's tree written and
//       read by our binary codec and by libplist.
//   saved_workspace_bench Workspace.plist
//       Decodes the file and prints its version, studies, workspaces by
//       kind, cut masks and marks, with the decode time.
//
// Run it confined (taskset -c 0,1) for the figure of a 2-core machine.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "BenchSupport.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "measure/PatientNotes.h"
#include "platform/BinaryPropertyList.h"
#include "platform/PropertyList.h"
#include "volume/Volume.h"
#include "workspace/SessionTesting.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

using namespace cardenor;
using bench::Clock;
using bench::secondsSince;

namespace {

const QString study = QStringLiteral("1.2.826.0.1.7");

std::shared_ptr<Volume> makeVolume(const char* modality, Int3 size, Float3 spacing)
{
    Volume::Parameters p;
    p.name = QString::fromLatin1(modality) + QStringLiteral(" series");
    p.modality = QString::fromLatin1(modality);
    p.study = study;
    p.frame = study + QStringLiteral(".9");
    p.size = size;
    p.spacing = spacing;
    p.origin = {-0.5f * spacing.x * float(size.x - 1), -0.5f * spacing.y * float(size.y - 1),
                -0.5f * spacing.z * float(size.z - 1)};
    p.unit = modality == std::string_view("CT") ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.sourceStack = study + u'/' + p.modality;
    return Volume::make(std::move(p));
}

StudyImport makeStudy()
{
    StudyImport read;
    read.volumes = {makeVolume("CT", {64, 64, 40}, {8, 8, 10}), makeVolume("PT", {32, 32, 20}, {16, 16, 20})};
    return read;
}

std::unique_ptr<Workspace> openWindow(const StudyImport& read, const QString& database)
{
    auto w = std::make_unique<Workspace>();
    w->marks().patientNotes->annotationFiles().setDatabaseFolder([database] { return database; });
    w->study().installStudyImport(read, QStringLiteral("/bench/Study"), false);
    return w;
}

void furnish(Workspace& w)
{
    const auto ct = w.volumes()[0];
    const auto pet = w.volumes()[1];
    w.layout().applyGridPreset(PaneGridPreset{3, 4, false});
    for (int slot = 0; slot < 12; ++slot) {
        const std::shared_ptr<Workspace> made = w.makeSlot(slot, slot % 2 ? pet : ct);
        test::changeViewState(*made, float(slot + 1));
    }
    w.activeAssignment.set(0);
    w.tabs().openObliqueTab();
    w.tabs().openVRT();
    if (w.tabs().vrtTab()) test::changeVRTState(*w.tabs().vrtTab(), 1000, 800, 4);
    w.exporting().openExportTab(*w.assignedPanes().at(0));

    // 200 marks: 100 in the window's list, 5 in each slot, 40 in the export preview.
    int made = 0;
    const auto mark = [&](const std::shared_ptr<Volume>& on) {
        ImageMeasurement m;
        m.id = QString::fromStdString(makeUuidText());
        m.number = ++made;
        m.tool = made % 3 ? DrawTool::roi : DrawTool::measure;
        m.normal = {0, 0, 1};
        m.a = {float(made), 0, 0};
        m.b = {float(made) + 20, 10, 0};
        m.drawingVolumeID = on->id();
        return m;
    };
    std::vector<ImageMeasurement> rootMarks;
    for (int i = 0; i < 100; ++i) rootMarks.push_back(mark(i % 2 ? pet : ct));
    w.marks().replaceMeasurements(rootMarks);
    for (int slot = 0; slot < 12; ++slot) {
        std::vector<ImageMeasurement> marks;
        for (int i = 0; i < 5; ++i) marks.push_back(mark(slot % 2 ? pet : ct));
        w.assignedPanes().at(slot)->marks().replaceMeasurements(marks);
    }
    if (w.tabs().exportTab()) {
        std::vector<ImageMeasurement> marks = w.tabs().exportTab()->marks().measurements();
        for (int i = 0; i < 40; ++i) marks.push_back(mark(ct));
        w.tabs().exportTab()->marks().replaceMeasurements(marks);
    }
}

struct Figures {
    double save = 1e9, readDecode = 1e9, restoreMain = 1e9, restoreTotal = 1e9;
    qint64 bytes = 0;
};

// The file's tree as a restore reads it.
PlistValue readTree(const QByteArray& bytes)
{
    return BinaryPropertyList::isBinary(bytes) ? BinaryPropertyList::read(bytes) : PropertyList::read(bytes);
}

// The stages of a save and of a read, one after the other; the tree
// written and read by our codec and by libplist.
void printStages(const Workspace& w)
{
    auto start = Clock::now();
    WorkspaceSaving::Session session;
    session.studies = {study};
    session.root = w.saving().captureSavedPane();
    const double capture = secondsSince(start);
    start = Clock::now();
    session.check();
    const double check = secondsSince(start);
    start = Clock::now();
    PlistValue tree = session.encode();
    const double encode = secondsSince(start);
    start = Clock::now();
    const QByteArray bytes = BinaryPropertyList::write(tree);
    const double write = secondsSince(start);
    start = Clock::now();
    const QByteArray libplistBytes = PropertyList::writeBinary(tree);
    const double libplistWrite = secondsSince(start);
    start = Clock::now();
    tree = PlistValue();
    const double release = secondsSince(start);
    std::printf("save stages: capture %.3f, check %.3f, records to tree %.3f, tree to bytes %.3f (libplist %.3f, "
                "%.2f MB), tree freed %.3f s\n",
                capture, check, encode, write, libplistWrite, double(libplistBytes.size()) / 1e6, release);
    start = Clock::now();
    PlistValue read = BinaryPropertyList::read(bytes);
    const double parse = secondsSince(start);
    start = Clock::now();
    const PlistValue libplistRead = PropertyList::read(bytes);
    const double libplistParse = secondsSince(start);
    if (!(libplistRead == read)) std::fprintf(stderr, "libplist reads another tree\n");
    start = Clock::now();
    const WorkspaceSaving::Session decoded = WorkspaceSaving::Session::decode(read);
    const double decode = secondsSince(start);
    start = Clock::now();
    read = PlistValue();
    const double freed = secondsSince(start);
    std::printf("read stages: bytes to tree %.3f (libplist %.3f), tree to records %.3f, tree freed %.3f s\n", parse,
                libplistParse, decode, freed);
}

// The thread pool's part of a restore, done here on the caller's thread.
double timeReadAndDecode(const QString& path)
{
    const auto start = Clock::now();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const WorkspaceSaving::Session session = WorkspaceSaving::Session::decode(readTree(file.readAll()));
    session.check();
    return secondsSince(start);
}

// A restore, with the time the main thread spent in it: the synchronous
// call and every pass of the event loop that did work.
void timeRestore(Workspace& w, const StudyDatabase& database, Figures& figures)
{
    bool done = false;
    std::optional<QString> failure;
    double main = 0;
    const auto start = Clock::now();
    w.saving().restoreSession(database, true, [&](const std::optional<QString>& f) {
        done = true;
        failure = f;
    });
    main += secondsSince(start);
    // Passes that dispatch nothing take microseconds; a pass that ran a
    // step of the restore is counted whole.
    while (!done) {
        const auto pass = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double spent = secondsSince(pass);
        if (spent > 0.0005) main += spent;
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double total = secondsSince(start);
    if (failure) {
        std::fprintf(stderr, "restore failed: %s\n", qPrintable(*failure));
        std::exit(1);
    }
    figures.restoreMain = std::min(figures.restoreMain, main);
    figures.restoreTotal = std::min(figures.restoreTotal, total);
}

int describe(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const auto start = Clock::now();
    WorkspaceSaving::Session session;
    try {
        session = WorkspaceSaving::Session::decode(readTree(bytes));
        session.check();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "not a readable saved workspace: %s\n", error.what());
        return 1;
    }
    const double decode = secondsSince(start);

    std::map<QString, int> kinds;
    int masks = 0, marks = 0;
    std::int64_t pixels = 0;
    const std::function<void(const WorkspaceSaving::SavedPane&, const QString&)> walk = [&](const WorkspaceSaving::SavedPane& pane,
                                                                                      const QString& kind) {
        ++kinds[kind];
        marks += int(pane.marks.size());
        if (pane.vrt)
            for (const VRTMask& mask : pane.vrt->sculptCuts) {
                ++masks;
                pixels += mask.width * mask.height;
            }
        for (const auto& [index, slot] : pane.assigned) walk(slot, QStringLiteral("slot"));
        for (const auto& [key, tab] : pane.tabs) walk(tab, key);
    };
    walk(session.root, QStringLiteral("window"));

    std::printf("%s: %lld bytes, version %lld\n", qPrintable(path), (long long)bytes.size(), (long long)session.version);
    std::printf("studies: %zu (%s first)\n", session.studies.size(),
                session.studies.empty() ? "none" : qPrintable(session.studies.front()));
    std::printf("workspaces:");
    for (const auto& [kind, count] : kinds) std::printf(" %s %d", qPrintable(kind), count);
    std::printf("\ncut masks: %d (%lld pixels), marks listed: %d, CT reduction entries: %zu\n", masks,
                (long long)pixels, marks, session.metal.size());
    std::printf("decode and check: %.3f s\n", decode);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            return describe(QString::fromLocal8Bit(argv[i]));
    }

    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    const QString database = folder.path();
    const StudyDatabase catalogue(folder.filePath(QStringLiteral("Studies.json")));
    const StudyImport read = makeStudy();
    auto window = openWindow(read, database);
    const auto buildStart = Clock::now();
    furnish(*window);
    std::printf("window built in %.3f s: %zu workspaces, %d threads\n", secondsSince(buildStart),
                window->allWorkspaces().size(), QThreadPool::globalInstance()->maxThreadCount());

    Figures figures;
    const QString path = window->marks().patientNotes->annotationFiles().workspaceFile(study);
    for (int round = 0; round < repeat; ++round) {
        // The first save also writes the 200 measurement files.
        const auto start = Clock::now();
        window->saving().storeSession();
        const double save = secondsSince(start);
        if (round == 0) std::printf("first save (with 200 measurement files): %.3f s\n", save);
        figures.save = std::min(figures.save, save);
        figures.bytes = QFileInfo(path).size();
        figures.readDecode = std::min(figures.readDecode, timeReadAndDecode(path));
        auto restored = openWindow(read, database);
        timeRestore(*restored, catalogue, figures);
    }
    printStages(*window);
    std::printf("Workspace.plist: %.2f MB\n", double(figures.bytes) / 1e6);
    std::printf("save: %.3f s (best of %d)\n", figures.save, repeat);
    std::printf("restore: %.3f s in all; read and decode %.3f s (thread pool); main thread %.3f s\n",
                figures.restoreTotal, figures.readDecode, figures.restoreMain);
    return 0;
}
