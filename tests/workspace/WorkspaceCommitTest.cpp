// Committing, saving and selecting measurements, and the lesion a contour
// trace works on.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "WorkspaceTesting.h"
#include "database/StudyAnnotations.h"
#include "segmentation/LesionMask.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// A PET/CT window whose annotation store writes into a fresh database
// folder and collects its reports.
struct Study {
    QTemporaryDir database;
    Workspace w;
    std::shared_ptr<Volume> ct = test::ct();
    std::shared_ptr<Volume> pet = withVoxels();
    std::vector<QString> reports;

    // The acceptance PET with samples, so that its saved lesions can be read back.
    static std::shared_ptr<Volume> withVoxels()
    {
        BoxRecipe recipe;
        recipe.modality = QStringLiteral("PT");
        recipe.voxels.assign(5 * 4 * 3, 1.0f);
        return box(recipe);
    }

    Study()
    {
        StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
        store.setDatabaseFolder([path = database.path()] { return path; });
        store.setReportError([this](const QString& report) { reports.push_back(report); });
        w.loading().install(ct, pet, {0, 0, 0});
    }

    StudyAnnotations& store() { return w.marks().patientNotes->annotationFiles(); }
    // The mark's file, once the store's writes are done.
    QString markFile(const ImageMeasurement& mark, const Volume& volume)
    {
        store().finishWrites();
        return *store().seriesFolder(volume) + u'/' + mark.id + QStringLiteral(".mark");
    }

    // A new mark of the tool on the PET, numbered as the drawing numbers it.
    ImageMeasurement drawn(DrawTool tool, Workspace* on = nullptr)
    {
        Workspace& target = on ? *on : w;
        ImageMeasurement mark;
        mark.number = target.marks().nextMeasurementNumber;
        mark.tool = tool;
        mark.normal = {0, 0, 1};
        mark.a = {0, 0, 0};
        mark.b = {10, 0, 0};
        mark.emissionSourceID = pet->id();
        if (tool == DrawTool::segment) {
            mark.emissionSourceID.reset();
            mark.segmentation = lesion({{2, 2, 1}});
        }
        return mark;
    }

    // A lesion on the PET made of the given voxels.
    std::shared_ptr<LesionMask> lesion(const std::vector<Int3>& voxels)
    {
        auto mask = std::make_shared<LesionMask>();
        mask->source = pet;
        mask->settings.mode = SegmentationMode::uptake;
        const Int3 size = pet->size();
        for (const Int3& v : voxels) mask->cells.insert((v.z * size.y + v.y) * size.x + v.x);
        return mask;
    }
};

std::vector<QString> labels(const Workspace& w)
{
    std::vector<QString> result;
    for (const ImageMeasurement& mark : w.marks().measurements()) result.push_back(mark.label());
    return result;
}

TEST(WorkspaceCommit, NewMarksAreNumberedLabelledSavedAndSelected)
{
    Study s;
    for (DrawTool tool : {DrawTool::roi, DrawTool::roi, DrawTool::segment, DrawTool::roi})
        s.w.marks().commitMeasurement(s.drawn(tool));
    EXPECT_EQ(labels(s.w), (std::vector<QString>{"ROI1", "ROI2", "SEG1", "ROI3"}));
    for (std::size_t i = 0; i < 4; ++i) {
        const ImageMeasurement& mark = s.w.marks().measurements()[i];
        EXPECT_EQ(mark.number, std::int64_t(i + 1));
        EXPECT_TRUE(QFile::exists(s.markFile(mark, *s.pet))) << i;
        // A lesion's statistics come with its mask.
        EXPECT_EQ(s.w.marks().statisticsTasks.contains(mark.id), mark.tool == DrawTool::roi) << i;
    }
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{s.w.marks().measurements()[3].id});
    EXPECT_EQ(s.w.marks().nextMeasurementNumber, 5);

    // The second again: in place, with its number and label, written again.
    ImageMeasurement second = s.w.marks().measurements()[1];
    QFile::remove(s.markFile(second, *s.pet));
    second.b = {20, 0, 0};
    s.w.marks().commitMeasurement(second, true);
    EXPECT_EQ(labels(s.w), (std::vector<QString>{"ROI1", "ROI2", "SEG1", "ROI3"}));
    EXPECT_EQ(s.w.marks().measurements()[1].b, (Float3{20, 0, 0}));
    EXPECT_EQ(s.w.marks().measurements()[1].number, 2);
    EXPECT_EQ(s.w.marks().nextMeasurementNumber, 5);
    EXPECT_TRUE(QFile::exists(s.markFile(second, *s.pet)));
    EXPECT_EQ(s.w.marks().selectedIDs(),
              std::vector<QString>{s.w.marks().measurements()[3].id});  // grouped: left alone

    // A grid slot labels through its owner and numbers on its own.
    const auto slot = s.w.makeSlot(5, s.pet);
    slot->marks().nextMeasurementNumber = 7;
    const ImageMeasurement inSlot = s.drawn(DrawTool::roi, slot.get());
    slot->marks().commitMeasurement(inSlot);
    EXPECT_EQ(slot->marks().measurements().back().id, inSlot.id);
    EXPECT_EQ(slot->marks().measurements().back().label(), QStringLiteral("ROI4"));
    EXPECT_EQ(slot->marks().measurements().back().number, 7);
    EXPECT_EQ(slot->marks().nextMeasurementNumber, 8);
    EXPECT_EQ(s.w.marks().nextMeasurementNumber, 5);
    EXPECT_TRUE(s.reports.empty());
}

TEST(WorkspaceCommit, APinnedAnnotationBringsThePanesToItsPoint)
{
    Study s;
    ImageMeasurement note = s.drawn(DrawTool::annotate);
    note.targetVolume = s.pet;
    note.a = {30, 40, 50};
    s.w.marks().commitMeasurement(note);
    EXPECT_EQ(s.w.sliceLocation(), (Float3{30, 40, 50}));
    EXPECT_EQ(s.w.sharedCursor()->point, (Float3{30, 40, 50}));
}

TEST(WorkspaceCommit, AMarkIsSavedIntoTheSeriesOfTheWindowsVolumeOrReportedOnce)
{
    Study s;
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.sourceStack = QStringLiteral("1.2.3/PT/2");
    const auto earlier = box(recipe);
    s.w.volumes.set({s.ct, s.pet, earlier});

    // Drawn on a PET the workspace no longer shows, but the window holds.
    ImageMeasurement kept = s.drawn(DrawTool::roi);
    kept.emissionSourceID = earlier->id();
    EXPECT_FALSE(s.w.marks().sourceVolume(kept));
    s.w.marks().commitMeasurement(kept);
    EXPECT_TRUE(QFile::exists(s.markFile(kept, *earlier)));
    EXPECT_TRUE(s.reports.empty());

    // A series nowhere in the study database: one report, the mark stays.
    ImageMeasurement lost = s.drawn(DrawTool::roi);
    lost.emissionSourceID = QStringLiteral("gone");
    s.w.marks().commitMeasurement(lost);
    EXPECT_EQ(s.reports, std::vector<QString>{QStringLiteral(
                             "Study annotations: ROI2 could not be saved because its series is not in the study database.")});
    EXPECT_EQ(s.w.marks().measurements().back().id, lost.id);

    // Nor is a volume without a study folder saved.
    recipe.study.clear();
    const auto unfiled = box(recipe);
    s.w.volumes.set({s.ct, s.pet, earlier, unfiled});
    ImageMeasurement orphan = s.drawn(DrawTool::roi);
    orphan.emissionSourceID = unfiled->id();
    s.w.marks().commitMeasurement(orphan);
    EXPECT_EQ(s.reports.size(), 2u);
}

TEST(WorkspaceSelection, ToggleReplaceAndInspect)
{
    Study s;
    const auto slot = s.w.makeSlot(5, s.pet);
    slot->marks().selectedIDs.set({QStringLiteral("S")});
    s.w.marks().inspectedID.set(QStringLiteral("S"));
    s.w.marks().patientNotes->selectedReference.set(PatientNotes::SelectedReference{QStringLiteral("R")});

    // Toggling without an id keeps the selection yet clears the rest.
    s.w.marks().selectedIDs.set({"A", "B", "A"});
    s.w.marks().selectMeasurement(std::nullopt, true);
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{"A", "B", "A"}));
    EXPECT_FALSE(s.w.marks().patientNotes->selectedReference());
    EXPECT_FALSE(s.w.marks().inspectedID());
    // An id held twice goes twice; another is appended.
    s.w.marks().selectMeasurement(QStringLiteral("A"), true);
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{"B"});
    s.w.marks().selectMeasurement(QStringLiteral("C"), true);
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{"B", "C"}));
    EXPECT_EQ(slot->marks().selectedIDs(), std::vector<QString>{"S"});

    // Without toggle the whole owner group lets go; the list's reveal of
    // the one selected mark inspects it, from a slot on the owner.
    slot->marks().selectMeasurement(QStringLiteral("D"), false, true);
    EXPECT_TRUE(s.w.marks().selectedIDs().empty());
    EXPECT_EQ(slot->marks().selectedIDs(), std::vector<QString>{"D"});
    EXPECT_EQ(s.w.marks().inspectedID(), QStringLiteral("D"));
    s.w.marks().selectMeasurement(QStringLiteral("E"), true, true);
    EXPECT_FALSE(s.w.marks().inspectedID());  // two marks selected
    EXPECT_EQ(s.w.marks().lastSelectedID(), QStringLiteral("E"));
}

TEST(WorkspaceSelection, TheSelectedPETLesionIsTheDeauvilleTarget)
{
    Study s;
    ImageMeasurement lesion = s.drawn(DrawTool::segment);
    ImageMeasurement ctMark = s.drawn(DrawTool::roi);
    ctMark.emissionSourceID.reset();
    ctMark.ctSourceID = s.ct->id();
    s.w.marks().replaceMeasurements({lesion, ctMark});
    DeauvilleAssessment assessment;
    assessment.enabled = true;
    s.w.marks().patientNotes->setAssessment(s.pet->id(), assessment);
    const auto target = [&] { return s.w.marks().patientNotes->assessments().at(s.pet->id()).target; };

    s.w.marks().selectMeasurement(lesion.id);
    EXPECT_EQ(target(), lesion.id);
    ASSERT_TRUE(s.w.marks().patientNotes->functionalSelection());
    EXPECT_EQ(s.w.marks().patientNotes->functionalSelection()->id, lesion.id);
    EXPECT_EQ(s.w.marks().patientNotes->functionalSelection()->volumeID, s.pet->id());

    // A CT mark added with toggle leaves the target.
    s.w.marks().selectMeasurement(ctMark.id, true);
    EXPECT_EQ(target(), lesion.id);
    EXPECT_FALSE(s.w.marks().patientNotes->functionalSelection());
    // Selected alone, it clears the target.
    s.w.marks().selectMeasurement(ctMark.id);
    EXPECT_FALSE(target());
}

TEST(WorkspaceSelection, TheLesionATraceWorksOn)
{
    Study s;
    ImageMeasurement first = s.drawn(DrawTool::segment);
    first.segmentation = s.lesion({{2, 2, 1}, {3, 2, 1}});
    ImageMeasurement second = s.drawn(DrawTool::segment);
    second.segmentation = s.lesion({{3, 2, 1}, {4, 2, 1}});
    s.w.marks().replaceMeasurements({first, second});
    const Float3 overlap = s.pet->worldPoint({3, 2, 1});
    const Float3 outside = s.pet->worldPoint({0, 0, 0});

    EXPECT_EQ(s.w.marks().segmentedMark(overlap, Pane::fused)->id, first.id);  // the first made
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{first.id});
    s.w.marks().selectMeasurement(second.id);
    EXPECT_EQ(s.w.marks().segmentedMark(overlap, Pane::fused)->id, second.id);
    EXPECT_EQ(s.w.marks().segmentedMark(outside, Pane::fused)->id, second.id);
    EXPECT_EQ(s.w.marks().segmentedMark(s.pet->worldPoint({2, 2, 1}), Pane::fused)->id, first.id);
    EXPECT_FALSE(s.w.marks().segmentedMark(overlap, Pane::mip));
    EXPECT_FALSE(s.w.marks().segmentedMark(overlap, Pane::anatomy));  // the uptake mode segments no CT
    s.w.marks().selectMeasurement(std::nullopt);
    EXPECT_FALSE(s.w.marks().segmentedMark(outside, Pane::fused));
}

}  // namespace
}  // namespace cardenor
