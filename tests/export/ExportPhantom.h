#pragma once

#include <memory>

#include "volume/Volume.h"

namespace cardenor::test {

// The patient's texts the phantoms carry in every slice.
inline ClinicalMetadata sentinelPatient()
{
    ClinicalMetadata info;
    info.institution = QStringLiteral("Sentinel Hospital");
    info.patient = QStringLiteral("ZZTEST SENTINEL");
    info.patientPN = QStringLiteral("ZZTEST^SENTINEL");
    info.id = QStringLiteral("SENTINEL-4711");
    info.series = QStringLiteral("WB");
    info.bodyPart = QStringLiteral("WHOLEBODY");
    return info;
}

// A PET box of 32³ voxels of 8 mm with a hot sphere off centre, and the
// patient's texts in every slice.
inline std::shared_ptr<Volume> phantomPET(const ClinicalMetadata& info = sentinelPatient())
{
    Volume::Parameters p;
    p.name = QStringLiteral("PET WB");
    p.modality = QStringLiteral("PT");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.9");
    p.sourceStack = QStringLiteral("1.2.3/PT");
    p.size = {32, 32, 32};
    p.spacing = {8, 8, 8};
    p.origin = {-124, -124, -124};
    p.unit = QStringLiteral("SUVbw");
    p.voxels.resize(32 * 32 * 32);
    for (int z = 0; z < 32; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 10, dy = y - 16, dz = z - 16;
                p.voxels[std::size_t((z * 32 + y) * 32 + x)] = dx * dx + dy * dy + dz * dz < 25 ? 8.0f : 1.0f;
            }
    p.clinicalFrames.assign(32, info);
    return Volume::make(std::move(p));
}

// A CT ball of bone-like values (r = 30 mm) in 24³ voxels of 4 mm, study
// "1.2.3", with the patient's texts in every slice.
inline std::shared_ptr<Volume> phantomCTBall()
{
    Volume::Parameters p;
    p.name = QStringLiteral("CT ball");
    p.modality = QStringLiteral("CT");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.9");
    p.sourceStack = QStringLiteral("1.2.3/CT");
    p.size = {24, 24, 24};
    p.spacing = {4, 4, 4};
    p.origin = {-46, -46, -46};
    p.unit = QStringLiteral("HU");
    p.voxels.resize(24 * 24 * 24);
    std::size_t i = 0;
    for (int z = 0; z < 24; ++z)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const float dx = -46.0f + 4.0f * float(x), dy = -46.0f + 4.0f * float(y), dz = -46.0f + 4.0f * float(z);
                p.voxels[i++] = dx * dx + dy * dy + dz * dz < 900 ? 900.0f : -1000.0f;
            }
    ClinicalMetadata info;
    info.institution = QStringLiteral("Sentinel Hospital");
    info.patientPN = QStringLiteral("ZZTEST^SENTINEL");
    info.id = QStringLiteral("SENTINEL-4711");
    info.bodyPart = QStringLiteral("KNEE");
    info.laterality = QStringLiteral("R");
    p.clinicalFrames.assign(24, info);
    return Volume::make(std::move(p));
}

}  // namespace cardenor::test
