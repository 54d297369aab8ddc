// The reader's lesion workflow on a PET/CT, headless: opens the study folder
// the way a window does (database import on the pool, install), segments
// from a seed on the fused pane, and times what the reader waits for:
//
//   - from the segment call to the committed mark, and to its record on disk;
//   - the main thread held by the commit of a 200,000-cell mask, save
//     included (the record is written by the store's background writer);
//   - 20 tolerance requests 5 ms apart: the computations that ran and the
//     time from the last request to the applied mask.
//
//   usage: lesion_workflow_bench DIR X Y Z [--threads N]
//
// X Y Z: the seed in patient mm; --threads N confines the process to N
// processors. The settings and the database live in a fresh temporary folder.
// Test data: make_lesion_bench_data.py (its 20 mm ball: -100 100 100).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "BenchStudy.h"
#include "core/Parallel.h"
#include "database/SavedAnnotation.h"
#include "database/StudyAnnotations.h"
#include "platform/PropertyList.h"
#include "measure/PatientNotes.h"
#include "preferences/StationPreferences.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/LesionWork.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"

using namespace cardenor;

namespace {

const ImageMeasurement* markOf(const Workspace& w, const QString& id)
{
    for (const ImageMeasurement& mark : w.marks().measurements())
        if (mark.id == id) return &mark;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<bench::StudyArguments> study = bench::studyArguments(argc, argv, "lesion_workflow_bench");
    if (!study) return 2;
    const Float3 seed = study->point;
    const bench::BenchHome home;
    QCoreApplication app(argc, argv);
    if (!home.useDatabase()) return 1;

    // Every computation of the tools is counted.
    std::atomic<int> computations = 0;
    LesionWork counted = LesionWork::standard();
    counted.resegment = [standard = counted.resegment, &computations](auto&&... arguments) {
        ++computations;
        return standard(arguments...);
    };
    LesionWork::install(counted);

    Workspace w;
    StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
    if (!bench::openStudy(w, study->folder)) return 1;
    QElapsedTimer clock;
    clock.start();
    std::printf("fused pane: %s over %s\n", qPrintable(w.nuclear()->name()),
                w.anatomy() ? qPrintable(w.anatomy()->name()) : "nothing");

    // The seed on the fused pane, to the committed and saved mark.
    clock.restart();
    w.marks().segment(w.camera(Pane::fused, {800, 800}), Pane::fused, std::nullopt, seed);
    if (!bench::waitFor(w, [&] { return !w.marks().measurements().empty() || w.marks().segmentationJobs.empty(); }) ||
        w.marks().measurements().empty()) {
        std::fprintf(stderr, "no lesion: %s\n", qPrintable(w.marks().segmentationStatus()));
        return 1;
    }
    const double seedToCommitted = double(clock.nsecsElapsed()) / 1e6;
    store.finishWrites();
    const double seedToSaved = double(clock.nsecsElapsed()) / 1e6;
    const ImageMeasurement lesion = w.marks().measurements().back();
    const auto series = store.seriesFolder(*lesion.segmentation->source);
    const bool saved = series && QFile::exists(*series + u'/' + lesion.id + QStringLiteral(".mark"));
    std::printf("%s, %zu cells%s\n", qPrintable(lesion.label()), lesion.segmentation->cells.size(),
                saved ? ", saved" : ", NOT SAVED");
    for (const auto& [label, value] : lesion.segmentation->statisticsRows(StationPreferences::snapshot()))
        std::printf("  %s %s\n", qPrintable(label), qPrintable(value));
    std::printf("seed to committed mark: %.1f ms, its record on disk: %.1f ms\n", seedToCommitted, seedToSaved);

    // 20 tolerance requests 5 ms apart.
    const QString id = lesion.id;
    const SegmentationAdjustment own = lesion.segmentation->adjustment();
    double lastRequest = 0;
    double applied = 0;
    int sent = 0;
    computations = 0;
    QObject::connect(&w, &Workspace::changed, [&](const void* property) {
        if (property == &w.marks().measurements && sent == 20) applied = double(clock.nsecsElapsed()) / 1e6;
    });
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        SegmentationAdjustment request = own;
        request.fraction = 0.30f + 0.005f * float(sent);  // each request another
        w.marks().requestAdjustment(request, id);
        if (++sent == 20) {
            ticks.stop();
            lastRequest = double(clock.nsecsElapsed()) / 1e6;
        }
    });
    clock.restart();
    ticks.start(5);
    if (!bench::waitFor(w, [&] { return sent == 20 && w.marks().adjustmentWorkers.empty(); })) return 1;
    const ImageMeasurement* adjusted = markOf(w, id);
    std::printf("20 tolerance requests 5 ms apart: %d computations, last request to applied mask %.1f ms "
                "(fraction %.3f, %zu cells)\n",
                computations.load(), applied - lastRequest, adjusted ? adjusted->segmentation->settings.fraction : 0.0,
                adjusted ? adjusted->segmentation->cells.size() : 0);

    // The main thread held by the commit of a 200,000-cell mask.
    const std::shared_ptr<Volume> pet = w.nuclear();
    const Int3 size = pet->size();
    const Float3 centre = pet->voxelCoordinate(pet->worldCenter());
    std::unordered_set<std::int64_t> cells;
    std::vector<Int3> list;
    const double radius = std::cbrt(200000 * 3 / (4 * 3.14159265358979)) + 0.5;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double dx = double(x) - centre.x, dy = double(y) - centre.y, dz = double(z) - centre.z;
                if (dx * dx + dy * dy + dz * dz <= radius * radius) {
                    cells.insert((z * size.y + y) * size.x + x);
                    list.push_back({x, y, z});
                }
            }
    ImageMeasurement big;
    big.tool = DrawTool::segment;
    big.number = w.marks().nextMeasurementNumber;
    big.sourcePane = Pane::fused;
    big.segmentation = LesionMask::make(pet, cells, list, lesion.segmentation->settings, std::nullopt, false,
                                        pet->worldCenter(), std::nullopt, std::make_shared<SegmentationPeakCache>(),
                                        false);
    clock.restart();
    w.marks().commitMeasurement(big);
    const double commit = double(clock.nsecsElapsed()) / 1e6;
    store.finishWrites();
    const double written = double(clock.nsecsElapsed()) / 1e6;
    std::printf("commit of a %zu-cell mask, save included: %.1f ms on the main thread, its record on disk after "
                "%.0f ms\n",
                cells.size(), commit, written);

    // Where the writer's time goes.
    clock.restart();
    const PlistValue record = SavedAnnotation::make(big, *pet).encode();
    const double encoding = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    const QByteArray bytes = PropertyList::writeBinary(record);
    const double writing = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  the record %.1f ms, its binary property list (%lld bytes) %.1f ms\n", encoding,
                static_cast<long long>(bytes.size()), writing);
    return 0;
}
