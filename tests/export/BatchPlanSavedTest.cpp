/*
 * Checks how an export plan is saved as a property list, read back, validated and applied to a
 * live plan. One record with every field filled serves as the base: it is encoded and compared,
 * damaged one field at a time, and applied with and without preferences. Decoding refuses a
 * malformed dictionary, while check() refuses non-finite numbers in a record already built; both
 * throw CodingError. Applying replaces the plan's saved values and passes some of them on to the
 * preferences, if the plan has any.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/BatchPlanSaved.h"
#include "platform/PropertyList.h"

namespace cardenor {
namespace {

// A plan with a value in every field.
BatchPlan::Saved fullRecord()
{
    BatchPlan::Saved saved;
    saved.target = Pane::coronal;
    saved.format = BatchFormat::mp4;
    saved.overlays = true;
    saved.thickness = 2.5f;
    saved.startAngle = 30;
    saved.rotationStep = 5;
    saved.slices = {{Pane::axial, 12}, {Pane::coronal, 40}};
    saved.ranges = {{Pane::axial, {1, 120}}};
    // One stack evenly spaced and one with its own levels, so both forms are encoded. A list of
    // levels must be as long as the count, here three.
    saved.stacks = {{Pane::axial, ExportStack{{0, 0, 1}, -300, 3, 120, {}}},
                    {Pane::coronal, ExportStack{{0, 1, 0}, 0, 1, 3, {0, 1, 3}}}};
    saved.corners = {{-250, -200, -300}, {250, 200, 300}};
    saved.projectionCorners = {{-1, -1, -1}};
    saved.center = {0, 0, 0};
    saved.projectionCenter = {1, 2, 3};
    saved.bases = {{Pane::axial, Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}, 1.5f, {512, 400}, 3, 0}}};
    saved.previewSizes = {{Pane::axial, {512, 400}}};
    saved.flips = {{Pane::axial, {-1, 1}}};
    saved.pan = {{Pane::axial, {4, -2}}};
    saved.roll = {{Pane::axial, 0.25f}};
    saved.zoom = {{Pane::axial, 1.5f}};
    saved.crops = {{Pane::axial, {10, 20, 300, 200}}};
    // The one optional key: set here it makes 24 entries, unset it is left out and 23 remain.
    saved.restoredWidth = 0.6;
    saved.namePattern = QStringLiteral("{series} {plane}");
    saved.sourceName = QStringLiteral("Body");
    saved.modalityName = QStringLiteral("PT/CT");
    return saved;
}

PlistDict encoded(const BatchPlan::Saved& saved) { return saved.encode().dictValue(); }

TEST(BatchPlanSaved, StoredFormAndRoundTrip)
{
    // A plan never configured: every map and list an empty array, no width.
    const BatchPlan::Saved empty{BatchPlan()};
    const PlistDict fresh = encoded(empty);
    EXPECT_EQ(fresh.size(), 23u);
    EXPECT_FALSE(fresh.contains(QStringLiteral("restoredWidth")));
    for (const char* key : {"slices", "ranges", "stacks", "corners", "bases", "crops", "roll"})
        EXPECT_EQ(fresh.at(QString::fromLatin1(key)), PlistValue(PlistArray{})) << key;
    // Decoding must accept the missing width and bring it back as unset, not as zero.
    EXPECT_EQ(BatchPlan::Saved::decode(PlistValue(fresh)), empty);

    const BatchPlan::Saved full = fullRecord();
    const PlistDict dict = encoded(full);
    EXPECT_EQ(dict.size(), 24u);
    // Maps are stored as one flat array with pane name and value in turn, and a range as its two
    // ends: Axial, [1, 120].
    EXPECT_EQ(dict.at(QStringLiteral("ranges")),
              PlistValue(PlistArray{PlistValue("Axial"), PlistValue(PlistArray{PlistValue(1), PlistValue(120)})}));
    // A rectangle becomes two pairs, origin then size, so 10, 20, 300, 200 reads [[10, 20], [300,
    // 200]].
    EXPECT_EQ(dict.at(QStringLiteral("crops")),
              PlistValue(PlistArray{PlistValue("Axial"),
                                    PlistValue(PlistArray{PlistValue(PlistArray{PlistValue(10.0), PlistValue(20.0)}),
                                                          PlistValue(PlistArray{PlistValue(300.0), PlistValue(200.0)})})}));
    EXPECT_EQ(dict.at(QStringLiteral("format")), PlistValue("MP4 Cine"));
    // Goes through the binary bytes and not just the dictionary, so number types and nesting must
    // survive writing and reading as well.
    EXPECT_EQ(BatchPlan::Saved::decode(PropertyList::read(PropertyList::writeBinary(full.encode()))), full);

    // Unknown keys are ignored on reading; only missing or malformed known ones are refused.
    PlistDict extra = dict;
    extra[QStringLiteral("unknown")] = PlistValue(1);
    EXPECT_EQ(BatchPlan::Saved::decode(PlistValue(extra)), full);
}

TEST(BatchPlanSaved, DamagedRecordsAreRefused)
{
    const PlistDict dict = encoded(fullRecord());
    // Changes one key in a fresh copy of the valid dictionary, so each record has a single flaw
    // and a throw can be put down to it.
    const auto with = [&](const char* key, PlistValue value) {
        PlistDict changed = dict;
        changed[QString::fromLatin1(key)] = std::move(value);
        return PlistValue(changed);
    };
    PlistDict missing = dict;
    missing.erase(QStringLiteral("modalityName"));
    // In order: a required key missing, a range running from 12 down to 4, a misspelt pane, a pane
    // without a value, a centre of four numbers and an unknown format. The stacks have a count of
    // 0, two levels for three slices, a pitch of 0 and a normal that is not a number.
    const PlistValue refused[] = {
        PlistValue(missing),
        with("ranges", PlistValue(PlistArray{PlistValue("Axial"), PlistValue(PlistArray{PlistValue(12), PlistValue(4)})})),
        with("slices", PlistValue(PlistArray{PlistValue("Coronall"), PlistValue(3)})),
        with("slices", PlistValue(PlistArray{PlistValue("Axial")})),
        with("center", PlistValue(PlistArray{PlistValue(1.0), PlistValue(2.0), PlistValue(3.0), PlistValue(4.0)})),
        with("format", PlistValue("GIF")),
        // Stacks the plan would index out of bounds or divide by.
        with("stacks", PlistValue(PlistArray{PlistValue("Axial"), ExportStack{{0, 0, 1}, 0, 1, 0, {}}.encode()})),
        with("stacks", PlistValue(PlistArray{PlistValue("Axial"), ExportStack{{0, 0, 1}, 0, 1, 3, {0, 1}}.encode()})),
        with("stacks", PlistValue(PlistArray{PlistValue("Axial"), ExportStack{{0, 0, 1}, 0, 0, 3, {}}.encode()})),
        with("stacks", PlistValue(PlistArray{PlistValue("Axial"), ExportStack{{0, NAN, 1}, 0, 1, 3, {}}.encode()})),
    };
    for (const PlistValue& value : refused) EXPECT_THROW(BatchPlan::Saved::decode(value), CodingError);

    // Values that decode but no plan holds.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The record is rebuilt before each case, since an earlier bad value would make check() throw
    // whatever the next one does. The untouched record must pass first.
    BatchPlan::Saved record = fullRecord();
    EXPECT_NO_THROW(record.check());
    record.thickness = nan;
    EXPECT_THROW(record.check(), CodingError);
    record = fullRecord();
    record.bases[Pane::axial].normal.y = INFINITY;
    EXPECT_THROW(record.check(), CodingError);
    record = fullRecord();
    record.stacks[Pane::coronal].nativeLevels[1] = nan;
    EXPECT_THROW(record.check(), CodingError);
    record = fullRecord();
    record.crops[Pane::axial].width = nan;
    EXPECT_THROW(record.check(), CodingError);
}

TEST(BatchPlanSaved, ApplyWritesEveryValueAndTheRememberedOnesReachThePreferences)
{
    auto preferences = std::make_shared<BatchPreferences>();
    BatchPlan plan;
    plan.preferences = preferences;
    // Coronal is missing from the record applied below, so its entry would survive a merge. The
    // wheel remainders are not part of a saved plan and must come through unchanged.
    plan.slices.set({{Pane::axial, 3}, {Pane::coronal, 9}});
    plan.wheelRemainders = {{Pane::axial, 0.5f}};
    int changes = 0;
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changes; });

    BatchPlan::Saved saved = fullRecord();
    saved.slices = {{Pane::axial, 12}};
    saved.apply(plan);
    EXPECT_EQ(BatchPlan::Saved(plan), saved);
    EXPECT_FALSE(plan.slices().contains(Pane::coronal));  // replaced, not merged
    EXPECT_EQ(plan.wheelRemainders, (PaneMap<float>{{Pane::axial, 0.5f}}));
    EXPECT_EQ(plan.preferences, preferences);
    // Fifteen signals for 24 fields: those held as plain members, such as stacks, bases and
    // sourceName, are assigned without one. A new observable property in the record raises this
    // number.
    EXPECT_EQ(changes, 15);
    EXPECT_EQ(preferences->format, BatchFormat::mp4);
    EXPECT_TRUE(preferences->overlays);
    EXPECT_EQ(preferences->thickness, 2.5f);
    EXPECT_EQ(preferences->namePattern, QStringLiteral("{series} {plane}"));

    // A thickness the preferences do not remember is still the plan's.
    for (const float thickness : {250.0f, 0.05f, std::numeric_limits<float>::quiet_NaN()}) {
        // The plan takes even values that canExport() would refuse, while the preferences keep the
        // last usable one, 2.5. NaN needs its own test below because it never equals itself.
        saved.thickness = thickness;
        saved.apply(plan);
        EXPECT_TRUE(plan.thickness() == thickness || (std::isnan(thickness) && std::isnan(plan.thickness())));
        EXPECT_EQ(preferences->thickness, 2.5f);
    }
    // A usable value reaches the preferences again after the refused ones.
    saved.thickness = 3;
    saved.apply(plan);
    EXPECT_EQ(preferences->thickness, 3.0f);

    // Without preferences only the plan changes.
    BatchPlan alone;
    fullRecord().apply(alone);
    EXPECT_EQ(BatchPlan::Saved(alone), fullRecord());
    EXPECT_FALSE(alone.preferences);
}

}  // namespace
}  // namespace cardenor
