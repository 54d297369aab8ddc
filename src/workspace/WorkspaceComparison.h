#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "browser/BrowserStudy.h"
#include "platform/Published.h"
#include "scene/PaneGridPreset.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;

// The comparison rows of a window's grid: the current scan in row 0 over a
// prior scan in row 1, the scans of the browser offered for them, and the
// alignment of the prior row's patient z to the current row's. A part of
// its workspace, made with it; its properties announce their changes
// through the workspace's `changed`.
class WorkspaceComparison : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;
    template <typename T>
    using Property = Published<WorkspaceComparison, T>;

    // A scan of the browser offered for a comparison row: a study and one
    // of its acquisitions.
    struct ScanChoice {
        BrowserStudy study;
        BrowserAcquisition acquisition;
        // study id "|" acquisition id, nothing escaped: compared whole,
        // never split.
        QString identifier() const { return study.id + u'|' + acquisition.id; }
        // The acquisition's title and its date and time text, the empty
        // ones left out, joined by " · ".
        QString label() const;
    };

    explicit WorkspaceComparison(Workspace& workspace);

    Property<bool> comparing{this, false};
    Property<std::vector<QString>> rowSources{this, {QString(), QString()}};
    Property<std::optional<float>> scanOffset{this, std::nullopt};
    float scanScale = 1;
    Property<QString> scanAlignment{this, {}};

    // ---- Comparison rows and scan alignment -------------------------------

    // The grid the study launcher compares in: 2 × 4.
    static constexpr PaneGridPreset comparisonPreset{2, 4, false};
    // Lays out the current scan in row 0 and the prior scan in row 1 of an
    // even grid of at most 12 panes: the explicit choices first, else the
    // rows shown before, else the newest scan (of the listed studies) and an
    // older one of another study of the same patient, else another scan of
    // the same study. Any other grid changes nothing.
    void applyComparison(const PaneGridPreset& preset, const std::vector<QString>& studies = {},
                         const std::vector<ScanChoice>& choices = {});
    // Fills row 0 or 1 with the scan's default pair (empty without a scan),
    // one pane role per slot, and aligns the rows again when they were.
    void loadComparisonRow(const std::optional<ScanChoice>& choice, int row);
    // The preset pane count halved, at least 1.
    int panesPerComparisonRow() const;
    void endComparison();
    bool canSyncComparisonRows() const;
    // Aligns the prior comparison row to the current one, then shows the
    // target's view again.
    void alignScans(Workspace& target, bool matchingLandmark);
    // The alignment command: aligns from the active slot, or, when aligned,
    // only drops the offset.
    void toggleScanAlignment(bool matchingLandmark);
    // After the volume of comparison slot `slot` was replaced: keeps a
    // landmark offset that still holds, else aligns automatically.
    void realignScans(const VolumePtr& replaced, int slot);

    // ---- Scans of the browser ---------------------------------------------

    // Among `choices`, the scan of study `study` that a launcher acquisition
    // names: of the scans whose series all belong to it, the one with its
    // id, else the only one.
    static std::optional<ScanChoice> scanChoice(const BrowserAcquisition& matching, const QString& study,
                                                const std::vector<ScanChoice>& choices);
    // The scans of the browser that hold volumes or reference series, in
    // the browser's order.
    std::vector<ScanChoice> allBrowserSeries() const;
    // Newest first: the greater day text, then the greater minute (none: −1).
    // A strict ranks-before rule, used stably.
    static bool scanOrder(const ScanChoice& a, const ScanChoice& b);
};

}  // namespace cardenor
