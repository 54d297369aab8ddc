// The attenuation-correction score of an emission series and the choice
// and order of the emission series offered for a study.
#include <gtest/gtest.h>

#include "VolumeFixtures.h"
#include "preferences/StationPreferences.h"
#include "support/SettingsStore.h"

namespace cardenor::test {
namespace {

std::shared_ptr<Volume> emission(const QString& name, std::int64_t slices, const QString& modality = "PT",
                                  const QString& study = "1.2.3", std::set<QString> corrections = {})
{
    Volume::Parameters p = grid(modality, {1, 1, slices});
    p.name = name;
    p.study = study;
    p.petCorrections = std::move(corrections);
    return Volume::make(std::move(p));
}

std::vector<QString> names(const std::vector<std::shared_ptr<Volume>>& volumes)
{
    std::vector<QString> result;
    for (const auto& volume : volumes) result.push_back(volume->name());
    return result;
}

TEST(EmissionSeries, AttenuationCorrectionScore)
{
    struct Case {
        const char* name;
        std::set<QString> corrections;
        int score;
    };
    const std::vector<Case> cases = {
        {"PET AC", {}, 1},
        {"PET NAC", {}, -1},
        {"WB PET NO AC", {}, -1},
        {"PET Attenuation-Corrected", {}, 1},
        {"Static Brain", {}, 0},
        {"PET_CTAC 3D", {}, 1},
        {"pet w/o ac", {}, -1},
        {"PET without attenuation", {}, -1},
        {"Non-AC WB", {}, -1},
        {"PET no CT AC", {}, -1},
        {"PET\u00B7AC", {}, 1},                       // a middle dot separates tokens
        {"PETAC", {}, 0},                             // one token, neither word
        {"PET AC NAC", {}, -1},                       // the uncorrected token wins
        {"WB", {QStringLiteral("ATTN"), QStringLiteral("DECY")}, 1},
        {"WB", {QStringLiteral("NOAC")}, -1},
        {"WB", {QStringLiteral("ORIGINAL"), QStringLiteral("PRIMARY")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emission(QString::fromUtf8(c.name), 10, "PT", "1.2.3", c.corrections)->attenuationCorrectionScore(),
                  c.score);
    }
}

TEST(EmissionSeries, CorrectedFirstAndItsUncorrectedTwinLeftOut)
{
    const auto ac = emission("PET AC", 200);
    const auto nac = emission("PET NAC", 200);
    const auto mip = emission("MIP AC", 1);
    const auto ct = Volume::make(grid("CT", {1, 1, 300}));

    EXPECT_EQ(names(Volume::emissionSeries({mip, nac, ct, ac}, true)), (std::vector<QString>{"PET AC", "MIP AC"}));
    // Off: more slices first, ties in input order, nothing removed.
    EXPECT_EQ(names(Volume::emissionSeries({ac, nac, ct, mip}, false)),
              (std::vector<QString>{"PET AC", "PET NAC", "MIP AC"}));
    EXPECT_EQ(names(Volume::emissionSeries({mip, nac, ac}, false)), (std::vector<QString>{"PET NAC", "PET AC", "MIP AC"}));
    EXPECT_TRUE(Volume::emissionSeries({ct, Volume::make(grid("MR", {1, 1, 20}))}, true).empty());
}

TEST(EmissionSeries, UncorrectedKeptWithoutAPartnerStack)
{
    // The only corrected series of its study is a single slice, or lies in
    // another study or modality: the uncorrected series stays.
    EXPECT_EQ(names(Volume::emissionSeries({emission("PET NAC", 200), emission("MIP AC", 1)}, true)),
              (std::vector<QString>{"PET NAC", "MIP AC"}));
    EXPECT_EQ(names(Volume::emissionSeries({emission("PET NAC", 200), emission("PET AC", 200, "PT", "9.9")}, true)),
              (std::vector<QString>{"PET AC", "PET NAC"}));
    EXPECT_EQ(names(Volume::emissionSeries({emission("SPECT NAC", 64, "NM"), emission("PET AC", 200)}, true)),
              (std::vector<QString>{"PET AC", "SPECT NAC"}));
}

TEST(EmissionSeries, OrderWithTheSettingOn)
{
    // Stacks before single slices, then the higher score, then more slices;
    // equal keys keep their input order. Score 0 is never removed.
    const std::vector<std::shared_ptr<Volume>> input = {
        emission("Capture", 1),      emission("Static Brain", 90), emission("PET NAC", 300),
        emission("Dynamic", 90),     emission("PET AC", 200),      emission("Brain AC", 120),
        emission("Key image AC", 1),
    };
    EXPECT_EQ(names(Volume::emissionSeries(input, true)),
              (std::vector<QString>{"PET AC", "Brain AC", "Static Brain", "Dynamic", "Key image AC", "Capture"}));
}

// The setting as a workspace reads it: a change reaches the next read.
TEST(EmissionSeries, ReadsTheCorrectedSetting)
{
    test::SettingsStore store;
    const SettingsSource settings = store.source();
    const std::vector<std::shared_ptr<Volume>> input = {emission("PET NAC", 200), emission("PET AC", 200)};
    for (const bool corrected : {true, false}) {
        store.change([&](StationConfiguration& c) { c.corrected = corrected; });
        EXPECT_EQ(Volume::emissionSeries(input, settings.current()->corrected).size(), corrected ? 1u : 2u);
    }
}

}  // namespace
}  // namespace cardenor::test
