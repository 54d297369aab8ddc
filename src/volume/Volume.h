#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/Float3x3.h"
#include "core/Float4x4.h"
#include "core/Int3.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "volume/AcquisitionInfo.h"
#include "volume/Calibration.h"
#include "volume/ClinicalMetadata.h"
#include "volume/SUVNormalizations.h"
#include "volume/VoxelArray.h"

class QObject;

namespace cardenor {

class MetalReduction;
class TracerCalibration;

// One stack of equally sized slices of a series as 32-bit float samples,
// with the patient geometry that maps voxel indices, world millimetres and
// texture coordinates onto each other. Every viewer, renderer, measurement
// and export reads volumes.
//
// Held by std::shared_ptr; identity is the object (`id` names it in caches
// and files). Voxels, geometry and metadata never change after construction,
// so any thread reads a shared volume without a lock. The three settable
// fields (`annotationStudy`, `detectorView`, `tracerCalibration`) are set by
// the code that creates the volume, right after `make` and before the
// pointer is handed to anyone else; nothing changes them afterwards. The
// tracer calibration object guards its own changing state. `metalReduction`
// is created once on first use, from whichever thread, and belongs to the
// main thread.
//
// Continuous index (x, y, z) has its voxel centres at integers; the box of
// the volume runs from -0.5 to size - 0.5 on each axis.
class Volume final {
    struct Token {
        explicit Token() = default;
    };

public:
    // A planar detector view shown as a volume.
    struct DetectorView {
        QString series;
        QString label;
        bool calibratedSpacing = false;
        bool dynamic = false;
    };

    // What the creator hands over, in the customary order; the volume
    // derives the rest.
    struct Parameters {
        QString name;
        QString modality;
        QString study;
        Int3 size;      // columns, rows, slices; each at least 1
        Float3 spacing;
        Float3 origin;  // world position of the centre of voxel (0, 0, 0)
        Float3x3 axes;  // columns: directions of increasing x, y and slice index
        QString frame;
        QString unit;
        VoxelArray voxels;  // size.x * size.y * size.z, x fastest (or none)
        bool inverted = false;
        std::optional<WidthLevel> window;  // the DICOM window, when there is one
        std::vector<float> depths;         // empty, or size.z entries starting at 0
        std::set<QString> petCorrections;
        QString sourceStack;
        AcquisitionInfo acquisition;
        QString patientKey;
        std::vector<ClinicalMetadata> clinicalFrames;
        QStringList tracerRows;
        QStringList tracerNames;
        std::optional<SUVNormalizations> normalizations;
        QString reconstructionKernel;
        std::optional<float> sliceThickness;  // the DICOM Slice Thickness
        QString protocol;  // sequence name, protocol name and image type, or empty
        std::optional<std::vector<std::int64_t>> metalSliceIndices;
    };

    // The number of the slice a viewing plane shows, from 1, and how many
    // such slices there are.
    struct SliceNumber {
        std::int64_t number = 1;
        std::int64_t count = 1;
        friend constexpr bool operator==(SliceNumber, SliceNumber) = default;
    };

    static std::shared_ptr<Volume> make(Parameters parameters);
    Volume(Token, Parameters&& parameters);
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    ~Volume();

    // A new volume with other samples of the same count (metal-artifact
    // reduction): new identity, no detector view, tracer calibration, metal
    // reduction or metal slices; filed under `study`; the default window
    // kept, the MR kind and percentile window recomputed.
    std::shared_ptr<Volume> withVoxels(VoxelArray voxels) const;

    const QString& id() const { return id_; }  // upper-case UUID text
    const QString& annotationStudy() const { return annotationStudy_; }
    void setAnnotationStudy(const QString& study) { annotationStudy_ = study; }
    const std::optional<DetectorView>& detectorView() const { return detectorView_; }
    void setDetectorView(const std::optional<DetectorView>& view) { detectorView_ = view; }
    const std::shared_ptr<TracerCalibration>& tracerCalibration() const { return tracerCalibration_; }
    void setTracerCalibration(std::shared_ptr<TracerCalibration> calibration)
    {
        tracerCalibration_ = std::move(calibration);
    }
    // Created with its initial state on first access (once, whichever
    // thread asks first; it lives on the main thread) and kept for the
    // volume's life; its state is read and written on the main thread.
    // Defined with `MetalReduction` (mar), the area that owns the state; the
    // volume only keeps it.
    MetalReduction& metalReduction() const;

    const AcquisitionInfo& acquisition() const { return acquisition_; }
    const std::vector<ClinicalMetadata>& clinicalFrames() const { return clinicalFrames_; }
    const QStringList& tracerRows() const { return tracerRows_; }
    const QStringList& tracerNames() const { return tracerNames_; }
    const QString& patientKey() const { return patientKey_; }
    const QString& sourceStack() const { return sourceStack_; }
    const QString& name() const { return name_; }
    const QString& modality() const { return modality_; }
    const QString& study() const { return study_; }
    const QString& frame() const { return frame_; }
    const QString& unit() const { return unit_; }
    Int3 size() const { return size_; }
    Float3 spacing() const { return spacing_; }
    Float3 origin() const { return origin_; }
    const Float3x3& axes() const { return axes_; }
    const Float3x3& inverseAxes() const { return inverseAxes_; }
    // Homogeneous world point to texture coordinate (0 and 1 the outer
    // faces of the box); affine, blind to the depth table.
    const Float4x4& worldToTexture() const { return worldToTexture_; }
    // Empty for an evenly spaced stack; else each slice's position along the
    // slice direction in units of spacing.z.
    const std::vector<float>& depths() const { return depths_; }
    const std::optional<SUVNormalizations>& normalizations() const { return normalizations_; }
    const VoxelArray& voxels() const { return voxels_; }
    const std::optional<std::vector<std::int64_t>>& metalSliceIndices() const { return metalSliceIndices_; }
    const QString& reconstructionKernel() const { return reconstructionKernel_; }
    float nominalThickness() const { return nominalThickness_; }
    const std::optional<QString>& mrSeriesKind() const { return mrSeriesKind_; }
    // MR only: the 2nd to 98th percentile of the samples as a window.
    const std::optional<WidthLevel>& percentileWindow() const { return percentileWindow_; }
    const std::set<QString>& petCorrections() const { return petCorrections_; }
    bool inverted() const { return inverted_; }
    WidthLevel defaultWindow() const { return defaultWindow_; }
    // The largest finite sample; −∞ without one (NaN and infinities are
    // passed over). Computed on first use (by any thread, once) and kept:
    // every pane a volume is shown in asks for it.
    float largestSample() const;

    // `frame` for a dynamic planar view, else `sourceStack`: the key of the
    // volume's saved measurements.
    const QString& seriesKey() const;
    bool hasSmoothKernel() const;
    bool isEmission() const { return modality_ == u"PT" || modality_ == u"NM"; }
    Float3 physicalExtent() const { return toFloat3(size_) * spacing_; }
    Float3 worldCenter() const;  // blind to the depth table
    float minimumSpacing() const { return std::min({spacing_.x, spacing_.y, spacing_.z}); }
    // Corner i has the positive x, y and z side for bits 0, 1 and 2 of i.
    std::array<Float3, 8> worldCorners() const;

    // The display calibration of the samples: SUL or BSA normalisation by the
    // `normalization` setting given and the tracer edit's multiplier. Takes a
    // lock: take it once per operation.
    Calibration suvDisplay(const QString& normalization) const;

    // World point to continuous index, affine (blind to the depth table).
    Float3 linearVoxelCoordinate(Float3 world) const { return inverseAxes_ * (world - origin_) / spacing_; }
    // World point to continuous index, z through the depth table.
    Float3 voxelCoordinate(Float3 world) const
    {
        Float3 v = linearVoxelCoordinate(world);
        v.z = sliceIndexForDepth(v.z);
        return v;
    }
    // A depth in units of spacing.z to a continuous slice index.
    float sliceIndexForDepth(float depth) const;
    // Continuous index to world point, z through the depth table.
    Float3 worldPoint(Float3 index) const;

    // The sample at an integer index inside the volume.
    float voxel(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        assert(x >= 0 && x < size_.x && y >= 0 && y < size_.y && z >= 0 && z < size_.z);
        return voxels_[std::size_t(x + size_.x * (y + size_.y * z))];
    }
    // Trilinear sample at a world point; nothing outside the box, for a
    // point with a NaN coordinate, or without samples. Allocates nothing,
    // takes no lock.
    std::optional<float> sample(Float3 world) const;

    // "ADC", "FLAIR", "DWI", "T1" or "T2" when the text says so.
    static std::optional<QString> mrSeriesKindOf(const QString& text);
    // The (width, level) spanning the 2nd to the 98th percentile of the
    // samples, NaN left out; nothing when the two coincide or no sample is
    // a number.
    static std::optional<WidthLevel> percentileWindowOf(std::span<const float> samples);

    // Two volumes.
    bool sharesFrameOfReference(const Volume& other) const;
    // Called on an emission volume with a candidate CT or MR: the centre of
    // their overlap when the pair can be fused.
    std::optional<Float3> fusionOverlapCenter(const Volume& other) const;
    std::optional<Float3> overlapCenter(const Volume& other) const;
    // The axis-aligned world box around the volume's box: (minimum, maximum).
    std::pair<Float3, Float3> worldBounds() const;
    // A point of this volume's box carried proportionally into the other's.
    Float3 mapPoint(Float3 world, const Volume& other) const;
    Float3 lastVoxelIndex() const { return toFloat3(size_) - Float3{1, 1, 1}; }
    bool containsWorldPoint(Float3 world) const;

    // 1 when recognisably attenuation-corrected, -1 when recognisably not,
    // 0 when the name and correction tokens say neither.
    int attenuationCorrectionScore() const;
    // The PET and NM volumes to offer, best first, by the `corrected`
    // setting given.
    static std::vector<std::shared_ptr<Volume>> emissionSeries(const std::vector<std::shared_ptr<Volume>>& volumes,
                                                               bool corrected);

    // The acquired slice nearest to a world point, 0 … size.z - 1.
    std::int64_t sliceIndex(Float3 world) const;
    // The clinical metadata of that slice, or an empty record.
    ClinicalMetadata clinicalMetadata(Float3 world) const;
    // The slice that the plane through a point with a unit normal shows.
    SliceNumber sliceNumber(Float3 world, Float3 normal) const;

private:
    struct MainThreadRelease {
        void operator()(QObject* state) const;
    };

    QString id_;
    QString annotationStudy_;
    std::optional<DetectorView> detectorView_;
    mutable std::once_flag metalReductionOnce_;
    mutable std::unique_ptr<QObject, MainThreadRelease> metalReduction_;  // a MetalReduction
    mutable std::once_flag largestSampleOnce_;
    mutable float largestSample_ = 0;
    AcquisitionInfo acquisition_;
    std::vector<ClinicalMetadata> clinicalFrames_;
    std::shared_ptr<TracerCalibration> tracerCalibration_;
    QStringList tracerRows_;
    QStringList tracerNames_;
    QString patientKey_;
    QString sourceStack_;
    QString name_;
    QString modality_;
    QString study_;
    QString frame_;
    QString unit_;
    Int3 size_;
    Float3 spacing_;
    Float3 origin_;
    Float3x3 axes_;
    Float3x3 inverseAxes_;
    Float4x4 worldToTexture_;
    std::vector<float> depths_;
    std::optional<SUVNormalizations> normalizations_;
    VoxelArray voxels_;
    std::optional<std::vector<std::int64_t>> metalSliceIndices_;
    QString reconstructionKernel_;
    float nominalThickness_ = 0;
    std::optional<QString> mrSeriesKind_;
    std::optional<WidthLevel> percentileWindow_;
    std::set<QString> petCorrections_;
    bool inverted_ = false;
    WidthLevel defaultWindow_;
    Float3 lastIndex_;  // size - 1 per axis, for sampling
};

inline float Volume::sliceIndexForDepth(float depth) const
{
    // Written so that NaN falls through unchanged.
    if (depths_.empty() || !(depth > 0 && depth < lastIndex_.z)) return depth;
    std::size_t lo = 0;
    std::size_t hi = depths_.size() - 1;
    while (hi - lo >= 2) {
        const std::size_t mid = (lo + hi) / 2;
        if (depth >= depths_[mid])
            lo = mid;
        else
            hi = mid;
    }
    return float(lo) + (depth - depths_[lo]) / (depths_[hi] - depths_[lo]);
}

inline Float3 Volume::worldPoint(Float3 index) const
{
    float depth = index.z;
    if (!depths_.empty() && index.z > 0 && index.z < lastIndex_.z) {
        const auto k = std::size_t(index.z);
        depth = depths_[k] + (depths_[k + 1] - depths_[k]) * (index.z - float(k));
    }
    return origin_ + axes_ * Float3{index.x * spacing_.x, index.y * spacing_.y, depth * spacing_.z};
}

inline std::optional<float> Volume::sample(Float3 world) const
{
    const Float3 v = voxelCoordinate(world);
    // Negated so that a NaN coordinate counts as outside.
    if (!(v.x >= -0.5f && v.x <= lastIndex_.x + 0.5f && v.y >= -0.5f && v.y <= lastIndex_.y + 0.5f &&
          v.z >= -0.5f && v.z <= lastIndex_.z + 0.5f) ||
        voxels_.empty())
        return std::nullopt;
    const Float3 c{std::clamp(v.x, 0.0f, lastIndex_.x), std::clamp(v.y, 0.0f, lastIndex_.y),
                   std::clamp(v.z, 0.0f, lastIndex_.z)};
    const auto x0 = std::int64_t(c.x), y0 = std::int64_t(c.y), z0 = std::int64_t(c.z);
    const std::int64_t x1 = std::min(x0 + 1, size_.x - 1);
    const std::int64_t y1 = std::min(y0 + 1, size_.y - 1);
    const std::int64_t z1 = std::min(z0 + 1, size_.z - 1);
    const float fx = c.x - float(x0), fy = c.y - float(y0), fz = c.z - float(z0);

    const std::int64_t row = size_.x, slice = size_.x * size_.y;
    const float* p = voxels_.data() + (x0 + row * y0 + slice * z0);
    const std::int64_t dx = x1 - x0, dy = (y1 - y0) * row, dz = (z1 - z0) * slice;
    // Along x on the four (y, z) edges, then along y, then along z.
    const float e00 = p[0] + fx * (p[dx] - p[0]);
    const float e10 = p[dy] + fx * (p[dy + dx] - p[dy]);
    const float e01 = p[dz] + fx * (p[dz + dx] - p[dz]);
    const float e11 = p[dz + dy] + fx * (p[dz + dy + dx] - p[dz + dy]);
    const float f0 = e00 + fy * (e10 - e00);
    const float f1 = e01 + fy * (e11 - e01);
    return f0 + fz * (f1 - f0);
}

}  // namespace cardenor
