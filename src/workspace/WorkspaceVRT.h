#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/Cancellation.h"
#include "core/ClosedRange.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "platform/Published.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/HUColorCurve.h"
#include "scene/Pane.h"
#include "vrt/Tissue.h"
#include "vrt/VRTBounds.h"
#include "vrt/VRTCrop.h"
#include "vrt/VRTFace.h"
#include "vrt/VRTLook.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class LesionMask;
class Volume;
class Workspace;
class WorkspaceSculpting;
struct ImageMeasurement;
struct StationConfiguration;
struct VRTState;

// The volume rendering of a VRT workspace: the tissue preset and the look
// (curves, colour curve, crop, colours), the camera snap, the lesion shown
// and the activity scale; the sculpt mode with its cuts and the couch mask
// are its own part, `sculpt()`. A part of its workspace, made and owned by
// it; its properties announce their changes through the workspace's
// `changed`.
class WorkspaceVRT : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceVRT, T>;

    // The inputs and result of the last preset-gallery curve.
    struct GalleryCache {
        Tissue tissue = Tissue::bone;
        WidthLevel window;
        Float2 reference;
        Float3 hardware;
        HUColorCurve curve;
    };

    // The VRT colour curve before a CT window was mapped onto it, and the
    // curve that mapping produced.
    struct WindowCurveAnchor {
        HUColorCurve original;
        HUColorCurve last;
    };

    static constexpr ClosedRange<float> hotspotRadiusRange{1, 40};

    // The tissue preset and the table suppression start from the settings.
    WorkspaceVRT(Workspace& workspace, const StationConfiguration& settings);
    virtual ~WorkspaceVRT();

    // ---- Volume rendering ------------------------------------------------

    Property<Tissue> tissue;  // from the `tissuePreset` setting
    Property<VRTCrop> vrtCrop{this, {}};
    Property<VRTLook> vrtLook{this, {}};
    Property<std::optional<Quaternion>> vrtOrientation{this, std::nullopt};
    std::optional<CancellationToken> vrtSnap;
    Property<float> hotspotRadiusMM{this, 18};
    Property<float> boneOpacity{this, 0.52f};
    float sourceActivityPeak = 0;
    float vrtActivityLimit = 30;
    Property<Float4> hardwareColor{this, {0.74f, 0.85f, 0.98f, 1.0f}};
    Property<std::optional<Float3>> vrtLumenOrigin{this, std::nullopt};
    Property<std::optional<QString>> vrtLesionID{this, std::nullopt};
    std::optional<GalleryCache> galleryCache;
    std::optional<WindowCurveAnchor> windowCurveAnchor;
    Property<bool> vrtExportPresented{this, false};

    // ---- Sculpting and the couch ----------------------------------------------

    WorkspaceSculpting& sculpt() { return *sculpt_; }
    const WorkspaceSculpting& sculpt() const { return *sculpt_; }

    // ---- The look ---------------------------------------------------------

    virtual void tissueDidChange(Tissue previous);
    // The preset chosen from the gallery or a menu. Another preset is set
    // (and `tissueDidChange` runs); the current one again resets the look's
    // curve, colour curve and filter id, forgets the window anchor and
    // applies the preset's window, in or out of VRT.
    void chooseTissue(Tissue tissue);
    // A saved custom preset over its base tissue: nothing when the base
    // names no preset, there is no anatomy or the base does not take its
    // modality, the curve is not eight values in 0 … 1, or opacity or depth
    // is not finite. Otherwise the base preset, then curve, colour curve, no
    // filter id, opacity (0 … 2) and depth shading (0 … 1) one by one, then
    // the colour curve's filter window, else the saved window, when finite.
    void applyCustomTransfer(const CustomVRTTransfer& custom);
    // A colour curve (none: clear it) with its filter id: a curve derived
    // from a preset first switches to that preset; a curve that is only its
    // base curve is stored as none. The window stored on every pane is the
    // stored curve's filter window, else the curve's native window, else the
    // previous curve's native window; with no curve at all, the preset's.
    void applyColorCurve(const std::optional<HUColorCurve>& curve, const std::optional<QString>& filterID);
    void applyVRTWindow(float width, float level, const std::optional<QString>& presetName);
    // Turns the pane's VRT camera to the face: playback stops, the
    // projection angle goes into `vrtOrientation`, then 16 eased steps of
    // 16 ms on the task scheduler. A new snap stops the running one where
    // it is.
    void snapVRT(VRTFace face, Pane pane);

    // ---- Observable state --------------------------------------------------

    // The patient box around the anatomy and emission volumes.
    std::optional<VRTBounds> vrtBounds() const;
    // The lesion marks of the patient notes on the current anatomy.
    std::vector<ImageMeasurement> vrtLesions() const;
    std::shared_ptr<LesionMask> vrtLesion() const;
    float displayedActivityPeak() const;

    // ---- Saved workspaces ---------------------------------------------------

    // The VRT state as it is now, and written back in the order that keeps
    // the tissue's follow-up as a change of the tissue makes it.
    VRTState captureVRTState() const;
    void applyVRTState(const VRTState& state);

private:
    void tissueDidSet(const Tissue& previous);

    std::unique_ptr<WorkspaceSculpting> sculpt_;
};

}  // namespace cardenor
