// Reads a study folder (StudyImport::readFolder), places a sphere VOI on its
// first emission volume and times the statistics a reader sees beside it:
// SUVmax, SUVmean, SUVpeak, MTV and TLG, through the workspace's own entry
// (ImageMeasurement::computeMeasurements). Prints the figures in the
// display unit and the milliseconds of the statistics call alone.
//
//   usage: measure_bench DIR --sphere X,Y,Z,R [--threshold T] [--threads N] [--repeat K] [--anatomy]
//
// X, Y, Z: the centre in patient millimetres; R: the radius in mm.
// --anatomy: the first CT or MR volume instead (plain voxel statistics).
// --threshold T: the MTV threshold in the stored unit (2.5); --threads N
// confines the process to N processors; --repeat K prints the best of K.
// Test data: make_open_bench_data.py (a lesion at 60,-30 on every PET slice).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "BenchSupport.h"
#include "BenchVolumes.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/StudyImport.h"
#include "measure/ImageMeasurement.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

using namespace cardenor;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: measure_bench DIR --sphere X,Y,Z,R [--threshold T] [--threads N] [--repeat K] "
                         "[--anatomy]\n");
    return 2;
}

void printValue(const char* label, std::optional<double> value, const QString& unit)
{
    if (value)
        std::printf("  %-8s %.2f %s\n", label, *value, qPrintable(unit));
    else
        std::printf("  %-8s -\n", label);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    float sphere[4] = {0, 0, 0, 0};
    bool placed = false;
    float threshold = 2.5f;
    int threads = 0, repeat = 1;
    bool anatomy = false;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--anatomy") {
            anatomy = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (option == "--sphere")
            placed = std::sscanf(argv[i + 1], "%f,%f,%f,%f", &sphere[0], &sphere[1], &sphere[2], &sphere[3]) == 4;
        else if (option == "--threshold")
            threshold = std::strtof(argv[i + 1], nullptr);
        else if (option == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (option == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else
            return usage();
    }
    if (!placed) return usage();
    // Before the first parallel loop, which sizes the worker pool.
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }

    const std::shared_ptr<Volume> volume = bench::firstVolume(
        argv[1],
        [&](const Volume& v) { return anatomy ? v.modality() == u"CT" || v.modality() == u"MR" : v.isEmission(); },
        anatomy ? "CT or MR" : "emission");
    if (!volume) return 1;

    ImageMeasurement mark;
    mark.tool = DrawTool::voi;
    mark.normal = {0, 0, 1};
    mark.a = {sphere[0], sphere[1], sphere[2]};
    mark.b = mark.a + Float3{sphere[3], 0, 0};
    const Region region = *mark.region();

    Measurements stored;
    double best = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = bench::Clock::now();
        stored = ImageMeasurement::computeMeasurements(*volume, region, true, threshold);
        const double seconds = bench::secondsSince(start);
        best = run == 0 ? seconds : std::min(best, seconds);
    }

    const Calibration display = volume->suvDisplay(StationPreferences::snapshot().normalization);
    const Measurements m = stored.scaled(display.factor, display.unit, display.administrationFactor);
    const Float3 spacing = volume->spacing();
    bench::printVolume(argv[1], *volume);
    std::printf("VOI at (%g, %g, %g) mm, radius %g mm, threshold %g\n", sphere[0], sphere[1], sphere[2], sphere[3],
                threshold);
    std::printf("  unit     %s\n", qPrintable(display.unit));
    if (!m.distribution) {
        std::printf("  no voxel taken\n");
    } else if (anatomy) {
        printValue("Mean", m.distribution->mean, display.unit);
        printValue("Median", m.distribution->median, display.unit);
        printValue("SD", m.distribution->sd, display.unit);
        std::printf("  voxels   %lld\n", static_cast<long long>(m.distribution->count));
    } else {
        printValue("SUVmax", m.distribution->maximum, display.unit);
        printValue("SUVmean", m.distribution->mean, display.unit);
        printValue("SUVpeak", m.peak ? std::optional<double>(*m.peak) : std::nullopt, display.unit);
        const double voxelML = std::abs(volume->axes().determinant()) * spacing.x * spacing.y * spacing.z / 1000;
        const double r = sphere[3];
        std::printf("  volume   %.3f mL analytic, %.3f mL by %lld voxels\n", 4 * std::numbers::pi * r * r * r / 3000,
                    double(m.distribution->count) * voxelML, static_cast<long long>(m.distribution->count));
        printValue("MTV", m.mtv ? std::optional<double>(*m.mtv) : std::nullopt, QStringLiteral("mL"));
        if (m.tlg) printValue("TLG", *m.tlg, QStringLiteral("g"));
    }
    std::printf("statistics: %.3f ms (best of %d)\n", best * 1000, repeat);
    return 0;
}
