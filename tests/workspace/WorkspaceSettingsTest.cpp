// A workspace reads the settings the window hands it at the moment of each
// read: a change of the store reaches the next read, as a fresh snapshot
// would, and reaches the workspaces it makes.
#include <gtest/gtest.h>

#include <functional>

#include "WorkspaceTesting.h"
#include "database/StudyImport.h"
#include "render/gpu/ProjectionRenderer.h"
#include "segmentation/LesionMask.h"
#include "support/ManualScheduler.h"
#include "support/SettingsStore.h"
#include "workspace/LesionWork.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// A PET volume with lean-body-mass and body-surface-area factors.
std::shared_ptr<Volume> normalizedPET()
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.size = {2, 2, 2};
    p.spacing = {4, 4, 4};
    p.unit = QStringLiteral("SUVbw");
    // The volume is stored in SUVbw but carries both other factors, so a station set to SUVbsa has
    // 0.025 to convert with.
    p.normalizations = SUVNormalizations{0.75f, 0.025f};
    return Volume::make(std::move(p));
}

// Runs one table of settings through the same three reads: a fresh workspace before the change, a
// fresh one after it, and one built before the change but first read after it. A value captured at
// construction would fail the third read.
TEST(WorkspaceSettings, EachFamilyReadsTheStoreAsItIsNow)
{
    struct Case {
        const char* family;
        std::function<void(StationConfiguration&)> change;
        // What the workspace reads, as text, from a fresh workspace each time.
        std::function<QString(Workspace&)> read;
        // Written as UTF-8 literals because the grid texts contain "×", which is why the
        // comparisons go through QString::fromUtf8.
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{
        {"grid of a primary study (grids)",
         [](StationConfiguration& c) { c.grids[QStringLiteral("PT/CT")] = QStringLiteral("1×3"); },
         [](Workspace& w) {
             // The grid is chosen when a study is installed, so the read has to install a PET and
             // a CT together; that pair is looked up under the key "PT/CT".
             StudyImport read;
             read.volumes = {test::pet(), test::ct()};
             w.study().installStudyImport(read, QStringLiteral("/data/Patient"), false);
             return QStringLiteral("%1×%2").arg(w.layout().preset().rows).arg(w.layout().preset().columns);
         },
         "2×2", "1×3"},
        {"SUV normalisation (normalization)",
         [](StationConfiguration& c) { c.normalization = QStringLiteral("SUVbsa"); },
         [](Workspace& w) { return w.windowing().suvDisplay(*normalizedPET()).unit; }, "SUVbw", "SUVbsa"},
        {"projection engine (computeEngine)",
         [](StationConfiguration& c) { c.computeEngine = ComputeEngine::cpu; },
         [](Workspace& w) { return rawValue(configuredComputeEngine(w)); }, "GPU", "CPU"},
        {"emission scale (suvMax)", [](StationConfiguration& c) { c.suvMax = 45; },
         [](Workspace& w) {
             // An emission volume has to be in place before the scale is read.
             w.nuclear.set(test::pet());
             return QString::number(w.windowing().emissionScaleMaximum());
         },
         "30", "45"},
        {"a child workspace (tissuePreset, read when it is made)",
         [](StationConfiguration& c) { c.tissuePreset = QStringLiteral("Lungs & Pulmonary Vessels"); },
         [](Workspace& w) { return rawValue(w.makeChild()->vrt().tissue()); }, "Bone", "Lungs & Pulmonary Vessels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        test::SettingsStore store;
        // Built under the old settings and left unread until the change. In the child row it is
        // this old workspace that makes a child with the new tissue.
        Workspace w(store.source());
        {
            Workspace fresh(store.source());
            EXPECT_EQ(c.read(fresh), QString::fromUtf8(c.before));
        }
        store.change(c.change);
        Workspace fresh(store.source());
        EXPECT_EQ(c.read(fresh), QString::fromUtf8(c.after));
        // And the workspace made before the change reads it too.
        EXPECT_EQ(c.read(w), QString::fromUtf8(c.after));
    }
}

// A segmentation job takes the settings of the moment it starts.
TEST(WorkspaceSettings, ASegmentationJobTakesTheSettingsOfItsStart)
{
    test::ScopedManualScheduler clock;
    std::vector<bool> fixed;
    LesionWork work = LesionWork::standard();
    // Replaces the real computation with one that records the setting it was handed and returns a
    // mask without cells. It captures `fixed` by reference, so the saved work must be put back
    // before this test's locals go away.
    work.fromSeed = [&](Float3, const LesionWork::Source& volume, const StationConfiguration& station,
                        const CancellationToken&) {
        fixed.push_back(station.fixedThreshold);
        auto mask = std::make_shared<LesionMask>();
        mask->source = volume;
        return mask;
    };
    const LesionWork saved = LesionWork::install(work);
    test::SettingsStore store;
    Workspace w(store.source());
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.marks().segment(w.camera(Pane::fused, {400, 400}), Pane::fused, std::nullopt, {0, 0, 0});
    // Falls between the two starts while the first job is still waiting on the manual clock. If
    // the settings were read when the work runs, both entries would be true instead of false, then
    // true.
    store.change([](StationConfiguration& c) { c.fixedThreshold = true; });
    w.marks().segment(w.camera(Pane::fused, {400, 400}), Pane::fused, std::nullopt, {0, 0, 0});
    clock->runAllWork();
    LesionWork::install(saved);
    EXPECT_EQ(fixed, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace cardenor
