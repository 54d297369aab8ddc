// make_vrt_art FOLDER
//
// Draws the 33 pictures of the VRT preset gallery, "vrt-art-" followed by
// each preset's case name, as PNGs of 372 × 206 into FOLDER. Each preset is
// rendered by the workstation's own CPU ray caster, through a VRT workspace
// as the reader would see it, from a synthetic volume made here: a CT trunk
// (skin, fat, muscle, bone, contrast vessels, airway, lungs, colon, an
// enhancing lesion and a metal implant) for the CT presets, with that lesion
// segmented for the lesion look, an MR head for the three MR presets.

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <memory>

#include "measure/PatientNotes.h"
#include "render/CPUProjectionRender.h"
#include "render/CPUProjectionRequest.h"
#include "support/VRTPhantoms.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "vrt/TissueGallery.h"
#include "workspace/Workspace.h"

using namespace cardenor;

namespace {

constexpr int pictureWidth = 372;
constexpr int pictureHeight = 206;

float sq(float v) { return v * v; }

// The liver lesion: a ball of 16 mm around (−70, −20, −35).
bool inLesion(Float3 p) { return sq(p.x + 70) + sq(p.y + 20) + sq(p.z + 35) < sq(16); }

// Patient coordinates in mm: x to the left, y posterior, z up. The trunk is
// 360 × 240 mm across, 300 mm long, centred on the origin.
float trunk(Float3 p)
{
    const float body = sq(p.x / 170) + sq((p.y - 5) / 110);
    if (body > 1) return -1000;
    if (body > 0.975f) return 30;    // skin
    if (body > 0.86f) return -100;  // subcutaneous fat
    // Metal: a rod along the spine's right side, with two screws.
    if (sq(p.x + 22) + sq(p.y - 70) < 16 && p.z > -90 && p.z < 60) return 3000;
    // Spine and ribs.
    if (sq(p.x) + sq(p.y - 75) < sq(16)) return 700 + 300 * (sq(p.x) + sq(p.y - 75) < 100 ? 0.0f : 1.0f);
    const float ring = sq(p.x / 160) + sq((p.y - 5) / 100);
    if (p.z > 0 && std::fmod(p.z + 300, 26.0f) < 7 && ring > 0.78f && ring < 0.86f && p.y < 90) return 900;
    // Airway: the trachea into two bronchi, high in the trunk.
    if (p.z > 40 && sq(p.x) + sq(p.y + 35) < sq(9)) return sq(p.x) + sq(p.y + 35) < sq(7) ? -1000 : -100;
    // Lungs above the diaphragm, with vessels.
    const float lung = sq((std::fabs(p.x) - 80) / 62) + sq(p.y / 80);
    if (p.z > -10 && lung < 1) {
        if (std::fabs(std::sin(p.x * 0.11f) * std::cos(p.z * 0.09f + p.y * 0.05f)) > 0.97f) return 250;
        return -850;
    }
    // Aorta and the iliac arteries, with contrast.
    if (sq(p.x - 25) + sq(p.y - 40) < sq(13)) return 320;
    if (p.z < -80 && sq(std::fabs(p.x) - 35 - (-80 - p.z) * 0.3f) + sq(p.y - 40) < sq(7)) return 300;
    // Colon: an air-filled loop with a wall, low in the trunk.
    const float colon = sq(std::sqrt(sq(p.x) + sq((p.y + 20) * 1.4f)) - 95) + sq(p.z + 60);
    if (p.z < -10 && colon < sq(18)) return colon < sq(14) ? -1000 : 60;
    // The liver with an enhancing lesion, the kidneys with excreted contrast.
    if (p.z > -60 && p.z < -10 && sq((p.x + 75) / 65) + sq((p.y + 10) / 55) < 1)
        return inLesion(p) ? 160 : 65;
    if (p.z < -30 && p.z > -100 && sq((std::fabs(p.x) - 70) / 22) + sq((p.y - 45) / 30) < 1)
        return sq((std::fabs(p.x) - 70) / 10) + sq((p.y - 45) / 14) < 1 ? 900 : 150;
    return 45;  // muscle and soft tissue
}

// An MR head of arbitrary intensities: scalp, skull (dark), cortex with
// gyri, ventricles (dark), bright vessels and bright ducts.
float head(Float3 p)
{
    const float skull = sq(p.x / 75) + sq(p.y / 92) + sq((p.z + 5) / 80);
    if (skull > 1) return 0;
    if (skull > 0.9f) return 350;   // scalp
    if (skull > 0.82f) return 40;   // bone
    if (sq(p.x - 15) + sq(p.y + 10) < 9 || sq(p.x + 15) + sq(p.y + 10) < 9 || sq(p.z - 30) + sq(p.x) < 6)
        return 950;  // vessels
    if (sq(p.x / 18) + sq(p.y / 30) + sq((p.z - 5) / 15) < 1) return 150;  // ventricles
    const float folds = 60 * std::sin(p.x * 0.25f) * std::sin(p.y * 0.21f) * std::sin(p.z * 0.23f);
    if (skull > 0.62f) return 620 + folds;  // cortex
    if (p.z < -40 && std::fabs(std::sin(p.x * 0.15f + p.y * 0.1f)) < 0.08f) return 900;  // ducts
    return 480 + folds * 0.5f;
}

QImage picture(const std::shared_ptr<Volume>& volume, Tissue tissue)
{
    Workspace w;
    w.anatomy.set(volume);
    w.isVRT.set(true);
    w.tissue.set(tissue);
    if (tissue == Tissue::lesion) {
        // The lesion look shows a segmented lesion: the liver lesion's voxels.
        auto mask = std::make_shared<LesionMask>();
        mask->source = volume;
        const Int3 size = volume->size();
        for (std::int64_t z = 0, i = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x, ++i)
                    if (inLesion(volume->worldPoint({float(x), float(y), float(z)}))) mask->cells.insert(i);
        PatientNotes::Entry entry;
        entry.mark.id = QStringLiteral("lesion");
        entry.mark.segmentation = mask;
        w.patientNotes->setEntries({{entry.mark.id, entry}});
    }
    const WidthLevel look = window(tissue, *volume);
    w.applyVRTWindow(look.width, look.level, std::nullopt);
    const Camera camera = w.camera(Pane::anatomy, {pictureWidth, pictureHeight});
    QImage image = renderRequestImage(makeCPUProjectionRequest(w, Pane::anatomy, camera, true),
                                      pictureWidth, RayCancellation());
    if (image.size() != QSize(pictureWidth, pictureHeight))
        image = image.scaled(pictureWidth, pictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vrt_art FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const auto ct = test::fieldVolume(QStringLiteral("CT"), {180, 120, 150}, {2, 2, 2}, trunk);
    const auto mr = test::fieldVolume(QStringLiteral("MR"), {90, 100, 90}, {2, 2, 2}, head);
    for (const Tissue tissue : allCases<Tissue>()) {
        const auto& volume = requiresMR(tissue) ? mr : ct;
        const QImage image = picture(volume, tissue);
        const QString name = QStringLiteral("vrt-art-") + caseName(tissue) + QStringLiteral(".png");
        if (image.isNull() || !image.save(folder.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
    }
    return 0;
}
