#pragma once

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "render/GPUParameters.h"
#include "render/RayScene.h"
#include "scene/HUColorCurve.h"
#include "scene/Pane.h"

namespace cardenor {

class LesionMask;
class Workspace;
struct Camera;
struct VRTMask;

// The feature field a look needs, named by the volume it is computed from,
// the look's render mode (9 uptake window, 11 marrow map) and the uptake
// cutoff in the volume's stored unit (0 for the marrow map).
struct CPUFieldKey {
    QString id;
    std::int64_t mode = 0;
    float cutoff = 0;

    // Cutoffs compare as floats (0 equals −0), except that all NaN cutoffs
    // are one key: a key that equalled nothing, itself included, would
    // never hit and could never be evicted.
    friend bool operator==(const CPUFieldKey& a, const CPUFieldKey& b)
    {
        const bool sameCutoff = a.cutoff == b.cutoff || (std::isnan(a.cutoff) && std::isnan(b.cutoff));
        return a.id == b.id && a.mode == b.mode && sameCutoff;
    }
};

// Everything one CPU rendering of a pane needs, read from the workspace at
// the moment it is built; a value that any thread may render. The voxels
// are shared with the volumes, not copied.
struct CPUProjectionRequest {
    // What the picture depends on: cheap to compare, no voxels.
    struct Identity {
        GPUParameters params;  // as adjusted for the pending cut
        std::int64_t width = 1;
        std::int64_t height = 1;
        std::optional<QString> anatomy;   // volume ids
        std::optional<QString> emission;
        std::optional<HUColorCurve> colorCurve;  // when the look renders with it
        std::vector<QString> masks;              // cut-mask ids, in scene order
        std::shared_ptr<const LesionMask> lesion;  // compared by identity

        friend bool operator==(const Identity& a, const Identity& b)
        {
            return a.params == b.params && a.width == b.width && a.height == b.height && a.anatomy == b.anatomy &&
                   a.emission == b.emission && a.colorCurve == b.colorCurve && a.masks == b.masks &&
                   a.lesion == b.lesion;
        }
    };

    Identity identity;
    RayScene scene;                    // its `field` is always empty here
    std::optional<CPUFieldKey> field;  // attached when rendered
    // The angle of a turning projection pane, none while it stands still.
    std::optional<float> turn;
};

// The request of one pane of the workspace for a camera. `showsPendingCut`
// false leaves the cut awaiting confirmation (and its highlight) out of the
// picture. Main thread; raises nothing.
CPUProjectionRequest makeCPUProjectionRequest(const Workspace& model, Pane pane, const Camera& camera,
                                              bool showsPendingCut);

// The cut masks the volume-rendered panes of a workspace apply, in order:
// the table mask while table suppression is on, the applied cuts, then the
// pending cut unless the original is previewed. Empty outside a VRT view.
std::vector<VRTMask> activeVRTMasks(const Workspace& model);

// The cut masks a pane of these parameters applies: the active ones in a
// look (render mode 2 and above), none otherwise; `leavePendingOut` drops
// the cut awaiting confirmation.
std::vector<VRTMask> paneVRTMasks(const Workspace& model, const GPUParameters& params, bool leavePendingOut);

// The HU colour curve a pane of these parameters renders with: the look's
// while the curve mode (`optics.w`) is 2 or above, none otherwise.
std::optional<HUColorCurve> paneColorCurve(const Workspace& model, const GPUParameters& params);

// The last three feature fields computed, first in, first out. Any thread;
// one lock serialises lookups and computations, so a field asked for twice
// at once is computed once.
class CPUFieldCache {
public:
    static constexpr std::size_t capacity = 3;

    // The one cache of the process.
    static CPUFieldCache& shared();

    // The field of the key, computed from `volume` (the uptake field for
    // mode 9, the marrow field otherwise) unless cached. Throws
    // CancellationError when the token is cancelled on entry (even for a
    // cached field) or during the computation; the cache is then unchanged.
    RayGrid field(const CPUFieldKey& key, const RayVolume& volume, const RayCancellation& token);

    // The keys held, oldest first.
    std::vector<CPUFieldKey> keys() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<CPUFieldKey, RayGrid>> stored_;  // insertion order
};

}  // namespace cardenor
