/*
 * Checks the tissue presets against a hand-written table: names, windows, render codes, accepted
 * modalities, categories and opacity curves. The first test walks the preset enumeration and the
 * rows in step, so both must keep the same order, and each row's rule letter leads to its expected
 * curve in a second table. The later tests pin the order of the categories and of the presets
 * within them. The last two cover how a render window is chosen, first from a modality string and
 * two candidate windows, then from the voxels of a small volume.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/ValueTesting.h"
#include "vrt/Tissue.h"
#include "vrt/VRTCategory.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

using C = VRTCategory;
using T = Tissue;

struct Row {
    Tissue tissue;
    const char* name;
    VRTCategory category;
    // Width first, then level: {1300, 850} is 1300 wide around 850.
    WidthLevel window;
    // One of "CT", "MR" or "CT or MR"; the accept checks compare the whole text, so another
    // spelling would change what they expect.
    const char* source;
    float renderCode;
    // Key into curves. Several presets share a letter and so must have the same default curve.
    char rule;
};

// The presets in declaration order, as the gallery and the stored files know them.
const Row rows[] = {
    {T::bone, "Bone", C::bone, {1300, 850}, "CT", 2, 'A'},
    {T::transparent, "Bone Transparent", C::bone, {1050, 675}, "CT", 5, 'B'},
    {T::myocardium, "Myocardium Cinematic", C::optical, {700, 350}, "CT", 6, 'G'},
    {T::cinematic, "Cinematic VRT", C::optical, {1900, 850}, "CT", 7, 'G'},
    {T::muscle, "Muscle / Soft Tissue", C::optical, {400, 100}, "CT", 3, 'G'},
    {T::metal, "Metal Hardware", C::optical, {900, 2650}, "CT", 4, 'C'},
    {T::prosthesis, "Prosthesis & Ghost Bone", C::bone, {2900, 1650}, "CT", 8, 'A'},
    {T::uptakeWindow, "Uptake-Driven Bone Window", C::bone, {1300, 850}, "CT", 9, 'A'},
    {T::corticalRelief, "Cortical & Subchondral Relief", C::bone, {1320, 840}, "CT", 10, 'A'},
    {T::marrowMap, "Trabecular & Marrow Map", C::bone, {1240, 580}, "CT", 11, 'B'},
    {T::tendonFibers, "Tendon & Enthesis Fibers", C::bone, {1160, 620}, "CT", 12, 'G'},
    {T::spine, "Spine & Intervertebral Discs", C::bone, {1500, 550}, "CT", 13, 'A'},
    {T::dental, "Dental & Maxillofacial", C::bone, {2500, 1100}, "CT", 14, 'A'},
    {T::temporal, "Temporal Bone & Ossicles", C::bone, {2500, 950}, "CT", 15, 'A'},
    {T::cta, "CTA Vascular & Bone", C::vascular, {1400, 620}, "CT", 16, 'G'},
    {T::vessels, "CTA Vessels Only", C::vascular, {1300, 560}, "CT", 17, 'G'},
    {T::cardiac, "Cardiac & Coronary Tree", C::vascular, {1200, 480}, "CT", 18, 'G'},
    {T::plaque, "Calcified Plaque & Stents", C::vascular, {2700, 1280}, "CT", 19, 'G'},
    {T::lungs, "Lungs & Pulmonary Vessels", C::thoracic, {1400, -360}, "CT", 20, 'D'},
    {T::airway, "Tracheobronchial Tree", C::thoracic, {1150, -425}, "CT", 21, 'D'},
    {T::colon, "Virtual Colonoscopy", C::thoracic, {1150, -425}, "CT", 22, 'D'},
    {T::sinus, "Paranasal Sinuses", C::thoracic, {2000, 0}, "CT", 23, 'D'},
    {T::viscera, "Abdominal Viscera & Contrast", C::abdominal, {1100, 350}, "CT", 24, 'G'},
    {T::urography, "CT Urography (Excretory)", C::abdominal, {1550, 580}, "CT", 25, 'G'},
    {T::skin, "Skin Surface", C::abdominal, {450, -245}, "CT", 26, 'E'},
    {T::fat, "Body Fat & Visceral Contour", C::abdominal, {1350, 500}, "CT", 27, 'F'},
    {T::mra, "MRA Vessels (TOF)", C::abdominal, {1, 0.5f}, "MR", 28, 'G'},
    {T::mrcp, "MRCP Biliary Tree", C::abdominal, {1, 0.5f}, "MR", 29, 'G'},
    {T::cortex, "Brain Cortex Surface", C::abdominal, {1, 0.5f}, "MR", 30, 'G'},
    {T::lesion, "Segmented Contrast Lesion", C::optical, {1100, 450}, "CT", 31, 'G'},
    {T::radiograph, "3D Translucent Radiograph", C::optical, {2000, 300}, "CT", 32, 'G'},
    {T::depth, "Depth-Encoded Color", C::optical, {1500, 550}, "CT or MR", 33, 'G'},
    {T::minIP, "3D MinIP", C::optical, {1050, -500}, "CT or MR", 34, 'G'},
};

// The default curves of the seven rules at the eight anchors, to four decimals.
const std::map<char, std::vector<float>> curves = {
    {'A', {0, 0, 0, 0, 0, 0.3213f, 0.8430f, 0.88f}},
    {'B', {0, 0, 0, 0, 0.0344f, 0.09f, 0.2233f, 0.24f}},
    {'C', {0, 0, 0, 0, 0, 0.04f, 0.04f, 0.92f}},
    {'D', {0, 0.12f, 0.12f, 0.12f, 0.12f, 0.43f, 0.43f, 0.43f}},
    {'E', {0, 0, 0.73f, 0.73f, 0.73f, 0.73f, 0.73f, 0.73f}},
    {'F', {0, 0, 0.13f, 0.13f, 0.13f, 0.57f, 0.57f, 0.57f}},
    {'G', {0, 0, 0.1f, 0.1f, 0.2304f, 0.4478f, 0.78f, 0.78f}},
};

TEST(Tissue, EveryPresetMatchesItsTableRow)
{
    // Rows are matched by index, so a new preset needs its row at the same position as its
    // enumerator. The size assertion stops the test before a longer enumeration could read past
    // the end of the table.
    const auto all = allCases<Tissue>();
    ASSERT_EQ(all.size(), std::size(rows));
    std::set<QString> names;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(all[i], row.tissue);
        EXPECT_EQ(rawValue(row.tissue), QString::fromUtf8(row.name));
        EXPECT_EQ(fromRawValue<Tissue>(QString::fromUtf8(row.name)), row.tissue);
        // Gathered for the count after the loop: a set drops repeats, so two presets sharing a
        // name would leave fewer than 33.
        names.insert(rawValue(row.tissue));
        EXPECT_EQ(defaultWindow(row.tissue), row.window);
        EXPECT_EQ(renderCode(row.tissue), row.renderCode);
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses. "CT or MR" differs from both single names, so such a row expects both
        // modalities accepted and MR not required.
        const std::string source = row.source;
        EXPECT_EQ(accepts(row.tissue, "CT"), source != "MR");
        EXPECT_EQ(accepts(row.tissue, "MR"), source != "CT");
        EXPECT_EQ(requiresMR(row.tissue), source == "MR");
        // Modalities match exactly: lower case, a trailing space and the empty string are all
        // refused.
        for (const char* other : {"PT", "NM", "ct", "CT ", ""}) EXPECT_FALSE(accepts(row.tissue, other));
        EXPECT_EQ(isEndoluminal(row.tissue), row.tissue == T::airway || row.tissue == T::colon);

        const auto& list = tissues(row.category);
        EXPECT_EQ(std::count(list.begin(), list.end(), row.tissue), 1);
        // C::all is left out because it lists the presets of the other categories as well; any
        // other category holding this preset would be a duplicate.
        for (VRTCategory other : allCases<VRTCategory>())
            if (other != row.category && other != C::all) {
                const auto& elsewhere = tissues(other);
                EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), row.tissue), 0);
            }

        const std::vector<float> curve = defaultCurve(row.tissue);
        // at() throws for a letter without a curve, so a mistyped rule fails the test instead of
        // passing unnoticed.
        const std::vector<float>& expected = curves.at(row.rule);
        ASSERT_EQ(curve.size(), 8u);
        // The tolerance is half a unit of the fourth decimal: an expected 0.3213 admits about
        // 0.32125 to 0.32135.
        for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(curve[k], expected[k], 0.00005f) << "anchor " << k;
    }
    EXPECT_EQ(names.size(), 33u);
    // Only the exact display name converts back. The enumerator's spelling, as in "uptakeWindow",
    // is no name and gives nullopt, whereas the plist cast below throws for the same kind of text.
    for (const char* stranger : {"bone", "Bone ", "uptakeWindow", ""}) EXPECT_EQ(fromRawValue<Tissue>(stranger), std::nullopt);
    EXPECT_THROW(plistCast<Tissue>(PlistValue("bone")), CodingError);
    EXPECT_EQ(plistCast<Tissue>(PlistValue("Uptake-Driven Bone Window")), T::uptakeWindow);
}

TEST(Tissue, CategoriesInGalleryOrder)
{
    const char* titles[] = {"All", "Bone & MSK", "Vascular & Cardiac", "Thoracic & Endoluminal", "Abdominal & MRI",
                            "Optical & Hybrid"};
    const auto categories = allCases<VRTCategory>();
    ASSERT_EQ(categories.size(), 6u);
    for (std::size_t i = 0; i < categories.size(); ++i) EXPECT_EQ(rawValue(categories[i]), titles[i]);

    EXPECT_EQ(tissues(C::bone), (std::vector<Tissue>{T::bone, T::transparent, T::prosthesis, T::uptakeWindow,
                                                     T::corticalRelief, T::marrowMap, T::tendonFibers, T::spine,
                                                     T::dental, T::temporal}));
    EXPECT_EQ(tissues(C::vascular), (std::vector<Tissue>{T::cta, T::vessels, T::cardiac, T::plaque}));
    EXPECT_EQ(tissues(C::thoracic), (std::vector<Tissue>{T::lungs, T::airway, T::colon, T::sinus}));
    EXPECT_EQ(tissues(C::abdominal),
              (std::vector<Tissue>{T::viscera, T::urography, T::skin, T::fat, T::mra, T::mrcp, T::cortex}));
    // Vector equality checks order too. Cinematic comes before myocardium and lesion before muscle
    // here, unlike the declaration order in rows, so this list can't be had by filtering the
    // enumeration.
    EXPECT_EQ(tissues(C::optical), (std::vector<Tissue>{T::cinematic, T::myocardium, T::lesion, T::muscle, T::metal,
                                                        T::radiograph, T::depth, T::minIP}));
    const auto& all = tissues(C::all);
    // The category lists add up to 10 + 4 + 4 + 7 + 8 = 33. Size and distinct count together rule
    // out both a missing and a repeated preset.
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(std::set<Tissue>(all.begin(), all.end()).size(), 33u);
    EXPECT_EQ(std::vector<Tissue>(all.begin(), all.begin() + 3),
              (std::vector<Tissue>{T::bone, T::transparent, T::prosthesis}));
    EXPECT_EQ(std::vector<Tissue>(all.end() - 3, all.end()), (std::vector<Tissue>{T::radiograph, T::depth, T::minIP}));
}

TEST(Tissue, MRVolumesRenderWithTheirOwnWindow)
{
    // On MR the first candidate window wins and the second is the fallback when it is absent; on
    // CT both are ignored for the preset's own.
    EXPECT_EQ(window(T::bone, "MR", WidthLevel{600, 300}, WidthLevel{900, 450}), (WidthLevel{600, 300}));
    EXPECT_EQ(window(T::bone, "MR", std::nullopt, WidthLevel{900, 450}), (WidthLevel{900, 450}));
    EXPECT_EQ(window(T::bone, "CT", WidthLevel{600, 300}, WidthLevel{900, 450}), (WidthLevel{1300, 850}));
    // The modality passed in decides, not the preset's source: an MR preset asked about CT still
    // returns its own window.
    EXPECT_EQ(window(T::mra, "CT", std::nullopt, WidthLevel{400, 40}), (WidthLevel{1, 0.5f}));
    EXPECT_EQ(defaultHardwareColor, (Float4{0.74f, 0.85f, 0.98f, 1.0f}));
}

TEST(Tissue, WindowOfAVolume)
{
    // Builds a one-row volume whose x size is taken from the voxel count, so the dimensions and
    // the data always agree.
    const auto volume = [](const char* modality, std::vector<float> voxels) {
        Volume::Parameters p;
        p.modality = modality;
        p.size = {std::int64_t(voxels.size()), 1, 1};
        p.spacing = {1, 1, 1};
        p.voxels.assign(voxels.begin(), voxels.end());
        return Volume::make(std::move(p));
    };
    // 101 evenly spaced values, so each value is also its own percentile. The expected width 96 at
    // level 50 spans 2 to 98, which leaves out both extremes.
    std::vector<float> ramp;
    for (int v = 0; v <= 100; ++v) ramp.push_back(float(v));
    EXPECT_EQ(window(T::mra, *volume("MR", ramp)), (WidthLevel{96, 50}));       // percentile
    // Equal voxels have no spread; the expected width is 1 rather than 0, centered on their value.
    EXPECT_EQ(window(T::mra, *volume("MR", {4, 4})), (WidthLevel{1, 4}));        // default
    EXPECT_EQ(window(T::bone, *volume("CT", {0, 2000})), (WidthLevel{1300, 850}));  // the preset's
}

}  // namespace
}  // namespace cardenor
