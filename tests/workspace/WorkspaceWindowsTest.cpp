/*
 * Checks how a workspace stores, limits and spreads its display windows: the anatomical width and
 * level, and the emission range. Each test sets up volumes and linking, calls a setter or a drag
 * on the windowing part, and reads the intensity of single panes. Synchronising decides whether
 * one pane or all of them take a value, and links between slots can carry it further. The scale
 * maximum, built from settings, stored ranges and aligned rows, is the ceiling that emission
 * bounds and drags are held to. Expected ranges are exact decimals, so limits are compared without
 * tolerance.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;
using test::volumeOf;

// The text must be a valid decimal, as the parse result is dereferenced directly.
Decimal d(const char* text) { return *Decimal::parse(text); }
ClosedRange<Decimal> range(const char* low, const char* high) { return {d(low), d(high)}; }

// ---- Anatomical windows ------------------------------------------------------

TEST(WorkspaceWindows, AnatomicalWindowIsWidenedStoredOnceAndSpreadWhileSynchronised)
{
    Workspace w;
    w.anatomy.set(test::ct());
    ChangeCounter changes(w);
    // The width 0.4 is raised to the minimum of 1 while the centre 40 stays, and all seven panes
    // are written as one change.
    w.windowing().setAnatomicalWindow(0.4f, 40, std::nullopt, Pane::fused);
    EXPECT_EQ(changes.of(&w.windowing().windows), 1);
    EXPECT_EQ(w.windowing().lastAnatomyPane, Pane::fused);
    EXPECT_EQ(w.windowing().windows().size(), 7u);  // synchronised: every pane
    for (Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).windowWidthLevel(), (WidthLevel{1, 40}));

    // Compared after widening: 1 / 40 is what the first call stored, so no notification follows.
    w.windowing().setAnatomicalWindow(1, 40, std::nullopt, Pane::fused);
    EXPECT_EQ(changes.of(&w.windowing().windows), 1);  // nothing new
    w.windowing().setAnatomicalWindow(1, 40, QStringLiteral("Lung"), Pane::fused);
    EXPECT_EQ(changes.of(&w.windowing().windows), 2);  // a new preset name is a change
    // A width or a centre that is not finite is ignored as a whole; neither call may store its one
    // good half.
    w.windowing().setAnatomicalWindow(NAN, 40);
    w.windowing().setAnatomicalWindow(400, INFINITY);
    EXPECT_EQ(changes.of(&w.windowing().windows), 2);

    // Not synchronised: the focused pane alone.
    Workspace single;
    single.linking().synchronized.set(false);
    single.focus(Pane::anatomy);
    // With no pane given, the focused one is used, so focus has to be set before this call.
    single.windowing().setAnatomicalWindow(1500, -600, QStringLiteral("Lung"));
    EXPECT_EQ(single.windowing().windows().size(), 1u);
    EXPECT_EQ(single.windowing().intensity(Pane::anatomy).anatomicalSetting.presetName, QStringLiteral("Lung"));
    EXPECT_EQ(single.windowing().intensity(Pane::fused), PaneIntensity{});
}

TEST(WorkspaceWindows, BarHandlesMoveOneEndOfTheCTWindow)
{
    // Moving one end keeps the other. Upper to 100: width 100 + 160 = 260, centre (-160 + 100) / 2
    // = -30. Upper to -200 would pass the low end, so it stops at -159, giving 1 / -159.5. Lower
    // to 500 stops at 239, giving 1 / 239.5. Lower to -300: width 540, centre -30.
    struct Case {
        double value;
        bool upper;
        WidthLevel expected;
    };
    // From 400 / 40: low −160, high 240; the window stays at least 1 wide.
    for (const Case& c : {Case{100, true, {260, -30}}, Case{-200, true, {1, -159.5f}},
                          Case{500, false, {1, 239.5f}}, Case{-300, false, {540, -30}}}) {
        Workspace w;
        w.linking().synchronized.set(false);
        w.anatomy.set(test::ct());
        w.windowing().setAnatomicalBound(c.value, c.upper, Pane::anatomy);
        EXPECT_EQ(w.windowing().intensity(Pane::anatomy).windowWidthLevel(), c.expected) << c.value << (c.upper ? " upper" : " lower");
        // A window changed by hand no longer matches a named preset, so no name may remain.
        EXPECT_EQ(w.windowing().intensity(Pane::anatomy).anatomicalSetting.presetName, std::nullopt);
    }

    // The CT bar of a fused pane moves that pane's window too.
    Workspace fused;
    fused.linking().synchronized.set(false);
    fused.anatomy.set(test::ct());
    fused.nuclear.set(test::pet());
    fused.windowing().setAnatomicalBound(100, true, Pane::fused);
    EXPECT_EQ(fused.windowing().intensity(Pane::fused).windowWidthLevel(), (WidthLevel{260, -30}));

    // Nothing without a CT anatomy, or for a value that is not finite.
    Workspace mr;
    mr.anatomy.set(volumeOf("MR"));
    mr.windowing().setAnatomicalBound(100, true, Pane::anatomy);
    Workspace none;
    none.windowing().setAnatomicalBound(100, true, Pane::anatomy);
    Workspace ct;
    ct.anatomy.set(test::ct());
    ct.windowing().setAnatomicalBound(NAN, true, Pane::anatomy);
    // The map must stay empty: a refused call may not even leave a default entry behind.
    EXPECT_TRUE(mr.windowing().windows().empty());
    EXPECT_TRUE(none.windowing().windows().empty());
    EXPECT_TRUE(ct.windowing().windows().empty());
}

TEST(WorkspaceWindows, VRTWindowRefitsTheLookCurveFromItsFirstBase)
{
    const auto layer = HUColorCurve::Layer::fromPoints(QStringLiteral("soft"), QStringLiteral("Soft"),
                                                       {{-200, 0.0f}, {100, 0.5f}, {800, 1.0f}}, {1, 0.5f, 0.3f});
    const HUColorCurve curve = *HUColorCurve::make({layer});
    // The points run from -200 to 800, so the curve's own window is 1000 wide about 300.
    ASSERT_EQ(curve.filterWindow(), (WidthLevel{1000, 300}));

    Workspace w;
    w.isVRT.set(true);
    // Synchronising is off on purpose: the seven stored windows below show that VRT shares its
    // window between panes regardless.
    w.linking().synchronized.set(false);
    w.vrt().vrtLook.modify([&](VRTLook& look) { look.colorCurve = curve; });
    ChangeCounter changes(w);

    // The window the curve already spans: stored for all panes, curve kept.
    w.windowing().setAnatomicalWindow(1000, 300, std::nullopt, Pane::fused);
    EXPECT_EQ(changes.of(&w.vrt().vrtLook), 0);
    EXPECT_EQ(w.windowing().windows().size(), 7u);
    EXPECT_FALSE(w.vrt().windowCurveAnchor);
    EXPECT_EQ(w.windowing().lastAnatomyPane, Pane::anatomy);  // VRT leaves it alone

    w.windowing().setAnatomicalWindow(1500, 300);
    EXPECT_EQ(changes.of(&w.vrt().vrtLook), 1);
    const HUColorCurve first = *w.vrt().vrtLook().colorCurve;
    EXPECT_EQ(first, curve.fitted(1500, 300));
    // The panes get the window of the fitted curve, not simply the requested numbers, so picture
    // and displayed window agree.
    EXPECT_EQ(w.windowing().intensity(Pane::emission).windowWidthLevel(), first.filterWindow());

    // Fitted from the anchored original, not from the curve of the previous step. Otherwise each
    // step of a drag would build on the rounding of the one before.
    w.windowing().setAnatomicalWindow(2000, 300);
    EXPECT_EQ(changes.of(&w.vrt().vrtLook), 2);
    EXPECT_EQ(w.vrt().windowCurveAnchor->original, curve);  // not the 1500 / 300 copy
    EXPECT_EQ(*w.vrt().vrtLook().colorCurve, curve.fitted(2000, 300));
}

TEST(WorkspaceWindows, WindowsReachLinkedSlotsOfTheSameModality)
{
    Workspace root;
    root.linking().synchronized.set(false);
    root.layout().preset.set(PaneGridPreset{1, 3, false});
    // The numbers are the slot indexes passed to makeSlot below; linking works on these.
    root.linking().linkedSelection.set({0, 1, 2});
    const auto source = root.makeSlot(0);
    const auto otherCT = root.makeSlot(1);
    const auto mr = root.makeSlot(2);
    source->anatomy.set(test::ct());
    BoxRecipe second;
    // A frame of its own makes this CT another anatomy than the source, which matters for the
    // synchronised part below.
    second.frame = QStringLiteral("9.9");
    otherCT->anatomy.set(box(second));
    mr->anatomy.set(volumeOf("MR"));
    for (const auto& slot : {source, otherCT, mr}) slot->focus(Pane::anatomy);

    source->windowing().setAnatomicalWindow(1500, -600, QStringLiteral("Lung"));
    // The preset name travels with the window. The MR slot is linked just the same but keeps its
    // defaults, as a CT window means nothing there.
    EXPECT_EQ(otherCT->windowing().intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{{1500, -600}, QStringLiteral("Lung")}));
    EXPECT_EQ(mr->windowing().intensity(Pane::anatomy), PaneIntensity{});

    // A synchronised source passes its window on to another anatomy only
    // across aligned comparison rows.
    source->linking().synchronized.set(true);
    source->windowing().setAnatomicalWindow(400, 40, std::nullopt, Pane::anatomy);
    EXPECT_EQ(otherCT->windowing().intensity(Pane::anatomy).windowWidthLevel(), (WidthLevel{1500, -600}));
    // An offset of zero already counts as aligned: what matters is that an offset is set, not its
    // size.
    root.comparison().scanOffset.set(0.0f);
    source->windowing().setAnatomicalWindow(350, 50, std::nullopt, Pane::anatomy);
    EXPECT_EQ(otherCT->windowing().intensity(Pane::anatomy).windowWidthLevel(), (WidthLevel{350, 50}));
}

// ---- Emission scale and exact bounds ---------------------------------------------

TEST(WorkspaceWindows, EmissionScaleMaximum)
{
    {
        // The setting is read afresh: a change reaches the next read.
        test::SettingsStore store;
        Workspace w(store.source());
        w.nuclear.set(test::pet());
        store.change([](StationConfiguration& s) { s.suvMax = 20; });
        // A setting of 20 still gives 30, the least the scale goes to here; 45 is above that and
        // is used as it is.
        EXPECT_EQ(w.windowing().emissionScaleMaximum(), 30);
        store.change([](StationConfiguration& s) { s.suvMax = 45; });
        EXPECT_EQ(w.windowing().emissionScaleMaximum(), 45);
    }
    {
        Workspace counts;
        counts.nuclear.set(volumeOf("NM", "COUNTS"));
        EXPECT_EQ(counts.windowing().suvUnit(), QStringLiteral("COUNTS"));
        EXPECT_EQ(counts.windowing().emissionScaleMaximum(), 30);
        // A stored range reaching beyond the scale stretches it, so an upper bound of 1200 is not
        // cut off at 30.
        counts.windowing().storeEmissionRange(&PaneIntensity::emission, range("0", "1200"), Pane::emission, false);
        EXPECT_EQ(counts.windowing().emissionScaleMaximum(), 1200);
    }
    {
        // Aligned comparison rows of one modality and unit share a scale.
        Workspace root;
        const auto slot = root.makeSlot(0);
        const auto sibling = root.makeSlot(3);
        const auto other = root.makeSlot(4);
        slot->nuclear.set(volumeOf("PT", "BQML"));
        sibling->nuclear.set(volumeOf("PT", "BQML"));
        sibling->windowing().nativeWindowLimit = 5000;
        // Same unit but another modality, with the larger limit: if it were let in, the shared
        // maximum would be 9000 and not 5000.
        other->nuclear.set(volumeOf("NM", "BQML"));
        other->windowing().nativeWindowLimit = 9000;
        EXPECT_EQ(slot->windowing().emissionScaleMaximum(), 30);
        // The slots share their scale only from here on; the read just before saw the sibling's
        // limit and ignored it.
        root.comparison().scanOffset.set(12.0f);
        EXPECT_EQ(slot->windowing().emissionScaleMaximum(), 5000);
    }
    {
        Workspace vrt;
        vrt.isVRT.set(true);
        vrt.vrt().sourceActivityPeak = 12;
        // A peak of 12 is below the usual minimum, so 30 stands until a stored range up to 48
        // raises it.
        EXPECT_EQ(vrt.windowing().emissionScaleMaximum(), 30);
        vrt.windowing().storeEmissionRange(&PaneIntensity::emission, range("0", "48"), Pane::fused, false);
        EXPECT_EQ(vrt.windowing().emissionScaleMaximum(), 48);
        Workspace empty;
        empty.isVRT.set(true);
        // With no peak or range to go by, a negative limit yields 0, not a negative scale and not
        // the minimum of 30.
        empty.vrt().vrtActivityLimit = -1;
        EXPECT_EQ(empty.windowing().emissionScaleMaximum(), 0);
    }
}

TEST(WorkspaceWindows, ExactBoundsKeepAGapAndTheScale)
{
    struct Case {
        bool vrt;
        bool lowerEnd;
        ClosedRange<Decimal> start;
        const char* value;
        ClosedRange<Decimal> expected;
    };
    // The moved end gives way and the other stays. Lower to 7 on 0 to 5 stops 0.01 below the upper
    // end, at 4.99; in VRT the gap is only 0.000001. Upper to 0 on 2 to 5 stops at 2.01. Values
    // off the scale are held at its ends: -1 becomes 0 and 75 becomes 30, the maximum for a
    // setting of 20.
    const Case cases[] = {
        {false, true, range("0", "5"), "7", range("4.99", "5")},
        {false, true, range("0", "5"), "-1", range("0", "5")},
        {true, true, range("0", "5"), "7", range("4.999999", "5")},
        {false, false, range("2", "5"), "0", range("2", "2.01")},
        {false, false, range("2", "5"), "75", range("2", "30")},
        {false, false, range("2", "5"), "12.5", range("2", "12.5")},
        // Past float resolution 0.01 is no gap: the next float decides.
        {false, true, range("0", "300000"), "300000", range("299999.96875", "300000")},
    };
    test::SettingsStore store;
    store.change([](StationConfiguration& s) { s.suvMax = 20; });
    for (const Case& c : cases) {
        Workspace w(store.source());
        w.linking().synchronized.set(false);
        w.isVRT.set(c.vrt);
        w.nuclear.set(test::pet());
        // The bound setters below are called without a pane and therefore act on the focused one.
        w.focus(Pane::emission);
        w.windowing().storeEmissionRange(&PaneIntensity::emission, c.start, Pane::emission, false);
        if (c.lowerEnd)
            w.windowing().setEmissionLowerBound(d(c.value));
        else
            w.windowing().setEmissionUpperBound(d(c.value));
        // For the last case: floats between 262144 and 524288 lie 0.03125 apart, so 300000 less
        // 0.01 would round back to 300000. The next float down, 299999.96875, is used instead.
        EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, c.expected) << c.value;
        EXPECT_EQ(w.windowing().lastEmissionPane, Pane::emission);
    }

    // A lower bound above the scale maximum (the setting lowered since):
    // the upper bound cannot be placed, and the range stays as it is.
    Workspace w;
    w.nuclear.set(test::pet());
    w.windowing().storeEmissionRange(&PaneIntensity::emission, range("40", "50"), Pane::emission, false);
    ChangeCounter changes(w);
    // 60 would be held at the scale maximum, which lies below the lower bound of 40, so no valid
    // upper bound exists. Nothing in the workspace may report a change.
    w.windowing().setEmissionUpperBound(d("60"), Pane::emission);
    EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, range("40", "50"));
    EXPECT_EQ(changes.total(), 0);
    EXPECT_EQ(w.windowing().focusedEmissionUpperBound(), 50);  // fused: synchronised, all panes
}

// ---- Pointer drags ------------------------------------------------------------------

TEST(WorkspaceWindows, BoundsDragMovesTheBoundsAndStopsAGapApart)
{
    struct Case {
        Float2 offset;
        ClosedRange<Decimal> expected;
    };
    // Start 0 … 6 on a scale of 30: one point is 0.03.
    const Case cases[] = {
        {{0, 0}, range("0", "6")},
        {{100, 0}, range("3", "6")},
        {{250, 0}, range("5.99", "6")},    // the lower bound passed the upper one
        {{0, 1000}, range("0", "0.01")},   // the upper bound passed the lower one
        {{0, -1000}, range("0", "30")},    // held at the top of the scale
        {{-50, 0}, range("0", "6")},       // held at 0
        {{150, 150}, range("2.995", "3.005")},  // both moved: in proportion, 0.01 wide
    };
    for (const Case& c : cases) {
        Workspace w;
        w.nuclear.set(test::pet());
        // The range passed in is the one at the start of the drag and the offset is the total
        // since then, so repeated calls do not add up.
        w.windowing().dragEmissionBounds(range("0", "6"), Pane::emission, c.offset);
        EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, c.expected) << c.offset.x << ", " << c.offset.y;
    }
}

TEST(WorkspaceWindows, WindowDragChangesWidthAndCentre)
{
    struct Case {
        Float2 offset;
        ClosedRange<Decimal> expected;
    };
    // The start has width 6 and centre 3, again 0.03 a point; right widens and up raises the
    // centre. Width 9 about 3 would be -1.5 to 7.5, so the window is shifted to 0 to 9 and not
    // clipped. 1000 points up would put the centre at 33, so the window is pushed back to 24 to 30
    // with its width kept. 50 points up move the centre to 4.5.
    const Case cases[] = {
        {{0, 0}, range("0", "6")},
        {{100, 0}, range("0", "9")},             // width 9 about centre 3, floored at 0
        {{-1000, 0}, range("2.995", "3.005")},   // width held at 0.01
        {{0, 1000}, range("0", "6")},            // centre pushed below 0
        {{0, -1000}, range("24", "30")},         // held under the top of the scale
        {{0, -50}, range("1.5", "7.5")},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.nuclear.set(test::pet());
        // A stored range unlike the drag's start, so a drag that worked from the stored value
        // would fail.
        w.windowing().storeEmissionRange(&PaneIntensity::emission, range("1", "2"), Pane::fused, true);
        w.windowing().dragEmissionWindow(range("0", "6"), Pane::fused, c.offset);
        EXPECT_EQ(w.windowing().intensity(Pane::fused).emission, c.expected) << c.offset.x << ", " << c.offset.y;
        EXPECT_EQ(w.windowing().lastEmissionPane, Pane::fused);
    }
}

TEST(WorkspaceWindows, EmissionRangesReachLinkedSlotsInTheSameDisplayUnit)
{
    Workspace root;
    root.linking().synchronized.set(false);
    root.layout().preset.set(PaneGridPreset{1, 4, false});
    root.linking().linkedSelection.set({0, 1, 2, 3});
    const auto pet = root.makeSlot(0);
    const auto spect = root.makeSlot(1);
    const auto counts = root.makeSlot(2);
    const auto bqml = root.makeSlot(3);
    pet->nuclear.set(volumeOf("PT"));
    spect->nuclear.set(volumeOf("NM"));
    // Despite its name this slot holds BQML, the same unit as the last one; the two differ only in
    // modality.
    counts->nuclear.set(volumeOf("NM", "BQML"));
    bqml->nuclear.set(volumeOf("PT", "BQML"));
    for (const auto& slot : {pet, spect, counts, bqml}) slot->focus(Pane::emission);

    pet->windowing().setEmission(range("1", "7"));
    EXPECT_EQ(spect->windowing().intensity(Pane::emission).emission, range("1", "7"));  // SUV: any modality
    // Other units are left out even where the modality matches, as with the second PT slot: 1 to 7
    // SUV would be meaningless on a BQML scale.
    EXPECT_EQ(counts->windowing().intensity(Pane::emission), PaneIntensity{});
    EXPECT_EQ(bqml->windowing().intensity(Pane::emission), PaneIntensity{});

    bqml->windowing().setEmission(range("100", "900"));
    EXPECT_EQ(counts->windowing().intensity(Pane::emission), PaneIntensity{});  // another modality
    // The range also stays away from the SUV slot of the same modality, so the rule holds in both
    // directions.
    EXPECT_EQ(pet->windowing().intensity(Pane::emission).emission, range("1", "7"));
}

// ---- Window target and display values ------------------------------------------------

TEST(WorkspaceWindows, WindowTargetAndBlend)
{
    Workspace both;
    both.anatomy.set(test::ct());
    both.nuclear.set(test::pet());
    both.windowing().alpha.set(0.3f);
    EXPECT_EQ(both.windowing().windowTarget(Pane::fused), WindowTarget::anatomy);
    // The choice counts only in panes that blend both volumes, here fused and axial; the anatomy
    // and emission panes keep their own target.
    both.windowing().fusedWindowTarget.set(WindowTarget::emission);
    EXPECT_EQ(both.windowing().windowTarget(Pane::fused), WindowTarget::emission);
    EXPECT_EQ(both.windowing().windowTarget(Pane::axial), WindowTarget::emission);
    EXPECT_EQ(both.windowing().windowTarget(Pane::anatomy), WindowTarget::anatomy);
    EXPECT_EQ(both.windowing().windowTarget(Pane::emission), WindowTarget::emission);
    EXPECT_EQ(both.windowing().effectiveAlpha(), 0.3f);

    Workspace ctOnly;
    ctOnly.anatomy.set(test::ct());
    EXPECT_EQ(ctOnly.windowing().windowTarget(Pane::fused), WindowTarget::anatomy);
    // A pane whose volume is absent has no target at all, while the fused pane falls back to the
    // volume that is there.
    EXPECT_EQ(ctOnly.windowing().windowTarget(Pane::emission), std::nullopt);
    EXPECT_EQ(ctOnly.windowing().effectiveAlpha(), 0);

    Workspace petOnly;
    petOnly.nuclear.set(test::pet());
    petOnly.windowing().alpha.set(0.2f);
    EXPECT_EQ(petOnly.windowing().windowTarget(Pane::fused), WindowTarget::emission);
    EXPECT_EQ(petOnly.windowing().windowTarget(Pane::anatomy), std::nullopt);
    // With a single volume the blend setting is passed over: 0 shows the CT alone and 1 the
    // emission alone, whatever alpha says.
    EXPECT_EQ(petOnly.windowing().effectiveAlpha(), 1);

    Workspace empty;
    EXPECT_EQ(empty.windowing().windowTarget(Pane::fused), std::nullopt);
    // Without an emission volume the unit still has a default, so labels have something to show.
    EXPECT_EQ(empty.windowing().suvUnit(), QStringLiteral("SUVbw"));

    // The inverted grey table only where the pane shows emission alone.
    EXPECT_TRUE(both.windowing().usesInversePalette(Pane::emission));
    EXPECT_TRUE(both.windowing().usesInversePalette(Pane::mip));
    EXPECT_FALSE(both.windowing().usesInversePalette(Pane::fused));
    // Showing emission alone is not enough: the pane's palette decides too, and choosing bw ends
    // the inversion.
    both.setPalette(Palette::bw, Pane::emission);
    EXPECT_FALSE(both.windowing().usesInversePalette(Pane::emission));
}

}  // namespace
}  // namespace cardenor
