// The records of a saved workspace: their stored form, the files they
// refuse, and the checks that refuse values no workspace holds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "SessionTesting.h"
#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "platform/PropertyList.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// A window with two slots, a VRT tab with a small cut and an export tab
// with its plan, over one CT and one PET.
struct Tree {
    // The volumes are kept as members because session() needs the CT again to build the key of the
    // metal entry.
    std::shared_ptr<Volume> ct = test::ct();
    std::shared_ptr<Volume> pet = test::pet();
    Workspace w;

    Tree()
    {
        w.volumes.set({ct, pet});
        w.loading().install(ct, pet, {0, 0, 0});
        test::changeViewState(w);
        w.makeSlot(0, ct);
        // The second slot gets an emission zoom of its own; a case in the checks test later sets
        // this value to 0.
        w.makeSlot(1, pet)->zoom.set({{Pane::emission, 3}});
        auto vrt = std::make_shared<Workspace>();
        vrt->isVRT.set(true);
        vrt->anatomy.set(ct);
        test::changeVRTState(*vrt);
        w.tabs().vrtTab.set(vrt);
        auto preview = std::make_shared<Workspace>();
        preview->exporting().isBatchPreview = true;
        preview->nuclear.set(pet);
        // The range 1 to 120 comes back in the stored form as a nested pair of numbers.
        preview->exporting().batchPlan->ranges.set({{Pane::axial, {1, 120}}});
        preview->exporting().batchSourceRole = Pane::emission;
        w.tabs().exportTab.set(preview);
        // Both tabs are flagged as showing, so the stored form has to choose one; the first test
        // expects export.
        w.tabs().showingExport.set(true);
        w.tabs().showingVRT.set(true);
        // The cursor is cleared last, after loading and the view changes, so that the capture
        // holds none and the stored form leaves its key out.
        w.sharedCursor.set(std::nullopt);
    }

    // The studies and the metal entry are filled in by hand; only the root is captured from the
    // live workspace, with its slots and tabs below it.
    WorkspaceSaving::Session session() const
    {
        WorkspaceSaving::Session s;
        s.studies = {QStringLiteral("1.2.3"), QStringLiteral("4.5.6")};
        s.metal = {{WorkspaceSaving::StackKey::of(*ct), false, QStringLiteral("Med")}};
        s.root = w.saving().captureSavedPane();
        return s;
    }
};

// Walks down nested dictionaries, one key for each step, and returns the last one by reference, so
// an edit through it changes the caller's value. Keys are looked up and not created, so the whole
// path must exist.
PlistDict& dictAt(PlistValue& value, std::initializer_list<const char*> path)
{
    PlistValue* at = &value;
    for (const char* key : path) at = &at->dictValue().at(QString::fromLatin1(key));
    return at->dictValue();
}

TEST(WorkspaceSessionRecords, StoredForm)
{
    const Tree tree;
    const WorkspaceSaving::Session session = tree.session();
    PlistValue stored = session.encode();

    std::vector<QString> rootKeys;
    // The keys are compared in the order the dictionary yields them, which is alphabetical here,
    // and a missing or extra key fails the check.
    for (const auto& [key, value] : stored.dictValue()) rootKeys.push_back(key);
    EXPECT_EQ(rootKeys, (std::vector<QString>{"browserVisible", "metal", "root", "studies", "version"}));

    const PlistDict& root = dictAt(stored, {"root"});
    EXPECT_EQ(root.at("activeTab"), PlistValue("export"));  // export before VRT
    EXPECT_EQ(root.at("view").dictValue().size(), 46u);     // 48 less the two absent options
    // An absent option is stored by leaving out its key, not by a placeholder value. The slots and
    // tabs hold their own state, so the root has no VRT or batch entry either.
    for (const char* absent : {"cursor", "inspected", "maximized", "vrt", "batch", "reference", "planar", "active"})
        EXPECT_FALSE(root.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(root.contains("nuclear"));
    // Slots are numbered in memory but their keys are text in the file, since a property list
    // dictionary takes only strings as keys.
    std::vector<QString> slotKeys;
    for (const auto& [key, value] : root.at("assigned").dictValue()) slotKeys.push_back(key);
    EXPECT_EQ(slotKeys, (std::vector<QString>{"0", "1"}));
    // A map by pane is stored as one flat array in which pane name and value alternate, so its
    // length must be even.
    EXPECT_EQ(dictAt(stored, {"root", "view"}).at("zoom"),
              PlistValue(PlistArray{PlistValue("Axial"), PlistValue(1.5), PlistValue("Fused PET/CT"), PlistValue(2.0)}));
    EXPECT_EQ(dictAt(stored, {"root", "view"}).at("gridLayout"), PlistValue("Axial / Sagittal / Coronal / MIP"));
    EXPECT_EQ(root.at("rotation").arrayValue().size(), 4u);

    // A workspace without tabs: an empty dictionary and "main".
    const PlistDict& slot = dictAt(stored, {"root", "assigned", "0"});
    EXPECT_EQ(slot.at("tabs"), PlistValue(PlistDict{}));
    EXPECT_EQ(slot.at("activeTab"), PlistValue("main"));
    const PlistDict& vrt = dictAt(stored, {"root", "tabs", "vrt"});
    EXPECT_EQ(vrt.at("vrt").dictValue().size(), 13u);
    EXPECT_EQ(vrt.at("vrt").dictValue().at("hotspotRadiusMM"), PlistValue(50.0));
    const PlistDict& cut = vrt.at("vrt").dictValue().at("sculptCuts").arrayValue().front().dictValue();
    // Mask pixels are stored as one number each, so the array is as long as the mask has pixels.
    EXPECT_EQ(cut.at("pixels").arrayValue().size(), 12u);
    EXPECT_EQ(cut.at("pixels").arrayValue()[3], PlistValue(1));
    const PlistDict& preview = dictAt(stored, {"root", "tabs", "export"});
    // The same flat form as the zoom, but the value beside the pane name is itself an array
    // holding the first and last number of the range.
    EXPECT_EQ(preview.at("batch").dictValue().at("ranges"),
              PlistValue(PlistArray{PlistValue("Axial"), PlistValue(PlistArray{PlistValue(1), PlistValue(120)})}));
    // Panes are stored by their display text: the emission pane set in the tree is written as "PET
    // Only". Changing such a text would change the file format.
    EXPECT_EQ(preview.at("view").dictValue().at("batchSourceRole"), PlistValue("PET Only"));
    EXPECT_EQ(stored.dictValue().at("metal").arrayValue().front().dictValue().at("strength"), PlistValue("Med"));

    // Read back whole, through the file's bytes.
    const WorkspaceSaving::Session decoded =
        WorkspaceSaving::Session::decode(PropertyList::read(PropertyList::writeBinary(stored)));
    // The comparison covers the whole session, so a field that is encoded but not read back, or
    // the reverse, shows up here when its value differs from the default.
    EXPECT_EQ(decoded, session);
    EXPECT_NO_THROW(decoded.check());
    // A missing key reads back as an empty option and not as slot 0 or a cursor at the origin.
    EXPECT_FALSE(decoded.root.cursor);
    EXPECT_FALSE(decoded.root.maximized);
}

TEST(WorkspaceSessionRecords, FilesThatDoNotDecodeAreRefusedWhole)
{
    const Tree tree;
    const PlistValue stored = tree.session().encode();
    using Edit = std::function<void(PlistValue&)>;
    // Each case spoils one spot in an otherwise good file, often deep in a slot or tab, and the
    // whole session must be refused instead of loading without that part. Taking the last item off
    // the four-item zoom array, for example, leaves the fused pane without its value.
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"no tool", [](PlistValue& v) { dictAt(v, {"root", "view"}).erase("tool"); }},
        {"no tool in a slot", [](PlistValue& v) { dictAt(v, {"root", "assigned", "1", "view"}).erase("tool"); }},
        {"odd pane array", [](PlistValue& v) { dictAt(v, {"root", "view"})["zoom"].arrayValue().pop_back(); }},
        {"slot key x", [](PlistValue& v) {
             // The entry under "x" is a copy of a good slot, so only the key itself can be the
             // cause of the refusal.
             PlistDict& grid = dictAt(v, {"root", "assigned"});
             grid["x"] = grid.at("0");
         }},
        {"bad mark id", [](PlistValue& v) { dictAt(v, {"root"})["marks"] = PlistValue(PlistArray{PlistValue("not-a-uuid")}); }},
        {"pane with a blank", [](PlistValue& v) { dictAt(v, {"root", "view"})["focusedPane"] = PlistValue("Axial "); }},
        {"Boolean for a number", [](PlistValue& v) { dictAt(v, {"root", "view"})["threshold"] = PlistValue(true); }},
        {"number for a Boolean", [](PlistValue& v) { dictAt(v, {"root", "view"})["comparing"] = PlistValue(0); }},
        {"unknown tissue", [](PlistValue& v) { dictAt(v, {"root", "tabs", "vrt", "vrt"})["tissue"] = PlistValue("Wood"); }},
        {"mask without bounds", [](PlistValue& v) {
             dictAt(v, {"root", "tabs", "vrt", "vrt"})["sculptCuts"].arrayValue()[0].dictValue().erase("bounds");
         }},
        {"pixel of 256", [](PlistValue& v) {
             // A pixel has to fit in a byte: 256 is the first value above 255 and must be refused,
             // not wrapped to 0.
             dictAt(v, {"root", "tabs", "vrt", "vrt"})["sculptCuts"].arrayValue()[0].dictValue()["pixels"].arrayValue()[0] =
                 PlistValue(256);
         }},
        {"plan without modality name", [](PlistValue& v) { dictAt(v, {"root", "tabs", "export", "batch"}).erase("modalityName"); }},
        {"no metal", [](PlistValue& v) { v.dictValue().erase("metal"); }},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so no damage carries over into the next one.
        PlistValue edited = stored;
        c.edit(edited);
        EXPECT_THROW(WorkspaceSaving::Session::decode(edited), CodingError) << c.name;
    }

    // Accepted: a lower-case id (read in upper case), an integer for a
    // real, a repeated pane (its last value), an unknown strength text.
    PlistValue edited = stored;
    // The letters in this id are what matters: decoding raises them to upper case, the form that
    // check() demands.
    const QString id = QStringLiteral("a0000000-0000-4000-8000-00000000000b");
    dictAt(edited, {"root"})["marks"] = PlistValue(PlistArray{PlistValue(id)});
    dictAt(edited, {"root", "view"})["threshold"] = PlistValue(3);
    // Axial appears twice, with 2 and then 5. The later value wins, so the map ends with the
    // single entry 5.
    dictAt(edited, {"root", "view"})["zoom"] =
        PlistValue(PlistArray{PlistValue("Axial"), PlistValue(2.0), PlistValue("Axial"), PlistValue(5.0)});
    // The strength is kept as plain text, so an unknown word survives decoding unchanged and
    // passes check() as well.
    edited.dictValue()["metal"].arrayValue()[0].dictValue()["strength"] = PlistValue("Extreme");
    const WorkspaceSaving::Session session = WorkspaceSaving::Session::decode(edited);
    EXPECT_EQ(session.root.marks, std::vector<QString>{id.toUpper()});
    EXPECT_EQ(session.root.view.threshold, 3.0f);
    EXPECT_EQ(session.root.view.zoom, (PaneMap<float>{{Pane::axial, 5}}));
    EXPECT_EQ(session.metal[0].strength, QStringLiteral("Extreme"));
    EXPECT_NO_THROW(session.check());
}

TEST(WorkspaceSessionRecords, ChecksRefuseValuesNoWorkspaceHolds)
{
    const Tree tree;
    const WorkspaceSaving::Session valid = tree.session();
    // This has to hold first: if the undamaged session were refused, every case below would throw
    // and pass for the wrong reason.
    ASSERT_NO_THROW(valid.check());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Damage = std::function<void(WorkspaceSaving::Session&)>;
    // Returns a reference into the given session, so the cases below change that session itself.
    // It relies on the tree having a VRT tab with its state filled in.
    const auto vrt = [](WorkspaceSaving::Session& s) -> Workspace::VRTState& { return *s.root.tabs.at("vrt").vrt; };
    // These sessions are damaged in memory and never pass through decode, so check() alone has to
    // catch them. The slot cases sit on both sides of the range: -1 and -2 are refused below it,
    // 12 or 13 above it, depending on the field.
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"NaN zoom", [&](auto& s) { s.root.view.zoom[Pane::axial] = nan; }},
        {"zoom 0", [&](auto& s) { s.root.assigned.at(1).view.zoom[Pane::emission] = 0; }},
        {"scanScale 0", [&](auto& s) { s.root.view.scanScale = 0; }},
        {"infinite threshold", [&](auto& s) { s.root.view.threshold = INFINITY; }},
        {"paneOrder with a repeat", [&](auto& s) { s.root.view.paneOrder = {0, 1, 1}; }},
        {"paneOrder beyond the grid", [&](auto& s) { s.root.view.paneOrder = {0, 12}; }},
        {"marked slot 13", [&](auto& s) { s.root.view.markedPanes = {13}; }},
        {"linked slot -1", [&](auto& s) { s.root.view.linkedSelection = {-1}; }},
        {"slot key 13", [&](auto& s) { s.root.assigned.emplace(13, s.root.assigned.at(0)); }},
        {"active slot 12", [&](auto& s) { s.root.active = 12; }},
        {"maximized slot -2", [&](auto& s) { s.root.maximized = -2; }},
        {"three row sources", [&](auto& s) { s.root.view.rowSources = {"a", "b", "c"}; }},
        {"negative slab", [&](auto& s) { s.root.view.slabs[Pane::axial].thickness = -1; }},
        {"NaN window", [&](auto& s) { s.root.view.windows[Pane::anatomy].anatomicalSetting.values.level = nan; }},
        {"zero rotation", [&](auto& s) { s.root.rotation = {0, 0, 0, 0}; }},
        {"NaN plane rotation", [&](auto& s) { s.root.rotations[Pane::axial].x = nan; }},
        {"NaN cursor", [&](auto& s) { s.root.cursor = PatientCursor{{nan, 0, 0}, "F"}; }},
        {"NaN crop", [&](auto& s) { vrt(s).vrtCrop.upper.y = nan; }},
        {"NaN look", [&](auto& s) { vrt(s).vrtLook.tissueOpacity = nan; }},
        {"NaN look curve", [&](auto& s) { (*vrt(s).vrtLook.curve)[2] = nan; }},
        {"4 × 4 mask of 15 pixels", [&](auto& s) {
             // A 4 by 4 mask needs 16 pixels, so 15 is one short. The count must match width times
             // height, or code that walks the mask by its size would read past the end.
             VRTMask& mask = vrt(s).sculptCuts[0];
             mask.width = mask.height = 4;
             mask.pixels.assign(15, 0);
         }},
        {"mask wider than 16384", [&](auto& s) {
             // The 16385 pixels match 16385 times 1, so the count is right and only the width can
             // be the reason for the refusal.
             VRTMask& mask = vrt(s).sculptCuts[0];
             mask.width = 16385;
             mask.height = 1;
             mask.pixels.assign(16385, 0);
         }},
        {"NaN mask plane", [&](auto& s) { vrt(s).sculptCuts[0].u.w = nan; }},
        {"NaN plan centre", [&](auto& s) { s.root.tabs.at("export").batch->center.x = nan; }},
        {"NaN segmentation radius", [&](auto& s) { s.root.view.segmentationSettings.radius = nan; }},
        {"lower-case mark id", [&](auto& s) { s.root.marks = {"a0000000-0000-4000-8000-00000000000b"}; }},
    };
    for (const auto& c : cases) {
        // Damage is done to a fresh copy of the valid session, so each refusal comes from its own
        // case alone.
        WorkspaceSaving::Session damaged = valid;
        c.damage(damaged);
        EXPECT_THROW(damaged.check(), CodingError) << c.name;
    }
}

}  // namespace
}  // namespace cardenor
