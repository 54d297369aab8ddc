#pragma once

// Reading the volume a benchmark works on, and the line that describes it.
#include <cstdio>
#include <functional>
#include <memory>

#include "core/Parallel.h"
#include "database/StudyImport.h"
#include "volume/Volume.h"

namespace cardenor::bench {

// The first volume of a study folder that `accepts`; says so on standard
// error and gives nothing when there is none (`kind` names what was wanted).
inline std::shared_ptr<Volume> firstVolume(const char* folder, const std::function<bool(const Volume&)>& accepts,
                                           const char* kind)
{
    const StudyImport study = StudyImport::readFolder(QString::fromLocal8Bit(folder));
    for (const auto& candidate : study.volumes)
        if (accepts(*candidate)) return candidate;
    std::fprintf(stderr, "%s: no %s volume\n", folder, kind);
    return nullptr;
}

// "DIR: PT 200 x 200 x 200 at 2 x 2 x 2 mm, SUVbw stored, 8 threads"
inline void printVolume(const char* folder, const Volume& volume)
{
    const Int3 size = volume.size();
    const Float3 spacing = volume.spacing();
    std::printf("%s: %s %lld x %lld x %lld at %.3g x %.3g x %.3g mm, %s stored, %zu threads\n", folder,
                qPrintable(volume.modality()), static_cast<long long>(size.x), static_cast<long long>(size.y),
                static_cast<long long>(size.z), spacing.x, spacing.y, spacing.z, qPrintable(volume.unit()),
                parallelThreadCount());
}

}  // namespace cardenor::bench
