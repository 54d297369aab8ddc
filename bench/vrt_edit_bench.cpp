// vrt_edit_bench [FOLDER] [--threads N]
//
// The edits of a VRT view, on the synthetic 512 × 512 × 400 trunk of
// render_bench with a couch plate under its back, or on the first CT of
// FOLDER:
//   - the table mask of the scanner-couch search: grid size, marked cells
//     and the time of the search on its (one) thread;
//   - the main-thread time of `finishSculptOutline` for a 300-point lasso
//     over 400 × 300 points of a 512 × 512 pane (rasterising and the
//     automatic depth);
//   - the time from a step of the Near slider, from a change of preset, from
//     a step of the tissue opacity slider and from a step of a crop face
//     drag to the VRT pane's new CPU picture of 512 × 512 (the request and
//     the ray casting as the canvas runs them): median, 95th percentile,
//     worst;
//   - the HU histogram of the curve editor over the whole CT.
// --threads N confines the process to N processors first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include <QCoreApplication>

#include "BenchTrunk.h"
#include "BenchVolumes.h"
#include "ConfineThreads.h"
#include "render/CPUProjectionRender.h"
#include "render/CPUProjectionRequest.h"
#include "vrt/VRTControls.h"
#include "vrt/VRTCutSelection.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::bench;

namespace {

constexpr int side = 512;

struct Summary {
    double median = 0, p95 = 0, worst = 0;
};

Summary summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void print(const char* what, const Summary& s)
{
    std::printf("%-34s median %7.1f ms   95th %7.1f ms   worst %7.1f ms\n", what, s.median, s.p95, s.worst);
}

double pictureMs(Workspace& w, const Camera& camera)
{
    const auto start = Clock::now();
    const QImage image =
        renderRequestImage(makeCPUProjectionRequest(w, Pane::anatomy, camera, true), side, RayCancellation());
    if (image.isNull()) std::fprintf(stderr, "no picture\n");
    return secondsSince(start) * 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            const int threads = std::atoi(argv[++i]);
            if (!confineTo(threads)) {
                std::fprintf(stderr, "cannot confine to %d processors\n", threads);
                return 2;
            }
        } else {
            folder = argv[i];
        }
    }
    std::shared_ptr<Volume> ct =
        folder ? firstVolume(folder, [](const Volume& v) { return v.modality() == u"CT"; }, "CT") : makeTrunk(true);
    if (!ct) return 1;
    std::printf("%s: %d x %d x %d, %d threads\n", folder ? folder : "synthetic trunk with couch", ct->size().x,
                ct->size().y, ct->size().z, int(parallelThreadCount()));

    // The couch search.
    auto start = Clock::now();
    const std::optional<VRTMask> table = VRTMask::detectScannerTable(*ct);
    const double searchMs = secondsSince(start) * 1000;
    if (table) {
        const auto marked = std::count_if(table->pixels.begin(), table->pixels.end(), [](auto p) { return p != 0; });
        std::printf("table mask %lld x %lld cells, %lld marked, search %.1f ms\n", (long long)table->width,
                    (long long)table->height, (long long)marked, searchMs);
    } else {
        std::printf("no table found, search %.1f ms\n", searchMs);
    }

    Workspace w;
    w.anatomy.set(ct);
    w.isVRT.set(true);
    w.tissue.set(Tissue::bone);
    const WidthLevel bone = window(Tissue::bone, *ct);
    w.applyVRTWindow(bone.width, bone.level, std::nullopt);
    const Camera camera = w.camera(Pane::anatomy, {side, side});

    // The lasso: 300 points round an ellipse 400 × 300 points wide.
    std::vector<Point> lasso;
    for (int k = 0; k < 300; ++k) {
        const double a = 2 * M_PI * k / 300;
        lasso.push_back({256 + 200 * std::cos(a), 256 + 150 * std::sin(a)});
    }
    std::vector<double> outline;
    for (int run = 0; run < 20; ++run) {
        w.setSculpting(true);
        w.sculptDraft.set(VRTContour{Pane::anatomy, camera, lasso});
        start = Clock::now();
        w.finishSculptOutline();
        outline.push_back(secondsSince(start) * 1000);
    }
    print("lasso end (finishSculptOutline)", summarise(outline));
    if (!w.pendingCut()) {
        std::fprintf(stderr, "the lasso gave no cut\n");
        return 1;
    }

    // Near slider steps with the highlighted preview, each to its picture.
    const float extent = w.pendingCut()->extent;
    std::vector<double> steps;
    pictureMs(w, camera);  // warm-up: the first request builds the fields
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.pendingCut.modify([&](std::optional<VRTCutSelection>& cut) {
            cut->setDepth(float(run % 10) * extent / 40, false);
        });
        pictureMs(w, camera);
        steps.push_back(secondsSince(begin) * 1000);
    }
    print("depth step to picture", summarise(steps));

    std::vector<double> presets;
    const Tissue cycle[] = {Tissue::lungs, Tissue::cta, Tissue::skin, Tissue::bone};
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.chooseTissue(cycle[run % 4]);
        pictureMs(w, camera);
        presets.push_back(secondsSince(begin) * 1000);
    }
    print("preset change to picture", summarise(presets));

    // The tool panel's edits, on the whole volume again.
    w.undoCut();
    std::vector<double> opacity;
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.vrtLook.modify([&](VRTLook& look) { look.tissueOpacity = 0.8f + 0.01f * float(run % 10); });
        pictureMs(w, camera);
        opacity.push_back(secondsSince(begin) * 1000);
    }
    print("opacity step to picture", summarise(opacity));

    std::vector<double> crop;
    w.vrtCrop.modify([](VRTCrop& c) { c.enabled = true; });
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.vrtCrop.modify([&](VRTCrop& c) { c.setFace(VRTFace::superior, 1 - 0.02f * float(run % 10 + 1)); });
        pictureMs(w, camera);
        crop.push_back(secondsSince(begin) * 1000);
    }
    print("crop face step to picture", summarise(crop));

    std::vector<double> histogram;
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        if (volumeHistogram(ct->voxels()).size() != std::size_t(histogramBins)) std::fprintf(stderr, "no histogram\n");
        histogram.push_back(secondsSince(begin) * 1000);
    }
    print("histogram of the CT", summarise(histogram));
    return 0;
}
