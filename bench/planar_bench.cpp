// The planar NM viewer's colouring: decodes every frame of a planar NM
// file, colours each at the series peak (level 1, as the viewer opens) and
// prints the frame count, the colouring time per frame and, when an ellipse
// is given, the sum and mean of its counts on frame 0, so that the counts
// can be checked against another reader. The colouring runs on one core.
//
//   usage: planar_bench <planar NM file> [x y width height] [--repeat K]
//
// make_planar_bench_data.py writes a whole-body scan of 1024 x 256 frames.
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "planar/PlanarFrame.h"
#include "planar/ReferenceSeries.h"

using namespace cardenor;

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    int repeat = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            arguments.push_back(argument);
    }
    if (arguments.size() != 1 && arguments.size() != 5) {
        std::fprintf(stderr, "usage: planar_bench <planar NM file> [x y width height] [--repeat K]\n");
        return 2;
    }

    ReferenceSeries series;
    try {
        const auto start = bench::Clock::now();
        const auto dataset =
            std::make_shared<const Dataset>(DICOMReader(ByteBuffer::readFile(arguments[0])).readDataset());
        if (!isPlanarNMImage(*dataset))
            std::fprintf(stderr, "note: %s is not a planar NM image; reading its counts anyway\n", arguments[0].c_str());
        series.frames = decodeReferenceImage(dataset, true, 0, true);
        std::printf("decoded %zu frames in %.1f ms\n", series.frames.size(), bench::secondsSince(start) * 1000);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "planar_bench: %s\n", error.what());
        return 1;
    }
    if (series.frames.empty() || !series.frames.front().counts) {
        std::fprintf(stderr, "planar_bench: the file has no counts to colour\n");
        return 1;
    }
    if (!paletteTableData()) {
        std::fprintf(stderr, "planar_bench: the colour tables \"NuclearPalettes.rgba\" are missing\n");
        return 1;
    }

    const ReferenceCapture& first = series.frames.front();
    const float peak = seriesPeak(series);
    const float ceiling = planarCeiling(1, peak);
    std::printf("frames: %zu of %d x %d (columns x rows), series peak %.1f %s\n", series.frames.size(),
                first.image.width(), first.image.height(), double(peak), qPrintable(first.unit));

    // Best of `repeat` passes over all frames, so that a busy machine shows
    // the colouring's own cost.
    double best = 0;
    std::uint64_t checksum = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = bench::Clock::now();
        for (const ReferenceCapture& frame : series.frames) {
            const QImage image = renderFrame(frame, Palette::geColor, ceiling);
            const uchar* middle = image.constScanLine(image.height() / 2) + std::size_t(image.width() / 2) * 4;
            checksum += std::uint64_t(middle[0]) + middle[1] + middle[2];
        }
        const double seconds = bench::secondsSince(start) / double(series.frames.size());
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    const double pixels = double(first.image.width()) * first.image.height();
    std::printf("colouring: %.3f ms per frame, %.0f Mpixel/s (best of %d passes; checksum %llu)\n", best * 1000,
                pixels / best / 1e6, repeat, static_cast<unsigned long long>(checksum));

    if (arguments.size() == 5) {
        const QRectF roi(std::atof(arguments[1].c_str()), std::atof(arguments[2].c_str()),
                         std::atof(arguments[3].c_str()), std::atof(arguments[4].c_str()));
        const auto counts = planarRoiCounts(first, roi);
        if (counts)
            std::printf("ROI (%g, %g, %g x %g) on frame 0: %lld pixels, sum %.1f, mean %.2f %s\n", roi.x(), roi.y(),
                        roi.width(), roi.height(), static_cast<long long>(counts->pixels), counts->sum, counts->mean(),
                        qPrintable(first.unit));
        else
            std::printf("ROI (%g, %g, %g x %g) on frame 0: no pixel centre inside\n", roi.x(), roi.y(), roi.width(),
                        roi.height());
    }
    return 0;
}
