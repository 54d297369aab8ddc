/*
 * Keeps a list of volumes in memory and signals each change to it.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "platform/MountedVolumes.h"

namespace cardenor::test {

// Mounted volumes that a test mounts and unmounts by hand.
class FakeMountedVolumes : public MountedVolumes {
public:
    std::vector<MountedVolume> volumes() const override { return volumes_; }

    void mount(const MountedVolume& volume)
    {
        volumes_.push_back(volume);
        emit volumeMounted(volume.path);
    }
    void unmount(const QString& path)
    {
        // Entries with this path go before the signal, so a directly connected slot already sees
        // the new list; an unknown path still signals.
        std::erase_if(volumes_, [&](const MountedVolume& v) { return v.path == path; });
        emit volumeUnmounted(path);
    }

private:
    std::vector<MountedVolume> volumes_;
};

}  // namespace cardenor::test
