#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "browser/BrowserStudy.h"
#include "preferences/StationPreferences.h"
#include "support/ScopedSettings.h"
#include "support/ValueTesting.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"

// Volumes, a change counter and a probing workspace for the workspace tests.
namespace cardenor::test {

struct BoxRecipe {
    QString modality = QStringLiteral("CT");
    Int3 size{5, 4, 3};
    Float3 spacing{100, 100, 100};
    Float3 center{0, 0, 0};
    QString frame = QStringLiteral("1.2.3.9");
    QString study = QStringLiteral("1.2.3");
    std::optional<float> sliceThickness;  // the DICOM thickness, also in every slice's clinical metadata
    std::optional<ClinicalMetadata> clinical;  // every slice's clinical metadata
    std::optional<QString> unit;          // else HU for CT, none for MR, SUVbw otherwise
    std::optional<WidthLevel> window;     // the DICOM window
    std::vector<float> voxels;            // none by default
    QString kernel;                       // the reconstruction kernel
    QString patientKey;
    std::set<QString> petCorrections;
    std::optional<QString> sourceStack;   // else "1.2.3/" and the modality
    Float3x3 axes;                        // the identity by default
    std::optional<std::vector<std::int64_t>> metalSlices;  // the slices found to hold metal, if looked for
};

// A volume of the given box without samples (geometry only), centred on
// `center`.
inline std::shared_ptr<Volume> box(const BoxRecipe& recipe)
{
    Volume::Parameters p;
    p.name = recipe.modality + QStringLiteral(" box");
    p.modality = recipe.modality;
    p.study = recipe.study;
    p.size = recipe.size;
    p.spacing = recipe.spacing;
    p.axes = recipe.axes;
    p.origin = recipe.center - recipe.axes * ((toFloat3(recipe.size) - Float3{1, 1, 1}) * recipe.spacing / 2.0f);
    p.frame = recipe.frame;
    p.unit = recipe.unit ? *recipe.unit
             : recipe.modality == u"CT" ? QStringLiteral("HU")
             : recipe.modality == u"MR" ? QString()
                                      : QStringLiteral("SUVbw");
    p.sourceStack = recipe.sourceStack ? *recipe.sourceStack : QStringLiteral("1.2.3/") + recipe.modality;
    p.reconstructionKernel = recipe.kernel;
    p.patientKey = recipe.patientKey;
    p.petCorrections = recipe.petCorrections;
    p.window = recipe.window;
    p.voxels.assign(recipe.voxels.begin(), recipe.voxels.end());
    p.metalSliceIndices = recipe.metalSlices;
    if (recipe.sliceThickness || recipe.clinical) {
        p.sliceThickness = recipe.sliceThickness;
        ClinicalMetadata slice = recipe.clinical.value_or(ClinicalMetadata());
        if (recipe.sliceThickness) slice.thickness = recipe.sliceThickness;
        p.clinicalFrames.assign(std::size_t(recipe.size.z), slice);
    }
    return Volume::make(std::move(p));
}

// The acceptance CT: 500 × 400 × 300 mm centred on the origin.
inline std::shared_ptr<Volume> ct() { return box({}); }

inline std::shared_ptr<Volume> pet()
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    return box(recipe);
}

// A geometry-only volume of a modality, with another unit when given.
inline std::shared_ptr<Volume> volumeOf(const char* modality, const char* unit = nullptr)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    if (unit) recipe.unit = QString::fromLatin1(unit);
    return box(recipe);
}

// An emission range from two decimal texts.
inline ClosedRange<Decimal> decimalRange(const char* low, const char* high)
{
    return {*Decimal::parse(low), *Decimal::parse(high)};
}

// A browser study of the given acquisitions, holding all their volumes.
inline BrowserStudy browserStudy(const char* id, std::vector<BrowserAcquisition> acquisitions)
{
    BrowserStudy study;
    study.id = QString::fromLatin1(id);
    study.acquisitions = std::move(acquisitions);
    for (const BrowserAcquisition& a : study.acquisitions)
        study.volumes.insert(study.volumes.end(), a.volumes.begin(), a.volumes.end());
    return study;
}

// A planar series of `count` frames whose one-slice volumes share a frame
// of reference (and carry `clinical`); the frame at `withoutVolume` is a
// plain capture.
inline ReferenceSeries planarSeries(int count, bool dynamic, std::optional<int> withoutVolume = std::nullopt,
                                    std::optional<ClinicalMetadata> clinical = std::nullopt)
{
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.3.77");
    for (int i = 0; i < count; ++i) {
        ReferenceCapture capture;
        capture.peak = float(1000 * (i + 1));
        if (i != withoutVolume) {
            BoxRecipe recipe;
            recipe.modality = QStringLiteral("NM");
            recipe.size = {4, 4, 1};
            recipe.spacing = {2, 2, 2};
            recipe.center = {float(i), 0, 0};
            recipe.frame = QStringLiteral("1.2.3.77.1");
            recipe.clinical = clinical;
            capture.planarVolume = box(recipe);
            capture.planarVolume->setDetectorView(Volume::DetectorView{{}, {}, false, dynamic});
        }
        series.frames.push_back(capture);
    }
    return series;
}

// A PET over two CT reconstructions of one acquisition: A of 40 slices of
// 3 mm, B of 30 slices of 1 mm thickness every 4 mm, whose box holds A's
// box pulled 10 % in.
struct Reconstructions {
    std::shared_ptr<Volume> pet, thick, thin;

    Reconstructions()
    {
        BoxRecipe recipe;
        recipe.size = {4, 4, 40};
        recipe.spacing = {50, 50, 3};
        recipe.window = WidthLevel{350, 50};
        thick = box(recipe);
        recipe.size = {4, 4, 30};
        recipe.spacing = {50, 50, 4};
        recipe.sliceThickness = 1;
        thin = box(recipe);
        BoxRecipe emission;
        emission.modality = QStringLiteral("PT");
        emission.size = {4, 4, 20};
        emission.spacing = {50, 50, 5};
        pet = box(emission);
    }
};

// Counts the change announcements of a workspace, in all and per property.
class ChangeCounter {
public:
    explicit ChangeCounter(Workspace& workspace)
    {
        connection_ = QObject::connect(&workspace, &Workspace::changed, [this](const void* property) {
            ++total_;
            ++byProperty_[property];
        });
    }
    ~ChangeCounter() { QObject::disconnect(connection_); }

    int total() const { return total_; }
    // Announcements of one property (`&workspace.zoom`), or of the whole
    // workspace (nullptr).
    int of(const void* property) const
    {
        const auto found = byProperty_.find(property);
        return found == byProperty_.end() ? 0 : found->second;
    }

private:
    QMetaObject::Connection connection_;
    int total_ = 0;
    std::map<const void*, int> byProperty_;
};

// A workspace that records the hooks later work completes (the tissue hook
// of the VRT part: ProbeVRTWorkspace, ProbeVRT.h).
class ProbeWorkspace : public Workspace {
public:
    ProbeWorkspace() { installMarks(std::make_unique<ProbeMarks>(*this)); }

    int annotationLoads = 0;

private:
    // Counts the loads of saved marks on its workspace.
    class ProbeMarks : public WorkspaceMarks {
    public:
        explicit ProbeMarks(ProbeWorkspace& probe) : WorkspaceMarks(probe), probe_(probe) {}
        void loadSavedMeasurements(const std::optional<std::set<QString>>& only,
                                   const std::set<QString>& excluding) override
        {
            ++probe_.annotationLoads;
            WorkspaceMarks::loadSavedMeasurements(only, excluding);
        }

    private:
        ProbeWorkspace& probe_;
    };

protected:
    explicit ProbeWorkspace(VRTPartMaker makeVRT) : Workspace(makeVRT)
    {
        installMarks(std::make_unique<ProbeMarks>(*this));
    }
};

}  // namespace cardenor::test
