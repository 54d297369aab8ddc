/*
 * Checks how a workspace, a pane and a camera become a CPU projection request, and how the field
 * cache keeps its entries. The request has an identity, which tells whether two pictures are the
 * same, and a scene with the data to cast. Tests change one workspace setting, build the request
 * again and compare identities, so both missing and needless differences show. Some requests also
 * name a field by key, and the last test drives the cache with such keys directly. Workspace state
 * carries over within a test, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "measure/PatientNotes.h"
#include "render/CPUProjectionRequest.h"
#include "render/RequestTesting.h"
#include "scene/Palette.h"
#include "segmentation/LesionMask.h"
#include "vrt/VRTMask.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

using test::ball;

// Builds a two-pixel picture with only the first pixel set. The fourth component of the projection
// axis is 1 and the rest 0, so the projective divisor is 1 at every point and picture coordinates
// are plain x and y.
VRTMask mask(const char* id)
{
    VRTMask m;
    m.setBounds({-5, 7});
    m.id = QString::fromLatin1(id);
    m.u = {1, 0, 0, 0};
    m.v = {0, 1, 0, 0};
    m.width = 2;
    m.height = 1;
    m.pixels = {1, 0};
    m.projectionAxis = {0, 0, 0, 1};
    return m;
}

Camera paneCamera(const Workspace& w, Pane pane, Size size = {40, 30}) { return w.camera(pane, size); }

TEST(CPUProjectionRequest, ProjectionPaneFollowsTheParameters)
{
    Workspace w;
    const auto ct = ball();
    w.anatomy.set(ct);
    w.vrt().sculpt().sculptCuts.set({mask("A")});  // not a VRT view: no masks at all
    // The fractions test how a size becomes whole pixels: 40.7 × 30.2 must give 40 × 30. Rounding
    // to the nearest would give 41 for the width.
    const Camera camera = paneCamera(w, Pane::mip, {40.7, 30.2});
    const CPUProjectionRequest request = makeCPUProjectionRequest(w, Pane::mip, camera, true);
    const GPUParameters p(w, camera, Pane::mip);

    // The identity must not depend on settings that cannot change the picture. With no emission
    // shown, its display range is zeroed in the identity, while the freshly built parameters still
    // carry it.
    GPUParameters withoutEmissionRange = p;  // the picture shows no emission
    withoutEmissionRange.display.z = withoutEmissionRange.display.w = 0;
    EXPECT_EQ(request.identity.params, withoutEmissionRange);
    EXPECT_EQ(request.identity.width, 40);
    EXPECT_EQ(request.identity.height, 30);
    EXPECT_EQ(request.identity.anatomy, ct->id());
    EXPECT_FALSE(request.identity.emission);
    EXPECT_TRUE(request.identity.masks.empty());
    EXPECT_FALSE(request.field);

    const RayScene& scene = request.scene;
    EXPECT_EQ(scene.mode, 1);
    ASSERT_TRUE(scene.anatomy);
    EXPECT_EQ(scene.anatomy->grid.values->data(), ct->voxels().data());  // shared, not copied
    EXPECT_FALSE(scene.emission);
    EXPECT_EQ(scene.center, (Float3{p.center.x, p.center.y, p.center.z}));
    EXPECT_EQ(scene.right, (Float3{p.right.x, p.right.y, p.right.z}));
    EXPECT_EQ(scene.direction, camera.normal);
    EXPECT_EQ(scene.window, p.display);
    EXPECT_EQ(scene.step, p.slab.y);
    EXPECT_FALSE(scene.clipping);
    EXPECT_FALSE(scene.curve);
    EXPECT_FALSE(scene.field);
    EXPECT_TRUE(scene.masks.empty());
    EXPECT_TRUE(scene.strictCutoff);

    // The pane's colour table, alpha dropped.
    const auto& tables = paletteTableData();
    ASSERT_TRUE(tables);
    const int row = int(p.flags.w);
    for (int k : {0, 100, 255}) {
        // A palette row is 256 entries of four bytes, hence 1024 bytes. Entry 100 of row 2 starts
        // at byte 2 × 1024 + 400 = 2448. The scene keeps three bytes of each entry.
        const auto* entry = reinterpret_cast<const std::uint8_t*>(tables->constData()) + row * 1024 + 4 * k;
        EXPECT_EQ(scene.palette[std::size_t(k)], (std::array<std::uint8_t, 3>{entry[0], entry[1], entry[2]}));
    }

    // Half a pixel is one pixel; another size is another identity.
    EXPECT_EQ(makeCPUProjectionRequest(w, Pane::mip, paneCamera(w, Pane::mip, {0.5, 30}), true).identity.width, 1);
    EXPECT_FALSE(request.identity == makeCPUProjectionRequest(w, Pane::mip, paneCamera(w, Pane::mip, {41, 30}), true)
                                         .identity);
    // Building again from an unchanged workspace must give an equal identity, otherwise equal
    // pictures could not be recognised.
    EXPECT_TRUE(request.identity == makeCPUProjectionRequest(w, Pane::mip, camera, true).identity);
}

TEST(CPUProjectionRequest, AWindowThePictureDoesNotUseLeavesItAsItIs)
{
    Workspace w;
    w.anatomy.set(ball());
    w.nuclear.set(ball("PT", 16, 5, 8, 0));
    const Camera camera = paneCamera(w, Pane::mip);
    const CPUProjectionRequest pet = makeCPUProjectionRequest(w, Pane::mip, camera, true);
    // This has to hold for the window check below to mean anything: were the anatomy shown, its
    // window would rightly change the identity.
    ASSERT_EQ(pet.identity.params.flags.x, 0);  // the MIP pane shows the emission alone
    ASSERT_TRUE(pet.identity.emission);
    // The default MIP turns: the request carries its angle.
    ASSERT_TRUE(pet.turn);
    EXPECT_EQ(*pet.turn, w.cine().projectionAngle(Pane::mip));

    w.windowing().setAnatomicalWindow(1500, -600, std::nullopt, Pane::axial);
    EXPECT_EQ(makeCPUProjectionRequest(w, Pane::mip, camera, true).identity, pet.identity);
    // The counterpart to the step above: the emission range does shape this picture, so the
    // identity has to change.
    w.windowing().setEmission({Decimal(1), Decimal(6)}, Pane::mip);
    EXPECT_FALSE(makeCPUProjectionRequest(w, Pane::mip, camera, true).identity == pet.identity);

    // Once rotation is switched off the request carries no angle at all, rather than an angle of
    // zero.
    w.cine().rotating.set(false);
    EXPECT_FALSE(makeCPUProjectionRequest(w, Pane::mip, camera, true).turn);
}

TEST(CPUProjectionRequest, PendingCutShownOrLeftOut)
{
    Workspace w;
    w.anatomy.set(ball());
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    w.vrt().sculpt().suppressTable.set(true);
    w.vrt().sculpt().tableMask.set(mask("T"));
    w.vrt().sculpt().sculptCuts.set({mask("A")});
    w.vrt().sculpt().pendingCut.set(VRTCutSelection{mask("P")});
    // All three sources count here: the suppressed table, the finished cut and the pending cut.
    EXPECT_EQ(activeVRTMasks(w).size(), 3u);

    const Camera camera = paneCamera(w, Pane::fused);
    const CPUProjectionRequest shown = makeCPUProjectionRequest(w, Pane::fused, camera, true);
    // The order is fixed: table first, then finished cuts, then the pending cut. Keeping the
    // pending cut last lets the preview flag refer to it without an index.
    EXPECT_EQ(shown.identity.masks, (std::vector<QString>{"T", "A", "P"}));
    ASSERT_EQ(shown.scene.masks.size(), 3u);
    // The bounds given to setBounds in the helper arrive as the ends of the depth interval.
    EXPECT_EQ(shown.scene.masks[2].low, -5);
    EXPECT_EQ(shown.scene.masks[2].high, 7);
    EXPECT_EQ(shown.scene.masks[2].pixels, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_TRUE(shown.scene.previewCut);
    EXPECT_EQ(shown.identity.params.vrt.z, 1);

    // The last argument alone leaves out the pending cut. The workspace still holds it, and the
    // preview flag in both the scene and the parameters drops with it.
    const CPUProjectionRequest hidden = makeCPUProjectionRequest(w, Pane::fused, camera, false);
    EXPECT_EQ(hidden.identity.masks, (std::vector<QString>{"T", "A"}));
    EXPECT_EQ(hidden.scene.masks.size(), 2u);
    EXPECT_FALSE(hidden.scene.previewCut);
    EXPECT_EQ(hidden.identity.params.vrt.z, 0);

    // Previewing the original leaves the pending cut out of the list;
    // without table suppression the table mask goes too.
    w.vrt().sculpt().cutPreview.set(VRTCutPreview::original);
    w.vrt().sculpt().suppressTable.set(false);
    EXPECT_EQ(makeCPUProjectionRequest(w, Pane::fused, camera, true).identity.masks, (std::vector<QString>{"A"}));

    // After the cut: the pending cut last, removed like the others.
    w.vrt().sculpt().cutPreview.set(VRTCutPreview::after);
    // Table suppression is still off from the step before, so only A and P remain. The pending cut
    // is now in the list without the preview flag.
    const CPUProjectionRequest after = makeCPUProjectionRequest(w, Pane::fused, camera, true);
    EXPECT_EQ(after.identity.masks, (std::vector<QString>{"A", "P"}));
    EXPECT_FALSE(after.scene.previewCut);
    EXPECT_EQ(after.identity.params.vrt.z, 0);

    // Suppression without a table found starts with the first cut.
    w.vrt().sculpt().suppressTable.set(true);
    w.vrt().sculpt().tableMask.set(std::nullopt);
    EXPECT_EQ(activeVRTMasks(w).front().id, QStringLiteral("A"));
}

TEST(CPUProjectionRequest, FieldKeysOfTheTwoFieldLooks)
{
    Workspace w;
    const auto ct = ball();
    const auto pet = ball("PT", 8, 2, 5, 0);
    w.anatomy.set(ct);
    w.nuclear.set(pet);
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::uptakeWindow);

    // The anatomy pane hides the emission, but the uptake look's hot-spot
    // radius still needs it.
    const CPUProjectionRequest uptake = makeCPUProjectionRequest(w, Pane::anatomy, paneCamera(w, Pane::anatomy), true);
    EXPECT_EQ(uptake.identity.params.flags.y, 0);
    EXPECT_EQ(uptake.identity.emission, pet->id());
    ASSERT_TRUE(uptake.scene.emission);
    // An empty depth table means that sampling leaves the depth coordinate as it is.
    EXPECT_TRUE(uptake.scene.emission->depths.empty());
    EXPECT_EQ(uptake.scene.fusion, 0);
    ASSERT_TRUE(uptake.field);
    // The key joins the volume's id, the look's mode number and the lower end of the emission
    // range. Moving that lower end therefore asks for a new field. The 9 is also what flags.z
    // holds for this look in GPUParametersTest.
    EXPECT_EQ(*uptake.field, (CPUFieldKey{pet->id(), 9, uptake.identity.params.display.z}));

    w.vrt().tissue.set(Tissue::marrowMap);
    const CPUProjectionRequest marrow = makeCPUProjectionRequest(w, Pane::fused, paneCamera(w, Pane::fused), true);
    ASSERT_TRUE(marrow.field);
    // The marrow look takes its field from the anatomy although an emission volume is loaded, and
    // its cutoff stays 0.
    EXPECT_EQ(*marrow.field, (CPUFieldKey{ct->id(), 11, 0}));

    // The emission is still loaded, but it must not stand in for the missing anatomy.
    w.anatomy.set(nullptr);
    EXPECT_FALSE(makeCPUProjectionRequest(w, Pane::fused, paneCamera(w, Pane::fused), true).field);
}

// The lesion look carries the chosen lesion's cells, sorted and without
// repeats, and follows a change of lesion both ways.
TEST(CPUProjectionRequest, LesionLookCarriesTheChosenLesion)
{
    Workspace w;
    const auto ct = ball();
    // Returns an id and entry pair for the notes. The mask names the CT as its source, and the
    // unordered cell set leaves the sorting to the request.
    const auto lesion = [&](const char* id, std::int64_t order, std::unordered_set<std::int64_t> cells) {
        PatientNotes::Entry entry;
        entry.mark.id = QString::fromLatin1(id);
        entry.mark.segmentation = std::make_shared<LesionMask>();
        entry.mark.segmentation->source = ct;
        entry.mark.segmentation->cells = std::move(cells);
        entry.order = order;
        return std::pair(entry.mark.id, entry);
    };
    w.anatomy.set(ct);
    // No lesion has been chosen by id yet; A, with the lower order, is the one expected first.
    w.marks().patientNotes->setEntries({lesion("A", 0, {9, 3, 5}), lesion("B", 1, {7})});
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::lesion);
    const Camera camera = paneCamera(w, Pane::fused);

    const auto cellsShown = [&] { return makeCPUProjectionRequest(w, Pane::fused, camera, true).scene.contour.cells(); };
    EXPECT_EQ(makeCPUProjectionRequest(w, Pane::fused, camera, true).identity.lesion, w.vrt().vrtLesion());
    EXPECT_EQ(cellsShown(), (std::vector<std::int64_t>{3, 5, 9}));
    // The same call again: a second request for an unchanged lesion must carry the same cells as
    // the first.
    EXPECT_EQ(cellsShown(), (std::vector<std::int64_t>{3, 5, 9}));
    w.vrt().vrtLesionID.set(QStringLiteral("B"));
    EXPECT_EQ(cellsShown(), (std::vector<std::int64_t>{7}));
    w.vrt().vrtLesionID.set(QStringLiteral("A"));
    EXPECT_EQ(cellsShown(), (std::vector<std::int64_t>{3, 5, 9}));
}

// The cache holds three fields and drops the one inserted first, whatever was read since. A local
// cache keeps the test independent of the shared one.
TEST(CPUFieldCache, FirstInFirstOut)
{
    CPUFieldCache cache;
    const auto pet = ball("PT", 6, 1, 5, 0);
    const RayVolume volume = RayVolume::of(pet, false);
    const RayCancellation token;
    const auto key = [&](float cutoff) { return CPUFieldKey{pet->id(), 9, cutoff}; };
    // The raw pointer serves as the field's identity: the same pointer means a hit. Compare it
    // only while the entry is cached, because a freed address can be used again.
    const auto values = [&](float cutoff) { return cache.field(key(cutoff), volume, token).values.get(); };

    const auto* a = values(1);
    values(2);
    const auto* b = cache.field(key(2), volume, token).values.get();
    values(3);
    EXPECT_EQ(values(1), a);  // still cached
    values(4);                // evicts 1
    EXPECT_EQ(cache.keys(), (std::vector<CPUFieldKey>{key(2), key(3), key(4)}));
    EXPECT_EQ(values(2), b);  // a hit does not reorder
    // The cache held 2, 3, 4, with 2 read last. Dropping the least recently used entry would
    // remove 3; insertion order removes 2.
    values(5);                // evicts 2, not the least recently used 3
    EXPECT_EQ(cache.keys(), (std::vector<CPUFieldKey>{key(3), key(4), key(5)}));

    // Zeros of either sign are one key; so are all NaN cutoffs, which hit
    // and are evicted like any other key.
    EXPECT_EQ(key(0), key(-0.0f));
    // NaN differs from itself as a float, so the key needs its own rule. Under plain comparison a
    // NaN cutoff would never hit and each lookup would add another entry.
    EXPECT_EQ(key(NAN), key(NAN));
    const auto* nan = values(NAN);
    // The payload differs from that of NAN, yet the lookup must find the same entry.
    EXPECT_EQ(values(std::nanf("7")), nan);
    EXPECT_EQ(cache.keys().size(), 3u);

    // A cancelled token fails even for a cached field, and stores nothing.
    RayCancellation cancelled;
    cancelled.cancel();
    // The cache now holds 4, 5 and NaN, so key 5 tests a hit and key 6 a miss.
    EXPECT_THROW(cache.field(key(5), volume, cancelled), CancellationError);
    EXPECT_THROW(cache.field(key(6), volume, cancelled), CancellationError);
    EXPECT_EQ(cache.keys().size(), 3u);
    EXPECT_FALSE(cache.keys()[2] == key(6));
}

}  // namespace
}  // namespace cardenor
