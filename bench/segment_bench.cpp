// Reads a study folder (StudyImport::readFolder) and segments a lesion the
// way a reader's click does: from a seed on its first emission volume, or
// from a line across a target on its first CT (mode lesion). Prints the
// mask's figures in display units, its calipers and 3D diameter, and the
// milliseconds of the segmentation alone.
//
//   usage: segment_bench DIR --seed X,Y,Z [--line X,Y,Z,X,Y,Z] [--threads N] [--repeat K]
//
// --seed: the click in patient mm; --line: the two ends of a CT line (the
// seed is then not used); --threads N confines the process to N processors;
// --repeat K prints the best of K. An uptake mask carries no calipers, so
// for the print they are computed here (the largest axial section, the 3D
// diameter of the face corners) and stored nowhere.
// Test data: make_lesion_bench_data.py (prints the lesion centres).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "BenchVolumes.h"
#include "ConfineThreads.h"
#include "preferences/StationPreferences.h"
#include "segmentation/CaliperGeometry.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"

using namespace cardenor;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: segment_bench DIR --seed X,Y,Z [--line X,Y,Z,X,Y,Z] [--threads N] [--repeat K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    Float3 seed;
    bool seeded = false;
    std::optional<LesionLine> line;
    int threads = 0, repeat = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seed") {
            seeded = std::sscanf(argv[i + 1], "%f,%f,%f", &seed.x, &seed.y, &seed.z) == 3;
        } else if (option == "--line") {
            LesionLine l;
            if (std::sscanf(argv[i + 1], "%f,%f,%f,%f,%f,%f", &l.a.x, &l.a.y, &l.a.z, &l.b.x, &l.b.y, &l.b.z) != 6)
                return usage();
            line = l;
        } else if (option == "--threads") {
            threads = std::atoi(argv[i + 1]);
        } else if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else {
            return usage();
        }
    }
    if (argc % 2 != 0 || (!seeded && !line)) return usage();
    // Before the first parallel loop, which sizes the worker pool.
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }

    const std::shared_ptr<Volume> volume = bench::firstVolume(
        argv[1], [&](const Volume& v) { return line ? v.modality() == u"CT" : v.isEmission(); },
        line ? "CT" : "emission");
    if (!volume) return 1;

    SegmentationSettings lesion;
    lesion.mode = SegmentationMode::lesion;
    const StationConfiguration station = StationPreferences::snapshot();  // as the workstation reads them
    std::shared_ptr<LesionMask> mask;
    double best = 0;
    try {
        for (int run = 0; run < repeat; ++run) {
            const auto start = bench::Clock::now();
            mask = line ? LesionMask::segment(*line, volume, lesion, station, Float3{0, 0, 1}, std::nullopt, nullptr)
                        : LesionMask::segment(seed, volume, station);
            const double seconds = bench::secondsSince(start);
            best = run == 0 ? seconds : std::min(best, seconds);
        }
    } catch (const SegmentationError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    bench::printVolume(argv[1], *volume);
    if (line)
        std::printf("line (%g, %g, %g) - (%g, %g, %g) mm, mode lesion, window %.2f … %.2f HU\n", line->a.x, line->a.y,
                    line->a.z, line->b.x, line->b.y, line->b.z, mask->initialization->hu.lowerBound,
                    mask->initialization->hu.upperBound);
    else
        std::printf("seed (%g, %g, %g) mm, fraction %.2f, radius %.1f mm\n", seed.x, seed.y, seed.z,
                    mask->settings.fraction, mask->settings.radius);
    std::printf("  cells    %zu\n", mask->cells.size());
    std::printf("  volume   %.3f mL\n", mask->volumeML);
    for (const auto& [label, value] : mask->statisticsRows(station))
        std::printf("  %-8s %s\n", qPrintable(label), qPrintable(value));

    std::vector<LesionLine> calipers = mask->axes;
    std::optional<float> diameter = mask->spatialDiameter;
    if (!line) {
        calipers = largestSectionAxes(mask->faces, *volume, CellMembership(mask->cells, volume->size()), mask->seed, {0, 0, 1});
        diameter = spatialDiameter(mask->faces, *volume, CellMembership(mask->cells, volume->size()));
    }
    if (calipers.size() == 2)
        std::printf("  longest  %.2f mm, perpendicular %.2f mm\n", calipers[0].length(), calipers[1].length());
    if (diameter) std::printf("  3D diam. %.2f mm\n", *diameter);
    std::printf("segmentation: %.3f ms (best of %d)\n", best * 1000, repeat);
    return 0;
}
