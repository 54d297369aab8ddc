/*
 * Checks how an image measurement is turned into a stored annotation record, written as a binary
 * property list, read back and rebuilt on a loaded volume. Data runs from a sample mark through
 * make and encode to property list bytes, then through decode and makeMeasurement to a new mark,
 * and the tests compare both ends. One test has plistutil read the bytes, so the stored key names
 * are checked apart from the code that writes them. The others cover what stops a record: decode
 * throws on missing keys, check on bad numbers, and makeMeasurement on a volume the record does
 * not belong to.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>
#include <vector>

#include "core/Failure.h"
#include "database/SavedAnnotation.h"
#include "platform/PropertyList.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

using test::makeVolume;
using test::sampleMark;
using test::VolumeRecipe;

// A CT-line lesion on the 4 × 4 × 4 test grid.
std::shared_ptr<LesionMask> lesion(const std::shared_ptr<Volume>& volume)
{
    // Fills the mask with non-default values in its fields, so that a field dropped while saving
    // shows up as a difference. The source volume also supplies the grid size that is stored with
    // the mask.
    auto mask = std::make_shared<LesionMask>();
    mask->source = volume;
    mask->settings.mode = SegmentationMode::lesion;
    mask->seed = {1, 1, 1};
    mask->initialization = CTLineInitialization{{{0, 1, 1}, {3, 1, 1}}, {-50, 200}, 20};
    mask->reachedBoundary = false;
    // Counted as x + 4y + 16z, cell 21 is the seed voxel (1, 1, 1), 22 its neighbour in x and 25
    // its neighbour in y. All three lie below 64, the cell count of the grid.
    mask->cells = {21, 22, 25};
    FreehandSlice edit;
    edit.normal = {0, 0, 1};
    edit.right = {1, 0, 0};
    edit.down = {0, 1, 0};
    edit.origin = {1, 1, 1};
    // The same outline twice, so keep the two lists in step: a polygon point is the world point
    // minus the origin, measured along right and down. For example (2, 0, 1) - (1, 1, 1) = (1, -1,
    // 0), which gives {1, -1}.
    edit.world = {{0, 0, 1}, {2, 0, 1}, {1, 2, 1}};
    edit.polygon = {{-1, -1}, {1, -1}, {0, 1}};
    mask->edits = {edit};
    mask->drawingNormal = Float3{0, 0, 1};
    return mask;
}

// Goes through real binary bytes rather than handing the encoded value straight to decode, so a
// value whose type changes in the file format is caught too.
SavedAnnotation roundTrip(const SavedAnnotation& saved)
{
    return SavedAnnotation::decode(PropertyList::read(PropertyList::writeBinary(saved.encode())));
}

// The keys of every dictionary of a property list in XML form, by the path
// of keys that leads to it ("" the top level, "[]" an array element).
std::map<QString, QStringList> keysByPath(const QString& xml)
{
    // A dictionary gets an entry here once its first key is met. An empty one has none, and at()
    // on its path throws.
    std::map<QString, QStringList> keys;
    struct Container {
        bool dict;
        QString path;
    };
    // The containers open at the reader's position, innermost last. The enclosing plist element is
    // neither dict nor array and is never pushed, so the outermost dictionary finds the stack
    // empty and gets the path "".
    std::vector<Container> stack;
    QString lastKey;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == u"key") {
                // Reads up to and including the closing tag of the key. A key stands directly
                // inside a dictionary, so the stack is not empty on the next line.
                lastKey = reader.readElementText();
                keys[stack.back().path].push_back(lastKey);
            } else if (name == u"dict" || name == u"array") {
                QString path;
                if (!stack.empty()) {
                    // In a dictionary a value directly follows its key, so lastKey names the
                    // container that opens here. It may be stale after a nested dictionary closes,
                    // but the next key replaces it before another value comes. An edit of the mask
                    // gets its path in three steps: "mask", "mask/edits", "mask/edits/[]". All
                    // elements of one array share a path, so two edits would list their keys
                    // twice.
                    const QString step = stack.back().dict ? lastKey : QStringLiteral("[]");
                    path = stack.back().path.isEmpty() ? step : stack.back().path + u'/' + step;
                }
                stack.push_back({name == u"dict", path});
            }
        } else if (reader.isEndElement() && (reader.name() == u"dict" || reader.name() == u"array")) {
            // An empty element such as <array/> is reported as a start and an end as well, so
            // pushes and pops stay paired.
            stack.pop_back();
        }
    }
    return keys;
}

void expectRefused(const SavedAnnotation& saved, const std::shared_ptr<Volume>& volume, const char* message)
{
    // Catches Failure alone; an exception of another type leaves the function and fails the
    // calling test. The message must match exactly.
    try {
        saved.makeMeasurement(volume);
        ADD_FAILURE() << "accepted";
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST(SavedAnnotation, EveryToolRoundTripsAndRebuilds)
{
    const auto volume = makeVolume();
    // Set before the record is made, because make copies the study from the volume.
    volume->setAnnotationStudy("S1");
    // Runs over the whole enumeration, so a newly added tool is tested here without a change to
    // the list, provided sampleMark can build it.
    for (DrawTool tool : allCases<DrawTool>()) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        ImageMeasurement m = sampleMark(tool);
        if (tool == DrawTool::segment) m.segmentation = lesion(volume);
        // 1.25 has an exact binary form, so the comparisons need no tolerance.
        if (tool == DrawTool::voi) m.mtvThreshold = 1.25f;
        const SavedAnnotation saved = SavedAnnotation::make(m, *volume);
        EXPECT_EQ(saved.mtvThreshold, m.mtvThreshold);
        EXPECT_EQ(saved.mask.has_value(), tool == DrawTool::segment);
        EXPECT_EQ(saved.version, 1);
        EXPECT_EQ(saved.study, "S1");
        EXPECT_EQ(saved.stack, volume->sourceStack());
        EXPECT_FALSE(saved.referenceFrame);
        EXPECT_TRUE(saved.anatomicalRegion);
        EXPECT_TRUE(saved.emissionRegion);
        EXPECT_EQ(roundTrip(saved), saved);

        const ImageMeasurement back = saved.makeMeasurement(volume);
        EXPECT_EQ(back.id, m.id);
        EXPECT_EQ(back.number, m.number);
        EXPECT_EQ(back.seriesNumber, m.seriesNumber);
        EXPECT_EQ(back.tool, tool);
        EXPECT_EQ(back.referenceOrgan, m.referenceOrgan);
        EXPECT_EQ(back.normal, m.normal);
        EXPECT_EQ(back.a, m.a);
        EXPECT_EQ(back.b, m.b);
        EXPECT_EQ(back.vertices, m.vertices);
        EXPECT_EQ(back.drawingRight, m.drawingRight);
        EXPECT_EQ(back.note, m.note);
        EXPECT_EQ(back.annotationLabelAxis, m.annotationLabelAxis);
        EXPECT_EQ(back.annotationScale, m.annotationScale);
        EXPECT_EQ(back.perpendicularFraction, m.perpendicularFraction);
        EXPECT_EQ(back.projectionArrow, m.projectionArrow);
        EXPECT_EQ(back.sourcePane, m.sourcePane);
        EXPECT_EQ(back.sourcePlane, m.sourcePlane);
        EXPECT_EQ(back.sourceRotation, m.sourceRotation);
        EXPECT_EQ(back.collapsedStatisticsPanes, m.collapsedStatisticsPanes);
        EXPECT_EQ(back.statisticsBoxAnchors, m.statisticsBoxAnchors);
        // Statistics are not part of the record: the rebuilt mark starts with default ones,
        // whatever the original held.
        EXPECT_EQ(back.stats, Measurements());
        EXPECT_EQ(back.mtvThreshold, m.mtvThreshold);
        // The volume identifiers come from the volume passed to makeMeasurement, not from the
        // record.
        EXPECT_EQ(back.ctSourceID, volume->id());
        EXPECT_EQ(back.emissionSourceID, volume->id());
        EXPECT_EQ(back.drawingVolumeID, volume->id());
        // Text annotations and plain arrows are bound to the loading
        // volume and lose their anchor; every other mark keeps it.
        const bool pinned = tool == DrawTool::annotate || tool == DrawTool::arrow;
        EXPECT_EQ(back.sliceAnchor.has_value(), !pinned);
        if (!pinned) {
            EXPECT_EQ(back.sliceAnchor, m.sliceAnchor);
        }
        EXPECT_EQ(back.targetVolume, pinned ? volume : nullptr);
        if (tool == DrawTool::segment) {
            // Must stop the test when the mask is missing, since the next line dereferences it.
            // The masks are compared in their saved form.
            ASSERT_TRUE(back.segmentation);
            EXPECT_EQ(LesionMask::Saved::from(*back.segmentation), *saved.mask);
        } else {
            EXPECT_FALSE(back.segmentation);
        }
    }
}

TEST(SavedAnnotation, StoredKeysAsPlistutilReadsThem)
{
    const auto volume = makeVolume();
    ImageMeasurement m = sampleMark(DrawTool::segment);
    m.segmentation = lesion(volume);
    m.mtvThreshold = 1.25f;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("mark.mark");
    {
        // The inner scope closes the file and flushes it before plistutil opens it by path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::writeBinary(SavedAnnotation::make(m, *volume).encode()));
    }
    const QString plistutil = QStandardPaths::findExecutable("plistutil");
    // A machine without the tool fails this test rather than skipping it.
    ASSERT_FALSE(plistutil.isEmpty()) << "plistutil (libplist-utils) is missing";
    QProcess process;
    process.start(plistutil, {"-i", path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());

    // The top level holds exactly the record's keys (no referenceFrame or
    // organ for an ordinary mark), the mask exactly its eight.
    const auto keys = keysByPath(output);
    // Key order does not matter, but sorted lists, unlike sets, still show a key that is stored
    // twice.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    EXPECT_EQ(sorted(keys.at("")),
              sorted({"version", "id", "study", "stack", "number", "seriesNumber", "tool", "normal", "a", "b", "right",
                      "vertices", "pane", "plane", "rotation", "anchor", "projectionArrow", "perpendicularFraction",
                      "note", "labelAxis", "labelScale", "anatomicalRegion", "emissionRegion", "boxes", "collapsed",
                      "mask", "mtvThreshold"}));
    EXPECT_EQ(sorted(keys.at("mask")), sorted({"settings", "seed", "initialization", "reachedBoundary", "cells",
                                                "edits", "normal", "dimensions"}));
    EXPECT_EQ(sorted(keys.at("mask/edits/[]")),
              sorted({"normal", "right", "down", "origin", "world", "polygon"}));
    EXPECT_EQ(sorted(keys.at("anchor")), sorted({"origin", "axis", "bounds"}));
    EXPECT_EQ(sorted(keys.at("mask/initialization")), sorted({"line", "hu", "radius"}));

    QString xml = output;
    // Drops all white space, so the tool's indentation does not matter. Spaces inside values go
    // too, which is why the expected texts below read "FusedPET/CT" and "3DMIP".
    xml.remove(QRegularExpression("\\s"));
    EXPECT_TRUE(xml.contains("<key>tool</key><string>Segmentation</string>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<key>pane</key><string>FusedPET/CT</string>"));
    EXPECT_TRUE(xml.contains("<key>version</key><integer>1</integer>"));
    EXPECT_TRUE(xml.contains("<key>mtvThreshold</key><real>1.25</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<key>id</key><string>" + m.id + "</string>"));
    // Boxes are one flat array in which a pane name is followed by its point, not a dictionary
    // keyed by pane.
    EXPECT_TRUE(xml.contains("<key>boxes</key><array><string>Axial</string><array><real>0.25</real><real>0.75</real>"
                             "</array><string>3DMIP</string>"));
    EXPECT_TRUE(xml.contains("<key>dimensions</key><array><integer>4</integer><integer>4</integer><integer>4</integer>"
                             "</array>"));
    EXPECT_TRUE(xml.contains("<key>mode</key><string>CTLesionSegmentation</string>"));
}

TEST(SavedAnnotation, ReferenceReadingsAndRefusals)
{
    const auto pet = makeVolume();
    ImageMeasurement liver = sampleMark(DrawTool::voi);
    liver.referenceOrgan = ReferenceOrgan::liver;
    const SavedAnnotation saved = SavedAnnotation::make(liver, *pet);
    EXPECT_EQ(saved.organ, ReferenceOrgan::liver);
    // A reading of a reference organ also stores the frame of reference, which lets it be rebuilt
    // on another series, as the next block shows.
    EXPECT_EQ(saved.referenceFrame, pet->frame());
    EXPECT_EQ(saved.encode().dictValue().at("organ"), PlistValue("LIVER_REF"));
    EXPECT_EQ(roundTrip(saved), saved);

    // Another PET series of the study with the same frame of reference.
    VolumeRecipe second;
    second.stack = QStringLiteral("1.2.840.1.7/PT/2");
    const auto otherPet = makeVolume(second);
    EXPECT_TRUE(saved.matchesReference(*otherPet));
    EXPECT_EQ(saved.makeMeasurement(otherPet).referenceOrgan, ReferenceOrgan::liver);
    const char* mismatch = "Saved annotation does not match the loaded series.";
    expectRefused(saved, test::ctVolume(), mismatch);
    // The stack is still the second series' own; only the frame changes, so the frame alone causes
    // this refusal.
    second.frame = QStringLiteral("other");
    expectRefused(saved, makeVolume(second), mismatch);

    SavedAnnotation plain = SavedAnnotation::make(sampleMark(DrawTool::measure), *pet);
    // The same volume accepted the liver reading above. An ordinary mark is tied to its own stack,
    // and sharing a frame is not enough.
    expectRefused(plain, otherPet, mismatch);
    SavedAnnotation numberless = plain;
    numberless.number = 0;
    expectRefused(numberless, pet, mismatch);
    SavedAnnotation later = plain;
    later.version = 2;
    // Decoding accepts a version it does not know and keeps the number; the refusal comes when the
    // mark is rebuilt.
    EXPECT_EQ(roundTrip(later).version, 2);
    expectRefused(later, pet, mismatch);
    SavedAnnotation otherStudy = plain;
    otherStudy.study = QStringLiteral("9.9");
    expectRefused(otherStudy, pet, mismatch);

    // A dynamic detector view is keyed by its frame of reference.
    const auto dynamic = makeVolume();
    // Set before make, which then stores the frame as the record's stack. Matching uses the same
    // rule, so the plain source stack is refused further down.
    dynamic->setDetectorView(Volume::DetectorView{"S", "Anterior", true, true});
    const SavedAnnotation onDynamic = SavedAnnotation::make(sampleMark(DrawTool::roi), *dynamic);
    EXPECT_EQ(onDynamic.stack, dynamic->frame());
    EXPECT_EQ(onDynamic.makeMeasurement(dynamic).targetVolume, dynamic);
    SavedAnnotation byStack = onDynamic;
    byStack.stack = dynamic->sourceStack();
    expectRefused(byStack, dynamic, mismatch);

    // A mask saved on another grid fails with the mask's message.
    ImageMeasurement segmented = sampleMark(DrawTool::segment);
    segmented.segmentation = lesion(pet);
    VolumeRecipe bigger;
    bigger.size = {4, 4, 5};
    const auto grown = makeVolume(bigger);
    // The record is made on the larger volume itself, so study and stack match and the check
    // reaches the mask. Its grid of 4 × 4 × 4 came from the volume it was drawn on and differs
    // from 4 × 4 × 5.
    expectRefused(SavedAnnotation::make(segmented, *grown), grown,
                  "Saved segmentation does not match the source voxel grid.");
}

TEST(SavedAnnotation, DecodingNeedsEveryRequiredKey)
{
    const auto volume = makeVolume();
    ImageMeasurement m = sampleMark(DrawTool::closedPolygon);
    // With no anchors the key is still written, as an empty array, and the loop below shows that
    // decoding insists on it.
    m.statisticsBoxAnchors.clear();
    const SavedAnnotation saved = SavedAnnotation::make(m, *volume);
    const PlistDict dict = saved.encode().dictValue();
    EXPECT_EQ(dict.at("boxes"), PlistValue(PlistArray{}));
    // The segmentation record above has six more keys that are not tried here: anchor,
    // projectionArrow, perpendicularFraction, labelAxis, mask and mtvThreshold.
    for (const char* key : {"version", "id", "study", "stack", "number", "seriesNumber", "tool", "normal", "a", "b",
                            "right", "vertices", "pane", "plane", "rotation", "note", "labelScale",
                            "anatomicalRegion", "emissionRegion", "boxes", "collapsed"}) {
        // A fresh copy each time, so exactly one key is missing per attempt.
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(SavedAnnotation::decode(PlistValue(missing)), CodingError) << key;
    }
    PlistDict lower = dict;
    // One record with several harmless deviations: an identifier in lower case, which decoding
    // brings back to the saved form, an unknown key, which it ignores, and whole numbers where box
    // positions are otherwise real.
    lower["id"] = PlistValue(saved.id.toLower());
    lower["unknown"] = PlistValue(7);
    lower["boxes"] = PlistValue(PlistArray{PlistValue("Sagittal"), PlistValue(PlistArray{PlistValue(1), PlistValue(0.5)}),
                                           PlistValue("Axial"), PlistValue(PlistArray{PlistValue(0), PlistValue(0)})});
    const SavedAnnotation decoded = SavedAnnotation::decode(PlistValue(lower));
    EXPECT_EQ(decoded.id, saved.id);
    EXPECT_EQ(decoded.boxes, (PaneMap<Point>{{Pane::sagittal, {1, 0.5}}, {Pane::axial, {0, 0}}}));
    PlistDict badTool = dict;
    badTool["tool"] = PlistValue("length");
    EXPECT_THROW(SavedAnnotation::decode(PlistValue(badTool)), CodingError);

    // The checks of a record read from a file.
    EXPECT_NO_THROW(saved.check());
    SavedAnnotation notANumber = saved;
    notANumber.a.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(notANumber.check(), CodingError);
    SavedAnnotation longNormal = saved;
    // Together with the next case this brackets the tolerance on the normal's length: 1.01 is
    // refused and 1.0005 still passes.
    longNormal.normal = {0, 0, 1.01f};
    EXPECT_THROW(longNormal.check(), CodingError);
    SavedAnnotation nearlyUnit = saved;
    nearlyUnit.normal = {0, 0, 1.0005f};
    EXPECT_NO_THROW(nearlyUnit.check());
    SavedAnnotation badBox = saved;
    badBox.boxes[Pane::axial] = {std::numeric_limits<double>::infinity(), 0};
    EXPECT_THROW(badBox.check(), CodingError);
    // The MTV threshold is optional (older records keep none) and finite.
    EXPECT_FALSE(SavedAnnotation::decode(PlistValue(dict)).mtvThreshold);
    SavedAnnotation badThreshold = saved;
    badThreshold.mtvThreshold = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(badThreshold.check(), CodingError);
}

}  // namespace
}  // namespace cardenor
