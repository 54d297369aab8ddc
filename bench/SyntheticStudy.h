#pragma once

// A synthetic PET/CT study for the benchmarks that lay out or show a study
// without reading one: acquisitions of a CT and a PET of one frame of
// reference each, filled with cheap noise.
#include <QString>

#include "BenchSupport.h"
#include "database/StudyImport.h"
#include "volume/Volume.h"

namespace cardenor::bench {

struct SyntheticScan {
    Int3 size;
    Float3 spacing;
};

// Acquisition `index` (its day "YYYYMMDD") of study 2.25.7000: a CT in HU,
// then a PET in SUVbw (in Bq/ml with `bqml`).
inline void addSyntheticAcquisition(StudyImport& study, int index, const char* day, SyntheticScan ct,
                                    SyntheticScan pet, bool bqml, Random& random)
{
    const QString number = QString::number(index);
    const auto make = [&](const char* modality, SyntheticScan scan, const char* unit) {
        Volume::Parameters p;
        p.name = QStringLiteral("%1 %2").arg(QString::fromLatin1(modality), number);
        p.modality = QString::fromLatin1(modality);
        p.study = QStringLiteral("2.25.7000");
        p.size = scan.size;
        p.spacing = scan.spacing;
        p.origin = -(toFloat3(scan.size) - Float3{1, 1, 1}) * scan.spacing / 2.0f;
        p.frame = QStringLiteral("2.25.7000.") + number;
        p.unit = QString::fromLatin1(unit);
        p.sourceStack = QStringLiteral("2.25.7000.%1%2/").arg(number, p.modality);
        p.acquisition.day = QString::fromLatin1(day);
        p.acquisition.minute = 600;
        p.patientKey = QStringLiteral("BENCH-1");
        p.window = WidthLevel{400, 40};
        if (p.modality == u"PT") p.petCorrections = {QStringLiteral("ATTN")};
        p.voxels.resize(std::size_t(scan.size.x) * std::size_t(scan.size.y) * std::size_t(scan.size.z));
        for (float& v : p.voxels) v = random.unit() * 10;
        study.volumes.push_back(Volume::make(std::move(p)));
    };
    make("CT", ct, "HU");
    make("PT", pet, bqml ? "BQML" : "SUVbw");
}

}  // namespace cardenor::bench
