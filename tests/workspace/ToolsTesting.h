#pragma once

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "WorkspaceTesting.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "platform/RegionPasteboard.h"
#include "segmentation/LesionMask.h"
#include "support/ManualScheduler.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

// A PET/CT study for the drawing, statistics and clipboard tests: both
// volumes 20 × 20 × 10 voxels of 2 mm centred on (0, 0, 0) in one frame of
// reference, the PET 1 SUV everywhere but 9 in one voxel, filed in a fresh
// database folder whose reports are collected, on the manual clock.
namespace cardenor::test {

// World (9, 1, 1): voxel (14, 10, 5).
inline constexpr Float3 hotSpot{9, 1, 1};

inline std::shared_ptr<Volume> readingVolume(const char* modality, float background, float hot = 0)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.size = {20, 20, 10};
    recipe.spacing = {2, 2, 2};
    recipe.voxels.assign(20 * 20 * 10, background);
    if (hot != 0) recipe.voxels[std::size_t((5 * 20 + 10) * 20 + 14)] = hot;
    return box(recipe);
}

// An uptake lesion of the given voxels of `volume`, seeded on the first.
inline std::shared_ptr<LesionMask> lesionOf(const std::shared_ptr<Volume>& volume, const std::vector<Int3>& voxels)
{
    std::unordered_set<std::int64_t> cells;
    const Int3 n = volume->size();
    for (const Int3& v : voxels) cells.insert((v.z * n.y + v.y) * n.x + v.x);
    SegmentationSettings settings;
    settings.mode = SegmentationMode::uptake;
    return LesionMask::make(volume, std::move(cells), voxels, settings, std::nullopt, false,
                            volume->worldPoint(toFloat3(voxels.front())), std::nullopt, nullptr, false);
}

// A segment mark of that lesion, as a segmentation job makes it.
inline ImageMeasurement segmentMark(const std::shared_ptr<LesionMask>& mask, std::int64_t number)
{
    ImageMeasurement mark;
    mark.number = number;
    mark.tool = DrawTool::segment;
    mark.normal = {0, 0, 1};
    mark.a = mask->seed;
    mark.b = mask->seed;
    mark.segmentation = mask;
    return mark;
}

// A clipboard that another application can write to.
class FakePasteboard : public RegionPasteboard {
public:
    bool write(const QString& format, const QByteArray& payload) override
    {
        ++count;
        if (refuses) return false;
        lastFormat = format;
        lastPayload = payload;
        return true;
    }
    std::int64_t changeCount() const override { return count; }
    void otherApplicationCopies()
    {
        ++count;
        lastFormat = QStringLiteral("text/plain");
        lastPayload = "other";
    }

    std::int64_t count = 40;
    bool refuses = false;
    QString lastFormat;
    QByteArray lastPayload;
};

struct ReadingStudy {
    ScopedManualScheduler clock;
    QTemporaryDir database;
    std::vector<QString> reports;
    std::shared_ptr<Volume> ct = readingVolume("CT", 40);
    std::shared_ptr<Volume> pet = readingVolume("PT", 1, 9);
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    Workspace w;

    ReadingStudy()
    {
        attach(w);
        w.volumes.set({ct, pet});
        w.loading().install(ct, pet, {0, 0, 1});
        w.marks().regionPasteboard = pasteboard;
    }

    // The store of `workspace` files into this database and reports here.
    void attach(Workspace& workspace)
    {
        StudyAnnotations& files = workspace.marks().patientNotes->annotationFiles();
        files.setDatabaseFolder([path = database.path()] { return path; });
        files.setReportError([this](const QString& report) { reports.push_back(report); });
    }

    StudyAnnotations& store() { return w.marks().patientNotes->annotationFiles(); }
    // The mark's file on a volume, once the store's writes are done.
    QString file(const QString& id, const Volume& volume, const char* extension)
    {
        store().finishWrites();
        return *store().seriesFolder(volume) + u'/' + id + u'.' + QString::fromLatin1(extension);
    }

    // The camera of a pane of `on` (this workspace when none) at 400 × 400 points.
    Camera view(Pane pane, Workspace* on = nullptr) const
    {
        const Workspace& target = on ? *on : w;
        return target.camera(pane, {400, 400});
    }

    // Draws a mark of the current tool from `from` to `to` (world points of
    // the pane's plane) with one pointer move, and releases.
    void draw(Pane pane, Float3 from, Float3 to, Workspace* on = nullptr)
    {
        Workspace& target = on ? *on : w;
        const Camera camera = view(pane, on);
        target.marks().beginMeasurementDrag(pane, std::nullopt, camera.viewPoint(from), camera, true);
        target.marks().dragMeasurement(pane, to);
        target.marks().finishMeasurementDrag(pane);
    }

    // A circle ROI of the given centre and radius on the axial pane, committed.
    ImageMeasurement circle(Float3 centre, float radius, Workspace* on = nullptr)
    {
        Workspace& target = on ? *on : w;
        target.tools().tool.set(DrawTool::roi);
        draw(Pane::axial, centre, centre + Float3{radius, 0, 0}, on);
        return target.marks().measurements().back();
    }

    // Runs every statistics task: the pauses, then the work.
    void settle()
    {
        for (int round = 0; round < 8; ++round) {
            clock->advance(std::chrono::milliseconds(40));
            clock->runAllWork();
        }
    }
};

}  // namespace cardenor::test
