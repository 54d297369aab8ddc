/*
 * Checks how layers of colour stops over the HU range −1024 to 3071 become lookup tables with one
 * RGBA entry per HU. Curve::make is the gate: it returns an empty result for layers or windows
 * that break the rules, and otherwise a curve whose table and renderTable follow from its layers,
 * native window and basis. Editing with fitted and shifted returns changed copies and keeps the
 * stops ascending and in range. Stored forms pass through a property list, and decode turns a
 * broken rule into a CodingError. Many tests share redToBlue and the helpers ramp and entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Uuid.h"
#include "platform/PropertyList.h"
#include "scene/HUColorCurve.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

using Curve = HUColorCurve;
using Layer = HUColorCurve::Layer;
using Stop = HUColorCurve::Stop;

// Entry 0 belongs to −1024 HU, so 0 HU is entry 1024 and 3071 HU is entry 4095. The helper checks
// no range: hu must lie between these ends.
Float4 entry(const Curve::Table& table, int hu) { return table[std::size_t(hu + 1024)]; }

// The id also serves as the name. Layers put into one curve need different ids, or make refuses
// them.
Layer ramp(const char* id, std::vector<Stop> stops, bool extendEnds = false)
{
    return {QString::fromUtf8(id), QString::fromUtf8(id), std::move(stops), extendEnds};
}

// Opaque from end to end, so a colour in the table can be read off directly: at 25 HU it is three
// quarters red.
const Layer redToBlue = ramp("a", {{0, {1, 0, 0, 1}}, {100, {0, 0, 1, 1}}});

TEST(HUColorCurve, EmptyCurveIsValidAndTransparent)
{
    const auto curve = Curve::make({});
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->table().size(), 4096u);
    EXPECT_EQ(curve->renderTable().size(), 4096u);
    // ASSERT ends the test at the first wrong entry instead of reporting up to 4096 of them.
    for (const Float4& e : curve->table()) ASSERT_EQ(e, Float4{});
}

TEST(HUColorCurve, RejectsCurvesThatBreakTheInvariants)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two stops in ascending order, with channels at the very ends of the allowed range 0 to 1.
    const std::vector<Stop> good = {{0, {0, 0, 0, 0}}, {10, {1, 1, 1, 1}}};
    const std::vector<std::vector<Stop>> badStops = {
        {{0, {0, 0, 0, 0}}},                                    // one stop
        {{-1025, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}}},             // below −1024
        {{0, {0, 0, 0, 0}}, {3072, {0, 0, 0, 0}}},              // above 3071
        {{0, {0, 0, 0, 0}}, {10, {1.01f, 0, 0, 0}}},            // channel above 1
        {{0, {0, 0, 0, -0.01f}}, {10, {0, 0, 0, 0}}},           // channel below 0
        {{0, {0, nan, 0, 0}}, {10, {0, 0, 0, 0}}},              // not a number
        {{0, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}}},                 // repeated HU
        {{10, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}}},                // descending
    };
    // Each list goes in alone and with a valid id, so its stops are the only possible reason for
    // the refusal.
    for (const auto& stops : badStops) EXPECT_FALSE(Curve::make({ramp("a", stops)}));
    EXPECT_TRUE(Curve::make({ramp("a", good), ramp("b", good)}));
    EXPECT_FALSE(Curve::make({ramp("a", good), ramp("a", good)}));  // same id twice

    // The id "original" marks the base layer. Here it is valid, so the windows that follow are
    // refused for their own numbers: a width below 1, or a width or level that is not finite.
    const Layer base{"original", "Base Curve", good, true};
    for (WidthLevel window : {WidthLevel{0.5f, 40}, WidthLevel{400, std::numeric_limits<float>::infinity()},
                              WidthLevel{std::numeric_limits<float>::infinity(), 40}, WidthLevel{nan, 40}})
        EXPECT_FALSE(Curve::make({base}, window));
    // A width of exactly 1 is still accepted.
    EXPECT_TRUE(Curve::make({base}, WidthLevel{1, 40}));
    // With a native window and no basis, the base layer must come first.
    EXPECT_FALSE(Curve::make({ramp("a", good), base}, WidthLevel{400, 40}));
    // An empty curve is valid by itself, but with a native window and no basis there has to be a
    // base layer to come first.
    EXPECT_FALSE(Curve::make({}, WidthLevel{400, 40}));
    // The base layer is checked although it is not drawn.
    EXPECT_FALSE(Curve::make({Layer{"original", "Base Curve", {{0, {0, 0, 0, 0}}}, true}}, WidthLevel{400, 40}));
}

TEST(HUColorCurve, OneLayerIsDrawnAsItIs)
{
    const auto curve = Curve::make({redToBlue});
    ASSERT_TRUE(curve);
    // 50 HU is halfway between the stops, so red and blue are both 0.5.
    expectNear(entry(curve->table(), 50), {0.5f, 0, 0.5f, 1});
    EXPECT_EQ(entry(curve->table(), 0), (Float4{1, 0, 0, 1}));
    EXPECT_EQ(entry(curve->table(), 100), (Float4{0, 0, 1, 1}));
    // Ends not extended: transparent outside the stops.
    EXPECT_EQ(entry(curve->table(), -1), Float4{});
    EXPECT_EQ(entry(curve->table(), 101), Float4{});

    // With extended ends the first and last stops' colours run on to the limits of the HU range.
    Layer extended = redToBlue;
    extended.extendEnds = true;
    const auto wide = Curve::make({extended});
    EXPECT_EQ(entry(wide->table(), -1024), (Float4{1, 0, 0, 1}));
    EXPECT_EQ(entry(wide->table(), 3071), (Float4{0, 0, 1, 1}));
}

TEST(HUColorCurve, OverlappingLayersMixByOpacity)
{
    // Red covers 0 to 100 HU at half opacity, blue covers 50 to 150 HU at full opacity, so they
    // overlap from 50 to 100.
    const Layer red = ramp("red", {{0, {1, 0, 0, 0.5f}}, {100, {1, 0, 0, 0.5f}}});
    const Layer blue = ramp("blue", {{50, {0, 0, 1, 1}}, {150, {0, 0, 1, 1}}});
    const auto curve = Curve::make({red, blue});
    ASSERT_TRUE(curve);
    expectNear(entry(curve->table(), 25), {1, 0, 0, 0.5f});
    // The colours are weighted by opacity: red gets 0.5 / 1.5 = 1/3 and blue 1 / 1.5 = 2/3. The
    // mixed entry is fully opaque, like blue. At 25 and 120 HU a single layer applies and keeps
    // its own colour and opacity.
    expectNear(entry(curve->table(), 75), {1.0f / 3, 0, 2.0f / 3, 1});
    expectNear(entry(curve->table(), 120), {0, 0, 1, 1});
}

TEST(HUColorCurve, RenderOpacityIsAGammaOfTheCurveOpacity)
{
    const auto curve = Curve::make({ramp("a", {{0, {0.2f, 0.4f, 0.6f, 1}}, {10, {0.2f, 0.4f, 0.6f, 0.5f}}})});
    // The render opacity is 0.35 times the curve opacity to the power 2.2: 1 gives 0.35, and 0.5
    // gives about 0.076. The colour channels pass through unchanged.
    EXPECT_EQ(entry(curve->renderTable(), 0), (Float4{0.2f, 0.4f, 0.6f, 0.35f}));
    EXPECT_FLOAT_EQ(entry(curve->renderTable(), 10).w, 0.35f * std::pow(0.5f, 2.2f));
}

TEST(HUColorCurve, NativeWindowWithoutBasisLeavesTheBaseLayerUndrawn)
{
    // The base layer is opaque white over the whole range, so it could not be missed in the table
    // if it were drawn.
    const Layer base{"original", "Base Curve", {{-1024, {1, 1, 1, 1}}, {3071, {1, 1, 1, 1}}}, true};
    const auto curve = Curve::make({base, redToBlue}, WidthLevel{400, 40});
    ASSERT_TRUE(curve);
    EXPECT_EQ(entry(curve->table(), -500), Float4{});
    EXPECT_EQ(entry(curve->table(), 0), (Float4{1, 0, 0, 1}));
    ASSERT_EQ(curve->filterLayers().size(), 1u);
    EXPECT_EQ(curve->filterLayers()[0], redToBlue);
    // A window is width, then level. The filter stops run from 0 to 100 HU, which gives width 100
    // and level 50; the wider base layer does not count here.
    EXPECT_EQ(curve->filterWindow(), (WidthLevel{100, 50}));
    // Without a native window the base layer counts as a filter: −1024 to 3071 is 4095 wide,
    // centred on 1023.5. With a window it drops out, and with no filter layer left there is no
    // filter window.
    EXPECT_EQ(Curve::make({base})->filterWindow(), (WidthLevel{4095, 1023.5f}));
    EXPECT_EQ(Curve::make({base}, WidthLevel{400, 40})->filterWindow(), std::nullopt);
}

TEST(HUColorCurve, SamplesTablesBetweenEntries)
{
    // The stops change sharply at both ends, so the first and last entries differ from their
    // neighbours and a sample clamped to the wrong entry would show.
    const auto curve = Curve::make({ramp("a", {{-1024, {0, 0, 0, 0}}, {-1023, {1, 1, 1, 1}}, {3070, {0, 0, 0, 0}},
                                               {3071, {1, 0, 0, 1}}})});
    const Curve::Table& table = curve->table();
    EXPECT_EQ(Curve::sample(table, -2000), table[0]);
    EXPECT_EQ(Curve::sample(table, 3071), table[4095]);
    EXPECT_EQ(Curve::sample(table, 5000), table[4095]);
    // NaN fails every comparison and cannot become an index, so it has a fixed answer: the first
    // entry.
    EXPECT_EQ(Curve::sample(table, std::nanf("")), table[0]);
    // Halfway between entry 0, all zeros, and entry 1, all ones.
    expectNear(Curve::sample(table, -1023.5f), {0.5f, 0.5f, 0.5f, 0.5f});
}

TEST(HUColorCurve, TintShiftsAMaterialByTheEdit)
{
    // The third colour has opacity 0 while the second has some, so the second colour replaces the
    // material's. A shift would have given 0.7, 0.6, 0.5 instead. The resulting opacity is 0 in
    // all three cases.
    EXPECT_EQ(Curve::tint({0.5f, 0.5f, 0.5f, 1}, {0.3f, 0.2f, 0.1f, 0.4f}, {0.1f, 0.1f, 0.1f, 0}),
              (Float4{0.3f, 0.2f, 0.1f, 0}));
    // Otherwise each channel moves by second minus third and is clamped to 0 to 1: red is 0.5 +
    // 0.9 − 0.2 = 1.2 and becomes 1, green is 0.5 + 0.2 − 0.4 = 0.3.
    expectNear(Curve::tint({0.5f, 0.5f, 0.5f, 1}, {0.9f, 0.2f, 0.5f, 0.4f}, {0.2f, 0.4f, 0.5f, 0.3f}),
               {1, 0.3f, 0.5f, 0});
    // With both opacities 0 the shift applies again; red comes to 0.1 + 0 − 0.3 = −0.2 and stops
    // at 0.
    expectNear(Curve::tint({0.1f, 0.5f, 0.5f, 1}, {0, 0.2f, 0.5f, 0}, {0.3f, 0.4f, 0.5f, 0}), {0, 0.3f, 0.5f, 0});
}

TEST(HUColorCurve, FittingMovesFilterLayersIntoAWindow)
{
    const Layer filter = ramp("f", {{300, {1, 0, 0, 0}}, {400, {1, 0, 0, 1}}, {500, {1, 0, 0, 0}}});
    const auto curve = Curve::make({filter});
    // The layer spans 200 HU around 400. Squeezed to 100 around 0, a stop 100 below the old centre
    // lands 50 below the new one.
    const Curve fitted = curve->fitted(100, 0);
    const auto& stops = fitted.layers()[0].stops;
    EXPECT_EQ(stops[0].hu, -50);
    EXPECT_EQ(stops[1].hu, 0);
    EXPECT_EQ(stops[2].hu, 50);
    EXPECT_EQ(fitted.filterWindow(), (WidthLevel{100, 0}));

    // Six stops one HU apart need at least five HU: the window widens.
    std::vector<Stop> dense;
    for (int hu = 300; hu <= 305; ++hu) dense.push_back({hu, {1, 1, 1, 1}});
    // Stops are whole HU and may not coincide, so the asked width of 2 grows to 5. Centred on 0
    // that would start at −2.5, and the stops land on −3 to 2.
    const Curve squeezed = Curve::make({ramp("d", dense)})->fitted(2, 0);
    const auto& moved = squeezed.layers()[0].stops;
    for (std::size_t k = 0; k < moved.size(); ++k) EXPECT_EQ(moved[k].hu, -3 + int(k));

    // Pushed against the top of the HU range, and the base layer stays put.
    const Layer base{"original", "Base Curve", {{-1024, {0, 0, 0, 0}}, {3071, {1, 1, 1, 1}}}, true};
    // 1000 HU around 3000 would end at 3500. The window slides down until it ends at 3071 and
    // keeps its width, so it starts at 2071.
    const Curve top = Curve::make({base, filter}, WidthLevel{400, 40})->fitted(1000, 3000);
    EXPECT_EQ(top.layers()[0], base);
    EXPECT_EQ(top.layers()[1].stops.back().hu, 3071);
    EXPECT_EQ(top.layers()[1].stops.front().hu, 2071);
    EXPECT_EQ(top.nativeWindow(), (WidthLevel{400, 40}));

    // Without filter layers there is nothing to move and the curve comes back equal.
    EXPECT_EQ(Curve::make({})->fitted(100, 0), *Curve::make({}));
}

TEST(HUColorCurve, ShiftedStopsStopShortOfTheirNeighbours)
{
    const Layer layer = ramp("s", {{0, {0, 0, 0, 0}}, {10, {0, 0, 0, 0.2f}}, {20, {0, 0, 0, 0.4f}}, {30, {0, 0, 0, 0}}});
    // Stops 1 and 2 move together and keep their distance of 10. Going right, stop 2 must stay
    // below its neighbour at 30, so 50 is cut to 9. Going left, stop 1 must stay above 0, again 9.
    const Layer right = layer.shifted(1, 2, 50);
    EXPECT_EQ(right.stops[1].hu, 19);
    EXPECT_EQ(right.stops[2].hu, 29);
    const Layer left = layer.shifted(1, 2, -50);
    EXPECT_EQ(left.stops[1].hu, 1);
    EXPECT_EQ(left.stops[2].hu, 11);
    // The outer stops have a neighbour on one side only; on the other the HU range is the limit.
    EXPECT_EQ(layer.shifted(0, 0, -5000).stops[0].hu, -1024);
    EXPECT_EQ(layer.shifted(3, 3, 5000).stops[3].hu, 3071);
    // An opacity that would exceed 1 ends at exactly 1, since make refuses channels above it.
    EXPECT_EQ(layer.shifted(2, 2, 0, 1.7f).stops[2].rgba.w, 1.0f);
    EXPECT_EQ(layer.shifted(1, 2, 0, 1.0f).stops[2].rgba.w, 0.4f);  // opacity only for a single stop
    // A reversed range, or one past the last index 3, leaves the layer as it is.
    EXPECT_EQ(layer.shifted(2, 1, 5), layer);
    EXPECT_EQ(layer.shifted(0, 4, 5), layer);
}

TEST(HUColorCurve, NewFilterLayersOfEachShape)
{
    // The shapes all span 250 to 550 HU and peak at opacity 0.35. Step holds that opacity at both
    // stops; as its ends are not extended, it starts and stops abruptly.
    const struct {
        Curve::Shape shape;
        const char* name;
        std::vector<std::pair<int, float>> points;
    } shapes[] = {
        {Curve::Shape::trapezoid, "Trapezoid", {{250, 0}, {325, 0.35f}, {475, 0.35f}, {550, 0}}},
        {Curve::Shape::tent, "Tent / Triangle", {{250, 0}, {400, 0.35f}, {550, 0}}},
        {Curve::Shape::ramp, "Ascending Ramp", {{250, 0}, {550, 0.35f}}},
        {Curve::Shape::step, "Step", {{250, 0.35f}, {550, 0.35f}}},
    };
    for (const auto& s : shapes) {
        const Layer layer = Layer::withShape(s.shape);
        EXPECT_EQ(layer.name, s.name);
        EXPECT_FALSE(layer.extendEnds);
        EXPECT_TRUE(canonicalUuidText(layer.id.toStdString()));
        ASSERT_EQ(layer.stops.size(), s.points.size());
        for (std::size_t k = 0; k < s.points.size(); ++k)
            EXPECT_EQ(layer.stops[k], (Stop{s.points[k].first, {0.25f, 0.76f, 0.91f, s.points[k].second}}));
    }
    // Two new layers of the same shape need different ids, or they could not go into one curve.
    EXPECT_NE(Layer::withShape(Curve::Shape::step).id, Layer::withShape(Curve::Shape::step).id);
    EXPECT_EQ(vrtCurveAnchorsHU, (std::array<float, 8>{-1024, -700, -250, 0, 150, 400, 1000, 3000}));
}

TEST(HUColorCurve, EqualityComparesBasisWindowAndLayers)
{
    // The tables follow from the compared fields; −0 and +0 stops are equal.
    const auto plus = Curve::make({ramp("a", {{0, {0, 0, 0, 1}}, {10, {0, 0, 0, 1}}})});
    // −0.0f and 0.0f compare equal but differ in their bits, so equality has to go by value and
    // not by memory.
    const auto minus = Curve::make({ramp("a", {{0, {-0.0f, 0, 0, 1}}, {10, {-0.0f, 0, 0, 1}}})});
    EXPECT_EQ(*plus, *minus);
    EXPECT_NE(*plus, *Curve::make({ramp("a", {{0, {0, 0, 0, 1}}, {11, {0, 0, 0, 1}}})}));

    const auto basis = Curve::Basis::make(2, {redToBlue});
    ASSERT_TRUE(basis);
    const auto withBasis = Curve::make({redToBlue}, WidthLevel{400, 40}, basis);
    // Only the basis number differs here, and only the window width in the next check.
    EXPECT_NE(*withBasis, *Curve::make({redToBlue}, WidthLevel{400, 40}, Curve::Basis::make(3, {redToBlue})));
    EXPECT_NE(*withBasis, *Curve::make({redToBlue}, WidthLevel{401, 40}, basis));
    // The basis holds the render form, with the gamma applied to its opacity, not the plain table.
    EXPECT_EQ(basis->table(), Curve::make({redToBlue})->renderTable());
}

TEST(HUColorCurve, StoredFormsDecodeToEqualCurves)
{
    const Layer base{"original", "Base Curve", {{-1024, {0, 0, 0, 0}}, {3071, {1, 1, 1, 1}}}, true};
    // One curve for each stored form: a window with a base layer, a window with a basis, where no
    // base layer is needed, and layers alone.
    const auto native = Curve::make({base, redToBlue}, WidthLevel{400, 40});
    const auto withBasis = Curve::make({redToBlue}, WidthLevel{1300, 850}, Curve::Basis::make(2, {redToBlue}));
    const auto plain = Curve::make({redToBlue, ramp("b", {{200, {0, 1, 0, 0.5f}}, {300, {0, 1, 0, 0}}})});
    for (const auto& curve : {native, withBasis, plain}) {
        ASSERT_TRUE(curve);
        const PlistValue stored = PropertyList::read(PropertyList::writeBinary(curve->encode()));
        const Curve decoded = Curve::decode(stored);
        EXPECT_EQ(decoded, *curve);
        // Equality compares the basis, window and layers, so the rebuilt table needs a check of
        // its own.
        EXPECT_EQ(decoded.table(), curve->table());
    }
    // Layers alone are stored as a bare array; a native window makes it a dictionary that also
    // holds the window and, if there is one, the basis.
    EXPECT_TRUE(plain->encode().isArray());
    const PlistDict nativeForm = withBasis->encode().dictValue();
    EXPECT_EQ(nativeForm.at("window"), PlistValue(PlistArray{PlistValue(1300.0), PlistValue(850.0)}));
    EXPECT_EQ(nativeForm.at("basis").dictValue().at("mode"), PlistValue(2));
    EXPECT_FALSE(native->encode().dictValue().count("basis"));

    // Without a native window the basis is not stored.
    const auto basisOnly = Curve::make({redToBlue}, std::nullopt, Curve::Basis::make(2, {redToBlue}));
    EXPECT_FALSE(Curve::decode(basisOnly->encode()).basis());
}

TEST(HUColorCurve, AnArrayOfStopsDecodesAsABaseCurve)
{
    // The elements are stops and not layers. Decoding wraps them in one base layer with extended
    // ends, so 3000 HU shows the colour of the stop at 500.
    const PlistValue stops(PlistArray{Stop{-1024, {0, 0, 0, 0}}.encode(), Stop{500, {1, 0.5f, 0, 0.8f}}.encode()});
    const Curve curve = Curve::decode(stops);
    ASSERT_EQ(curve.layers().size(), 1u);
    EXPECT_EQ(curve.layers()[0].id, "original");
    EXPECT_EQ(curve.layers()[0].name, "Base Curve");
    EXPECT_TRUE(curve.layers()[0].extendEnds);
    EXPECT_FALSE(curve.nativeWindow());
    EXPECT_EQ(entry(curve.table(), 3000), (Float4{1, 0.5f, 0, 0.8f}));
    // An empty array could be either form; it gives a curve without layers, not a base layer
    // without stops.
    EXPECT_EQ(Curve::decode(PlistValue(PlistArray{})), *Curve::make({}));
}

TEST(HUColorCurve, RejectedStoredFormsFail)
{
    const PlistValue sameIDs(PlistArray{redToBlue.encode(), redToBlue.encode()});
    // EXPECT_THROW cannot look at the message, hence the try block; FAIL reports a decode that
    // wrongly succeeds. The message is searched, not compared, because only this phrase in it
    // matters.
    try {
        Curve::decode(sameIDs);
        FAIL() << "decoded";
    } catch (const CodingError& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid HU filters"), std::string::npos) << error.what();
    }
    EXPECT_THROW(Curve::decode(PlistValue(PlistArray{PlistValue(3)})), CodingError);
    EXPECT_THROW(Curve::decode(PlistValue("Bone")), CodingError);
    // A native-layers object whose window is invalid falls through to the
    // other forms and fails as an array would.
    const PlistValue badWindow(PlistDict{{"layers", PlistValue(PlistArray{redToBlue.encode()})},
                                         {"window", PlistValue(PlistArray{PlistValue(0.5), PlistValue(40)})}});
    EXPECT_THROW(Curve::decode(badWindow), CodingError);

    // A basis follows the same rule against repeated ids, but its error has its own sentence, led
    // by the key at which decoding failed.
    const PlistValue badBasis(PlistDict{{"mode", PlistValue(2)},
                                        {"layers", PlistValue(PlistArray{redToBlue.encode(), redToBlue.encode()})}});
    try {
        Curve::Basis::decode(badBasis);
        FAIL() << "decoded";
    } catch (const CodingError& error) {
        EXPECT_EQ(std::string(error.what()), "Key \"layers\": Invalid gallery reference");
    }
}

}  // namespace
}  // namespace cardenor
