/*
 * Fixes the content of the ten built-in transfer curves and the stored form of both curves and
 * custom presets. The first test reads the built-in list by position, so inserting or reordering
 * entries breaks it even when no curve changes. The other two encode a value, send it through a
 * binary property list and through JSON text, and expect an equal value back. Spoiled dictionaries
 * then show which keys are required and which values are merely carried along.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <set>

#include "platform/PlistJson.h"
#include "platform/PropertyList.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/VRTFilterCurve.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

// Through the settings record's JSON form and back.
PlistValue throughJSON(const PlistValue& value)
{
    // Going through text, not just the JSON objects, matters because JSON has a single number
    // type: decoding must cope with numbers as they come back. The value has to be a dictionary,
    // since toObject() gives an empty object for anything else.
    const QByteArray json = QJsonDocument(plistToJson(value).toObject()).toJson(QJsonDocument::Compact);
    return jsonToPlist(QJsonDocument::fromJson(json).object());
}

TEST(VRTFilterCurve, TenBuiltInCurvesInMenuOrder)
{
    const auto& curves = VRTFilterCurve::builtIn();
    ASSERT_EQ(curves.size(), 10u);
    // A null entry, here or in the names, leaves that value unpinned. Such an id is still covered
    // by the uniqueness check, and such a name must at least not be empty.
    const char* ids[] = {nullptr, "cta-pair", "implant-pair", nullptr, "linear", "sigmoid", "dual", "cta", "air", "metal"};
    const char* names[] = {"Bone + Soft Tissue",   "CTA Vascular + Bone",        "Prosthesis + Ghost Bone",
                           "Airway + Parenchyma",  nullptr,                      "Sigmoid / S-Curve",
                           "Soft Tissue + Bone Dual-Step", "Vascular / CTA Narrow Peak", "Airway / MinIP Inverse",
                           "Prosthesis / High-Density Metal"};
    std::set<QString> distinct;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (ids[i]) {
            EXPECT_EQ(curves[i].id, ids[i]);
        }
        if (names[i]) {
            EXPECT_EQ(curves[i].name, names[i]);
        }
        EXPECT_FALSE(curves[i].name.isEmpty());
        distinct.insert(curves[i].id);
        EXPECT_FALSE(curves[i].curve.nativeWindow());
        EXPECT_FALSE(curves[i].curve.basis());
    }
    // The set drops duplicates, so ten entries after ten insertions prove that no two curves share
    // an id.
    EXPECT_EQ(distinct.size(), 10u);

    const auto layerIDs = [](const VRTFilterCurve& c) {
        std::vector<QString> list;
        for (const auto& layer : c.curve.layers()) list.push_back(layer.id);
        return list;
    };
    // Layers are compared as ordered lists, so swapping two layers of a curve fails as well.
    EXPECT_EQ(layerIDs(curves[0]), (std::vector<QString>{"bone", "soft"}));
    EXPECT_EQ(layerIDs(curves[1]), (std::vector<QString>{"vessel", "bone"}));
    EXPECT_EQ(layerIDs(curves[2]), (std::vector<QString>{"metal", "ghost"}));
    EXPECT_EQ(layerIDs(curves[3]), (std::vector<QString>{"airway", "lung"}));
    for (std::size_t i = 4; i < 10; ++i) {
        // Fatal, because the next lines read layer 0.
        ASSERT_EQ(curves[i].curve.layers().size(), 1u);
        EXPECT_EQ(curves[i].curve.layers()[0].id, "original");
        EXPECT_TRUE(curves[i].curve.layers()[0].extendEnds);
    }

    const HUColorCurve::Layer& bone = curves[0].curve.layers()[0];
    EXPECT_EQ(bone.name, "Bone");
    EXPECT_FALSE(bone.extendEnds);
    // Exact float comparison works here because the stop is expected to hold the very same
    // literals, with no arithmetic in between.
    EXPECT_EQ(bone.stops[1], (HUColorCurve::Stop{480, {1, 0.94f, 0.8f, 0.7f}}));
    EXPECT_EQ(curves[4].curve.layers()[0].stops.size(), 2u);
    const auto& air = curves[8].curve.layers()[0].stops;
    // The fourth component is the opacity: this curve may never exceed 0.78 and must have faded to
    // nothing at its last stop, 3071 HU.
    for (const auto& stop : air) EXPECT_LE(stop.rgba.w, 0.78f);
    EXPECT_EQ(air.back().hu, 3071);
    EXPECT_EQ(air.back().rgba.w, 0.0f);
    EXPECT_EQ(curves[9].curve.layers()[0].stops[2], (HUColorCurve::Stop{2200, {0.83f, 0.92f, 1, 0.9f}}));
}

TEST(VRTFilterCurve, StoredFormsDecodeEqual)
{
    for (const VRTFilterCurve& curve : VRTFilterCurve::builtIn()) {
        const PlistValue coded = curve.encode();
        EXPECT_EQ(VRTFilterCurve::decode(PropertyList::read(PropertyList::writeBinary(coded))), curve);
        EXPECT_EQ(VRTFilterCurve::decode(throughJSON(coded)), curve);
    }
    PlistDict withoutName = VRTFilterCurve::builtIn()[0].encode().dictValue();
    withoutName.erase("name");
    // The name is required: a missing key is an error, not an empty name.
    EXPECT_THROW(VRTFilterCurve::decode(PlistValue(withoutName)), CodingError);
}

TEST(CustomVRTTransfer, OptionalWindowAndColourCurve)
{
    CustomVRTTransfer preset{"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "My Bone", "Bone",
                             {0, 0, 0, 0, 0, 0.3213f, 0.843f, 0.88f}, 1.25f, 0.4f, std::nullopt, std::nullopt};
    const PlistValue bare = preset.encode();
    // Eight fields but six keys: an unset window or colour curve is left out of the dictionary
    // instead of being written as a placeholder.
    EXPECT_EQ(bare.dictValue().size(), 6u);
    EXPECT_EQ(CustomVRTTransfer::decode(bare), preset);

    preset.window = WidthLevel{1300, 850};
    preset.colorCurve = VRTFilterCurve::builtIn()[1].curve;
    const PlistValue full = preset.encode();
    // The window is stored as a plain pair of reals, width first and level second. Swapping them
    // would still decode, but into a different window.
    EXPECT_EQ(full.dictValue().at("window"), PlistValue(PlistArray{PlistValue(1300.0), PlistValue(850.0)}));
    EXPECT_EQ(CustomVRTTransfer::decode(PropertyList::read(PropertyList::writeBinary(full))), preset);
    EXPECT_EQ(CustomVRTTransfer::decode(throughJSON(full)), preset);

    PlistDict withoutDepth = full.dictValue();
    withoutDepth.erase("depth");
    // Unlike the two optional fields, depth has no default to fall back on.
    EXPECT_THROW(CustomVRTTransfer::decode(PlistValue(withoutDepth)), CodingError);

    // A base that names no tissue still loads; a lower-case id reads canonically.
    PlistDict other = bare.dictValue();
    other["base"] = PlistValue("Retired Preset");
    other["id"] = PlistValue("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    const CustomVRTTransfer read = CustomVRTTransfer::decode(PlistValue(other));
    // The base is kept as the text it was, so a preset built on a name that is no longer known
    // survives loading.
    EXPECT_EQ(read.base, "Retired Preset");
    // Ids come back in upper case, so the same UUID in either case compares equal after decoding.
    EXPECT_EQ(read.id, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    other["id"] = PlistValue("not-a-uuid");
    // The id, in contrast to the base, is validated: text that is no UUID is refused.
    EXPECT_THROW(CustomVRTTransfer::decode(PlistValue(other)), CodingError);
}

}  // namespace
}  // namespace cardenor
