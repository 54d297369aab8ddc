#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "browser/BrowserSeries.h"
#include "browser/BrowserStudy.h"
#include "planar/ReferenceSeries.h"
#include "scene/Pane.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace cardenor {

class FolderStatusRow;
class Volume;
class Workspace;

// ---- Values of the series browser column ------------------------------------

// The header of a study or acquisition block.
struct BrowserHeader {
    QString title;
    QString subtitle;
    std::int64_t count = 0;
    bool expanded = false;
    friend bool operator==(const BrowserHeader&, const BrowserHeader&) = default;
};

// A study of one acquisition reads "study · acquisition" (the study title
// once when both are equal) with the acquisition's date and time and its
// series count; a study of several acquisitions reads its title and counts
// the union of their series.
BrowserHeader studyHeader(const BrowserStudy& study);
BrowserHeader acquisitionHeader(const BrowserAcquisition& acquisition);
// "Expanded" or "Collapsed", "<count> series", the subtitle; the non-empty
// ones joined by ", ".
QString browserHeaderValue(const BrowserHeader& header);

// The loaded series: volumes and reference series.
std::int64_t browserSeriesCount(const Workspace& library);
// The drag hint shows while there are volumes; the empty text while there
// is no series at all.
bool showsBrowserDragHint(const Workspace& library);
bool showsBrowserEmptyText(const Workspace& library);
// "<w> × <h> · <d> slices".
QString browserVolumeSizeText(const Volume& volume);
// "Series <number> · <frames> frames".
QString browserReferenceDetail(const ReferenceSeries& series);
// The volume shows in the active slot workspace (as anatomy or emission).
bool isBrowserVolumeShown(const Workspace& library, const Volume& volume);

BrowserSeries browserVolumePayload(const Workspace& library, const Volume& volume);
BrowserSeries browserReferencePayload(const Workspace& library, const ReferenceSeries& series);

// Where a clicked row goes: paired with the study shown (`pair`), dropped
// on grid slot `slot` with the pane role there, or shown in the reference
// sheet (`sheet`).
struct BrowserRoute {
    enum class Kind { pair, drop, sheet };
    Kind kind = Kind::pair;
    int slot = 0;
    std::optional<Pane> role;
    friend bool operator==(const BrowserRoute&, const BrowserRoute&) = default;
};
// A volume: onto the active slot when one is set, else paired when its
// study is the first listed, else onto the focused pane (paired when that
// pane is not laid out).
BrowserRoute browserVolumeRoute(const Workspace& library, const QString& studyID);
// A reference series: a planar NM series (or any series while a slot is
// active) onto the active slot, the focused pane or pane 0, without role;
// any other series into the sheet.
BrowserRoute browserReferenceRoute(const Workspace& library, const ReferenceSeries& series);

// A click on a volume row: back to the main layout, then its route.
void openBrowserVolume(Workspace& library, const std::shared_ptr<Volume>& volume, const QString& studyID);
// A click on a reference row: a planar NM series (or any series while a
// slot is active) goes to the active slot, the focused pane or pane 0;
// any other series is returned, for the reference sheet.
std::optional<ReferenceSeries> openBrowserReference(Workspace& library, const ReferenceSeries& series);

// ---- The column ----------------------------------------------------------------

namespace browser_detail {
class StudyBlock;
}

// The series browser column: header with the series count, the folder
// status while loading, the drag hint or the empty text, and the study
// blocks with their acquisitions, volume rows (thumbnail, modality badge,
// name, size) and reference rows. Blocks are made again only when the
// tree's series change; expansion and the shown rows follow in place.
class SeriesBrowserSidebar : public QWidget {
    Q_OBJECT
public:
    using ReferenceOpener = std::function<void(const ReferenceSeries&)>;

    SeriesBrowserSidebar(Workspace& library, ReferenceOpener openReference, QWidget* parent = nullptr);
    ~SeriesBrowserSidebar() override;

    // Expand and collapse run in 0.16 s unless reduce motion is on (Qt
    // reports no such desktop setting: off unless switched on).
    static void setReduceMotion(bool on);
    static bool reduceMotion();
    static constexpr int animationMilliseconds = 160;

    void refresh();

    QLabel* countLabel() const { return count_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* emptyLabel() const { return empty_; }
    FolderStatusRow* statusRow() const { return status_; }
    QScrollArea* list() const { return scroll_; }
    // How many times the blocks were made (tests: not on every change).
    int builds() const { return builds_; }

private:
    void rebuild();

    QPointer<Workspace> library_;
    ReferenceOpener openReference_;
    QLabel* count_;
    FolderStatusRow* status_;
    QLabel* hint_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* blocks_;
    std::vector<browser_detail::StudyBlock*> studies_;
    QString structure_;
    int builds_ = 0;
};

}  // namespace cardenor
