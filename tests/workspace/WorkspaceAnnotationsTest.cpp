// Marks and their files: saved at once and restored after a restart, card
// and callout states, numbering after a restore, "Clear All".
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

#include "ToolsTesting.h"
#include "database/SavedAnnotation.h"
#include "measure/AnnotationKey.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::ReadingStudy;

constexpr Float3 origin{0, 0, 1};

// Writes a ".boxes" file of raw bytes for a mark of `volume`.
void writeBoxes(ReadingStudy& s, const QString& id, const Volume& volume, const QByteArray& bytes)
{
    const QString folder = *s.store().seriesFolder(volume);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + id + QStringLiteral(".boxes"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The saved record of a circle of `volume`, numbered as given.
SavedAnnotation savedCircle(const std::shared_ptr<Volume>& volume, std::int64_t number, std::int64_t seriesNumber,
                            DrawTool tool = DrawTool::roi)
{
    ImageMeasurement mark;
    mark.number = number;
    mark.seriesNumber = seriesNumber;
    mark.tool = tool;
    mark.normal = {0, 0, 1};
    mark.a = origin;
    mark.b = origin + Float3{4, 0, 0};
    mark.emissionSourceID = volume->id();
    return SavedAnnotation::make(mark, *volume);
}

TEST(WorkspaceAnnotations, NoMarkIsLost)
{
    ReadingStudy s;
    // An ROI and a lesion on the PET: saved right at the commit.
    const ImageMeasurement roi = s.circle(origin, 4);
    EXPECT_TRUE(QFile::exists(s.file(roi.id, *s.pet, "mark")));
    s.w.marks().commitMeasurement(test::segmentMark(test::lesionOf(s.pet, {{10, 10, 5}, {11, 10, 5}, {10, 11, 5}}), 2));
    const ImageMeasurement lesion = s.w.marks().measurements().back();
    EXPECT_TRUE(QFile::exists(s.file(lesion.id, *s.pet, "mark")));
    s.w.marks().moveStatisticsBox(roi.id, Pane::axial, {500, 100}, {400, 400});
    s.w.marks().toggleStatisticsBox(lesion.id, Pane::fused, false);

    // A file where the CT's series folder goes: the ROI of the CT pane is
    // reported once and kept, selected and measured.
    const QString ctFolder = *s.store().seriesFolder(*s.ct);
    QDir().mkpath(QFileInfo(ctFolder).path());
    {
        QFile blocker(ctFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    s.w.tools().tool.set(DrawTool::roi);
    const Float3 ctCentre = origin + Float3{-10, -10, 0};  // clear of the PET marks
    s.draw(Pane::anatomy, ctCentre, ctCentre + Float3{6, 0, 0});
    const ImageMeasurement ctROI = s.w.marks().measurements().back();
    EXPECT_EQ(ctROI.ctSourceID, s.ct->id());
    s.store().finishWrites();
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_TRUE(s.reports[0].startsWith(QStringLiteral("Study annotations: ")));
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{ctROI.id});
    s.settle();
    EXPECT_TRUE(s.w.marks().measurements().back().stats.distribution);

    // Once the folder can be made, moving the ROI saves it.
    ASSERT_TRUE(QFile::remove(ctFolder));
    const Camera view = s.view(Pane::anatomy);
    const Point inside = view.viewPoint(ctROI.a + Float3{1, 0, 0});
    const std::optional<MeasurementHit> hit = s.w.marks().measurementHit(inside, Pane::anatomy, view, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mark.id, ctROI.id);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::anatomy, hit, inside, view, true));
    s.w.marks().dragMeasurement(Pane::anatomy, ctROI.a + Float3{2, 1, 0});
    s.w.marks().finishMeasurementDrag(Pane::anatomy);
    EXPECT_TRUE(QFile::exists(s.file(ctROI.id, *s.ct, "mark")));
    s.settle();
    EXPECT_EQ(s.reports.size(), 1u);
    const std::vector<ImageMeasurement> before = s.w.marks().measurements();

    // A restart: a new window's workspace and notes over the same folder.
    Workspace again;
    s.attach(again);
    again.volumes.set({s.ct, s.pet});
    again.loading().install(s.ct, s.pet, {0, 0, 1});
    s.settle();
    const std::vector<ImageMeasurement>& after = again.marks().measurements();
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].number, before[i].number);
        EXPECT_EQ(after[i].label(), before[i].label());
        EXPECT_EQ(after[i].statisticsBoxAnchors, before[i].statisticsBoxAnchors);
        EXPECT_EQ(after[i].collapsedStatisticsPanes, before[i].collapsedStatisticsPanes);
        EXPECT_EQ(after[i].stats, before[i].stats);
    }
    EXPECT_EQ(after[0].label(), QStringLiteral("ROI1"));
    EXPECT_EQ(after[1].label(), QStringLiteral("SEG1"));
    EXPECT_EQ(after[2].label(), QStringLiteral("ROI2"));
    EXPECT_EQ(after[0].statisticsBoxAnchors.at(Pane::axial), (Point{1, 0.25}));
    EXPECT_TRUE(after[1].collapsedStatisticsPanes.contains(Pane::fused));
    EXPECT_EQ(after[1].segmentation->cells.size(), 3u);
    EXPECT_TRUE(after[2].stats.peak.has_value() == before[2].stats.peak.has_value());
    EXPECT_EQ(s.reports.size(), 1u);
}

TEST(WorkspaceAnnotations, CardStatesComeBackAndADamagedCardFileCostsOnlyThePlaces)
{
    ReadingStudy s;
    const SavedAnnotation collapsed = savedCircle(s.pet, 1, 1);
    // "MPR/Axial" collapsed without a centre, a callout placed in the MIP.
    PlistDict boxes;
    boxes.emplace(QStringLiteral("MPR/Axial"), StudyAnnotations::Box{std::nullopt, true}.encode());
    boxes.emplace(QStringLiteral("MIP/3D MIP"), StudyAnnotations::Box{Point{0.2, 0.7}, true}.encode());
    writeBoxes(s, collapsed.id, *s.pet, PropertyList::writeBinary(PlistValue(std::move(boxes))));
    s.w.marks().restoreAnnotation(collapsed, s.pet);
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    EXPECT_EQ(s.w.marks().measurements()[0].collapsedStatisticsPanes, std::set<Pane>{Pane::axial});
    EXPECT_TRUE(s.w.marks().measurements()[0].statisticsBoxAnchors.empty());
    EXPECT_EQ(s.w.marks().mipCalloutAnchors().at(Pane::mip).at(collapsed.id), (Point{0.2, 0.7}));
    EXPECT_TRUE(s.w.marks().collapsedMIPCallouts().at(Pane::mip).contains(collapsed.id));
    EXPECT_TRUE(s.w.marks().statisticsTasks.contains(collapsed.id));  // its statistics are requested

    // Restored again: nothing is added, and nothing is wrong.
    s.w.marks().restoreAnnotation(collapsed, s.pet);
    EXPECT_EQ(s.w.marks().measurements().size(), 1u);

    // A card file that cannot be read: the mark comes back all the same.
    SavedAnnotation damaged = savedCircle(s.pet, 2, 2);
    writeBoxes(s, damaged.id, *s.pet, "not a property list");
    s.w.marks().restoreAnnotation(damaged, s.pet);
    ASSERT_EQ(s.w.marks().measurements().size(), 2u);
    EXPECT_EQ(s.w.marks().measurements()[1].id, damaged.id);
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_TRUE(s.reports[0].startsWith(QStringLiteral("Study annotations: The cards of ROI2 are shown at their default "
                                                       "places because its card file could not be read:")))
        << s.reports[0].toStdString();

    // A record of another series cannot be rebuilt: the store is told.
    SavedAnnotation foreign = savedCircle(s.pet, 3, 3);
    foreign.stack = QStringLiteral("another series");
    EXPECT_THROW(s.w.marks().restoreAnnotation(foreign, s.pet), std::exception);
    EXPECT_EQ(s.w.marks().measurements().size(), 2u);
}

TEST(WorkspaceAnnotations, RestoredNumbersAndLabelsAreNeverReused)
{
    ReadingStudy s;
    s.w.marks().restoreAnnotation(savedCircle(s.pet, 4, 2, DrawTool::measure), s.pet);
    s.w.marks().restoreAnnotation(savedCircle(s.pet, 9, 7), s.pet);
    const ImageMeasurement next = s.circle(origin + Float3{-8, 0, 0}, 3);
    EXPECT_EQ(next.label(), QStringLiteral("ROI8"));
    EXPECT_EQ(next.number, 10);
}

TEST(WorkspaceAnnotations, SpheresAndMarksShownElsewhereAreNotRestoredTwice)
{
    ReadingStudy s;
    // A saved sphere for an organ that has one already is ignored.
    SavedAnnotation sphere = savedCircle(s.pet, 1, 0, DrawTool::voi);
    sphere.organ = ReferenceOrgan::blood;
    s.w.marks().restoreAnnotation(sphere, s.pet);
    const QString key = annotationKey(*s.pet);
    ASSERT_TRUE(s.w.marks().patientNotes->references().at(key).contains(ReferenceOrgan::blood));
    EXPECT_TRUE(s.w.marks().patientNotes->references().at(key).at(ReferenceOrgan::blood).stats.distribution);
    SavedAnnotation second = sphere;
    second.id = newMeasurementID();
    second.a = origin + Float3{2, 0, 0};
    s.w.marks().restoreAnnotation(second, s.pet);
    EXPECT_EQ(s.w.marks().patientNotes->references().at(key).at(ReferenceOrgan::blood).id, sphere.id);
    EXPECT_TRUE(s.w.marks().measurements().empty());

    // A mark a comparison slot shows is not added here, but its callout state is.
    const auto slot = s.w.makeSlot(0, s.pet);
    const SavedAnnotation shown = savedCircle(s.pet, 1, 1);
    slot->marks().restoreAnnotation(shown, s.pet);
    ASSERT_EQ(slot->marks().measurements().size(), 1u);
    PlistDict boxes;
    boxes.emplace(QStringLiteral("MIP/3D MIP"), StudyAnnotations::Box{std::nullopt, true}.encode());
    writeBoxes(s, shown.id, *s.pet, PropertyList::writeBinary(PlistValue(std::move(boxes))));
    s.w.marks().restoreAnnotation(shown, s.pet);
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().collapsedMIPCallouts().at(Pane::mip).contains(shown.id));
}

TEST(WorkspaceAnnotations, ClearAllRemovesTheMarksAndTheirFilesButKeepsSpheresAndAssessments)
{
    ReadingStudy s;
    EXPECT_FALSE(s.w.marks().hasAnnotations());
    s.w.tools().tool.set(DrawTool::roi);
    const Camera view = s.view(Pane::axial);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, view.viewPoint(origin), view, true));
    EXPECT_TRUE(s.w.marks().hasAnnotations());  // a drag alone
    s.w.marks().endMeasurementDrag();
    EXPECT_FALSE(s.w.marks().hasAnnotations());

    const ImageMeasurement first = s.circle(origin, 4);
    const auto slot = s.w.makeSlot(5, s.pet);
    const ImageMeasurement inSlot = s.circle(origin + Float3{-8, 0, 0}, 3, slot.get());
    s.w.marks().moveStatisticsBox(first.id, Pane::axial, {100, 100}, {400, 400});
    s.w.marks().setReferenceSphere(ReferenceOrgan::blood, s.pet, origin, std::nullopt, true);
    DeauvilleAssessment assessment;
    assessment.enabled = true;
    assessment.target = first.id;
    s.w.marks().patientNotes->setAssessment(s.pet->id(), assessment);
    s.w.study().browserStudies.set({test::browserStudy("1.2.3", {})});
    ASSERT_TRUE(QFile::exists(s.file(first.id, *s.pet, "boxes")));
    ASSERT_TRUE(s.w.marks().hasAnnotations());

    s.w.marks().deleteAllAnnotations();
    EXPECT_FALSE(QFile::exists(s.file(first.id, *s.pet, "mark")));
    EXPECT_FALSE(QFile::exists(s.file(first.id, *s.pet, "boxes")));
    EXPECT_FALSE(QFile::exists(s.file(inSlot.id, *s.pet, "mark")));
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(slot->marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().patientNotes->entries().empty());
    EXPECT_FALSE(s.w.marks().hasAnnotations());
    EXPECT_TRUE(s.w.marks().patientNotes->references().at(annotationKey(*s.pet)).contains(ReferenceOrgan::blood));
    ASSERT_TRUE(s.w.marks().patientNotes->assessments().contains(s.pet->id()));
    EXPECT_EQ(s.w.marks().patientNotes->assessments().at(s.pet->id()).enabled, std::optional(true));
    EXPECT_FALSE(s.w.marks().patientNotes->assessments().at(s.pet->id()).target);

    const ImageMeasurement fresh = s.circle(origin, 4);
    EXPECT_EQ(fresh.label(), QStringLiteral("ROI1"));
    EXPECT_EQ(fresh.number, 1);
    EXPECT_TRUE(s.reports.empty());
}

// A report is written from the files alone, so a sphere's record keeps
// the threshold its card counts at: from its commit, and again whenever
// the card is recounted at another one; never from an export preview's
// copy. Marks that no threshold changes, and records that already hold
// the threshold, are not rewritten.
TEST(WorkspaceAnnotations, ASphereRecordKeepsTheThresholdOfItsCard)
{
    ReadingStudy s;
    const auto bytes = [&](const ImageMeasurement& mark) { return readWholeFile(s.file(mark.id, *s.pet, "mark")).bytes; };
    const auto saved = [&](const ImageMeasurement& mark) {
        return SavedAnnotation::decode(PropertyList::read(bytes(mark))).mtvThreshold;
    };
    s.w.tools().tool.set(DrawTool::voi);
    s.draw(Pane::axial, origin, origin + Float3{4, 0, 0});
    const ImageMeasurement sphere = s.w.marks().measurements().back();
    ASSERT_EQ(sphere.emissionSourceID, s.pet->id());
    const ImageMeasurement roi = s.circle(origin + Float3{-12, -12, 0}, 3);
    s.settle();
    EXPECT_EQ(saved(sphere), defaultMTVThreshold);
    EXPECT_EQ(saved(roi), std::nullopt);
    const QByteArray circleRecord = bytes(roi);

    s.w.windowing().threshold.set(0.5f);
    s.settle();
    EXPECT_EQ(saved(sphere), 0.5f);
    EXPECT_EQ(bytes(roi), circleRecord);

    s.w.exporting().openExportTab(s.w);
    const std::shared_ptr<Workspace> preview = s.w.tabs().exportTab();
    ASSERT_TRUE(preview);
    preview->windowing().threshold.set(3.0f);
    s.settle();
    EXPECT_EQ(saved(sphere), 0.5f);

    // A restart at the default threshold over a record that keeps none, as
    // older ones do: it reads at the default and stays as it was.
    SavedAnnotation older = SavedAnnotation::make(s.w.marks().measurements().front(), *s.pet);
    older.mtvThreshold.reset();
    const QByteArray olderRecord = PropertyList::writeBinary(older.encode());
    ASSERT_FALSE(writeWholeFileAtomically(s.file(sphere.id, *s.pet, "mark"), olderRecord));
    Workspace again;
    s.attach(again);
    again.volumes.set({s.ct, s.pet});
    again.loading().install(s.ct, s.pet, {0, 0, 1});
    s.settle();
    ASSERT_EQ(again.windowing().threshold(), defaultMTVThreshold);
    EXPECT_TRUE(again.marks().measurements().front().stats.mtv);
    EXPECT_EQ(readWholeFile(s.file(sphere.id, *s.pet, "mark")).bytes, olderRecord);
}

// A reopened study shows each sphere at the threshold its record keeps (the
// reader's 3.0, and 2.5 for one counted in another tab) with the control at
// the one most keep, and opening writes no mark file: in a new workspace
// after a restart, and in one that showed another study at 2.0 before.
TEST(WorkspaceAnnotations, AReopenedStudyCountsAtTheKeptThresholdsAndWritesNothing)
{
    ReadingStudy s;
    // 1, 2.7 and 3.5 SUV in turn along x: 2.5 and 3.0 count different voxels.
    test::BoxRecipe graded;
    graded.modality = QStringLiteral("PT");
    graded.size = {20, 20, 10};
    graded.spacing = {2, 2, 2};
    graded.sourceStack = QStringLiteral("1.2.3/PT graded");
    for (int i = 0; i < 20 * 20 * 10; ++i) graded.voxels.push_back(std::array{1.0f, 2.7f, 3.5f}[std::size_t(i % 20 % 3)]);
    s.pet = test::box(graded);
    s.w.volumes.set({s.ct, s.pet});
    s.w.loading().install(s.ct, s.pet, origin);
    s.w.tools().tool.set(DrawTool::voi);
    for (const Float3 centre : {origin, origin + Float3{-9, -9, 0}, origin + Float3{8, 8, 0}})
        s.draw(Pane::axial, centre, centre + Float3{5, 0, 0});
    s.w.windowing().threshold.set(3.0f);
    s.settle();
    std::vector<ImageMeasurement> left = s.w.marks().measurements();
    ASSERT_EQ(left.size(), 3u);
    // The newest as counted at 2.5 in a tab of its own, record and card.
    ImageMeasurement& other = left.back();
    other.mtvThreshold = 2.5f;
    other.stats = ImageMeasurement::computeMeasurements(*s.pet, *other.region(), true, 2.5f);
    ASSERT_FALSE(writeWholeFileAtomically(s.file(other.id, *s.pet, "mark"),
                                          PropertyList::writeBinary(SavedAnnotation::make(other, *s.pet).encode())));
    ASSERT_NE(other.stats.mtv, left.front().stats.mtv);

    // Every file of the marks' folder, its bytes and time, set long ago.
    const QString folder = QFileInfo(s.file(other.id, *s.pet, "mark")).path();
    const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    const auto files = [&] {
        s.store().finishWrites();
        std::map<QString, std::pair<QByteArray, QDateTime>> found;
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            found.emplace(file.fileName(), std::pair{readWholeFile(file.filePath()).bytes, file.lastModified()});
        return found;
    };
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        QFile touched(file.filePath());
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    const auto before = files();
    ASSERT_EQ(before.size(), 3u);

    for (const std::optional<float> shownBefore : {std::optional<float>(), std::optional<float>(2.0f)}) {
        SCOPED_TRACE(shownBefore ? "a workspace at 2.0 before" : "a new workspace");
        Workspace again;
        s.attach(again);
        if (shownBefore) again.windowing().threshold.set(*shownBefore);
        again.volumes.set({s.ct, s.pet});
        again.loading().install(s.ct, s.pet, origin);
        s.settle();
        EXPECT_EQ(again.windowing().threshold(), 3.0f);
        ASSERT_EQ(again.marks().measurements().size(), left.size());
        for (const ImageMeasurement& card : again.marks().measurements()) {
            const auto kept = std::find_if(left.begin(), left.end(), [&](const auto& m) { return m.id == card.id; });
            ASSERT_NE(kept, left.end());
            EXPECT_EQ(card.mtvThreshold, kept->mtvThreshold);
            EXPECT_EQ(card.stats.mtv, kept->stats.mtv) << card.label().toStdString();
            EXPECT_EQ(card.stats.tlg, kept->stats.tlg) << card.label().toStdString();
        }
        EXPECT_EQ(files(), before);
    }
}

// An oblique tab opened over a sphere kept at 3.0 while the window counts
// at 2.0: the tab counts it at 3.0, its control shows 3.0, and the record
// is not rewritten; the window stays at 2.0.
TEST(WorkspaceAnnotations, AnObliqueTabCountsItsSpheresAtTheirKeptThreshold)
{
    ReadingStudy s;
    s.w.windowing().threshold.set(2.0f);
    SavedAnnotation sphere = savedCircle(s.pet, 1, 1, DrawTool::voi);
    sphere.mtvThreshold = 3.0f;
    const QString record = s.file(sphere.id, *s.pet, "mark");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
    const QByteArray bytes = PropertyList::writeBinary(sphere.encode());
    ASSERT_FALSE(writeWholeFileAtomically(record, bytes));

    s.w.focus(Pane::fused);
    s.w.tabs().openObliqueTab();
    const std::shared_ptr<Workspace> tab = s.w.tabs().obliqueTab();
    ASSERT_TRUE(tab && tab->nuclear() == s.pet);
    s.settle();
    EXPECT_EQ(tab->windowing().threshold(), 3.0f);
    ASSERT_EQ(tab->marks().measurements().size(), 1u);
    const ImageMeasurement& card = tab->marks().measurements().front();
    EXPECT_EQ(card.id, sphere.id);
    EXPECT_EQ(card.mtvThreshold, 3.0f);
    EXPECT_TRUE(card.stats.mtv);
    EXPECT_EQ(readWholeFile(s.file(sphere.id, *s.pet, "mark")).bytes, bytes);
    EXPECT_EQ(s.w.windowing().threshold(), 2.0f);
}

}  // namespace
}  // namespace cardenor
