#pragma once

#include <memory>
#include <vector>

#include "WorkspaceTesting.h"
#include "preferences/StationConfiguration.h"
#include "workspace/WorkspaceVRT.h"

// A probing workspace whose VRT part records its tissue hook. Apart from the
// other fixtures, so that only its users see the VRT part.
namespace cardenor::test {

class ProbeVRT : public WorkspaceVRT {
public:
    using WorkspaceVRT::WorkspaceVRT;
    std::vector<Tissue> tissueHooks;

    void tissueDidChange(Tissue previous) override
    {
        tissueHooks.push_back(previous);
        WorkspaceVRT::tissueDidChange(previous);
    }
};

class ProbeVRTWorkspace : public ProbeWorkspace {
public:
    ProbeVRTWorkspace()
        : ProbeWorkspace([](Workspace& workspace, const StationConfiguration& settings) -> std::unique_ptr<WorkspaceVRT> {
              return std::make_unique<ProbeVRT>(workspace, settings);
          })
    {
    }

    // The previous tissue of every run of the hook.
    std::vector<Tissue>& tissueHooks = static_cast<ProbeVRT&>(vrt()).tissueHooks;
};

}  // namespace cardenor::test
