#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "viewport/views/Viewport.h"

namespace cardenor {

class AnchoredPopup;
class DICOMCorners;
class PaneButton;
class PlanarNMView;
class SnapshotAnchor;
class Workspace;

// The view of a grid slot that a slot workspace serves (`parent`'s
// `assignedPanes` entry for `index`). It shows, in this order of choice:
// the planar NM viewer when the slot's reference series has frames and
// the shown one has a planar volume; the captured image of the shown
// frame, stretched into the cell keeping its aspect, with its corners, a
// frame stepper and the active outline; otherwise the viewport of the
// slot's focused pane. The shown frame is the slot's `referenceFrame` kept
// within the series' frames. Over it sits the "Assign series to pane"
// button, whose popover lists the study's volumes and reference series.
//
// The content is made again only when what it is changes (another kind,
// series or pane); frame steps, text and selection changes update it in
// place, once per burst of changes of the two workspaces.
class AssignedPane : public QWidget {
    Q_OBJECT
public:
    enum class Kind { planar, captured, viewport };

    AssignedPane(Workspace& parent, std::shared_ptr<Workspace> slot, int index, int number,
                 Viewport::Environment environment = {}, QWidget* parentWidget = nullptr);
    ~AssignedPane() override;

    Workspace& slot() const { return *slot_; }
    int index() const { return index_; }
    int number() const { return number_; }
    void setNumber(int number);
    // The comparison row whose badge the corners show; none for none.
    void setScanBadgeRow(std::optional<int> row);
    std::optional<int> scanBadgeRow() const { return badgeRow_; }

    // What a slot workspace shows.
    static Kind kindOf(const Workspace& slot);
    Kind kind() const { return kind_; }
    // The frame shown now (captured and planar content).
    int shownFrame() const;

    // Runs a pending refresh now (tests; the event loop does it on its own).
    void refreshNow();

    // ---- Children, for tests -----------------------------------------------
    Viewport* viewport() const { return viewport_; }
    PlanarNMView* planarView() const { return planar_; }
    QWidget* capturedImage() const;
    DICOMCorners* corners() const { return corners_; }
    PaneButton* previousFrameButton() const { return previous_; }
    PaneButton* nextFrameButton() const { return next_; }
    SnapshotAnchor* snapshotAnchor() const { return anchor_; }
    PaneButton* assignButton() const { return assignButton_; }
    AnchoredPopup* popover() const { return popover_; }
    bool assigning() const { return popover_ != nullptr; }
    // The rectangle the captured image is drawn in (cell coordinates).
    QRectF imageRect() const;
    bool showsActiveOutline() const;

    static constexpr int popoverWidth = 250;

signals:
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class CapturedImage;

    void scheduleRefresh();
    void refresh();
    void clearContent();
    void buildContent();
    void place();
    void activate();
    void step(int delta);
    void toggleAssigning();
    QWidget* makePopoverContent();
    bool textVisible() const;
    QColor accent() const;
    // Gives the content's corner overlay the comparison row badge, if any.
    void showScanBadge(DICOMCorners* corners);

    QPointer<Workspace> parent_;
    std::shared_ptr<Workspace> slot_;
    int index_;
    int number_;
    Viewport::Environment environment_;
    std::optional<int> badgeRow_;
    bool pending_ = false;

    Kind kind_ = Kind::viewport;
    QString seriesID_;  // of planar and captured content
    Pane pane_ = Pane::fused;  // of viewport content
    bool built_ = false;
    int cornerFrame_ = -1;  // the frame the corners describe
    int labelled_ = 0;      // the number the assign button's label carries

    SnapshotAnchor* anchor_ = nullptr;
    Viewport* viewport_ = nullptr;
    PlanarNMView* planar_ = nullptr;
    CapturedImage* captured_ = nullptr;
    DICOMCorners* corners_ = nullptr;
    QWidget* stepper_ = nullptr;
    PaneButton* previous_ = nullptr;
    PaneButton* next_ = nullptr;
    PaneButton* assignButton_;
    QPointer<AnchoredPopup> popover_;
};

}  // namespace cardenor
