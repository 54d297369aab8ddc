#pragma once

#include <memory>
#include <vector>

#include "mar/MARStrength.h"
#include "preferences/SettingsSource.h"
#include "workspace/Subscription.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;
struct MARDisplay;

// The metal-artifact reduction as a workspace sees it: the display of its CT
// anatomy (frozen in an export copy), the watch on that display, and the
// link that keeps the reduction of a VRT tab's CT source and its shown CT
// in step. A part of its workspace, made and owned by it.
class WorkspaceMARLink : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;

    explicit WorkspaceMARLink(Workspace& workspace);
    ~WorkspaceMARLink();

    Subscription marSubscription;
    std::shared_ptr<const MARDisplay> frozenMAR;
    std::weak_ptr<Volume> linkedMARSource;
    std::vector<Subscription> marLinks;

    // The anatomy of the workspace was replaced: ends the watch and the link
    // of the previous one and watches the display of a new CT.
    void anatomyDidChange(const VolumePtr& previous);

    std::shared_ptr<const MARDisplay> marDisplay() const;
    // The CT volume the MAR controls act on, or none.
    VolumePtr marVolume() const;
    void toggleMetalReduction();
    void noteMARDisplayChange(const std::weak_ptr<Volume>& volume);

    // ---- The VRT source and the metal-reduction link ------------------------

    // On the window's workspace: the CT or MR the VRT renders for the active
    // slot; none for a planar image or a reference series.
    VolumePtr vrtSourceVolume() const;
    // On a tab's workspace: the reduction settings of a CT source and of the
    // CT anatomy follow each other, one exchange per change (none: no link).
    void linkMetalReduction(const VolumePtr& source);
    // One direction of a metal-reduction link: `other` takes the selection
    // announced by its partner.
    static void mirrorMARSelection(bool enabled, MARStrength strength, const std::weak_ptr<Volume>& other,
                                   const SettingsSource& settings);
};

}  // namespace cardenor
