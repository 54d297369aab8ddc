#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

#include "app/ViewerTabChrome.h"
#include "planar/ReferenceSeries.h"

class QHBoxLayout;

namespace cardenor {

class AnnotationPresenter;
class FolderStatusRow;
class PositionReadout;
class SeriesBrowserSidebar;
class SheetPresenter;
class ToolColumn;
class ViewerTabStrip;
class Workspace;
class WorkstationContent;

// What fills the places of the open-study frame: the viewer tab strip with
// its chrome reader, the series browser column, the folder status of the
// status bar, the position readout, the annotation editor's host, the tool
// column's content and the three sheets (reference images, fusion review,
// import notices), each bound both ways to its value. It follows the
// window's workspace and the shown and active ones as the frame chooses
// them.
class WorkstationPlaces : public QObject {
    Q_OBJECT
public:
    explicit WorkstationPlaces(WorkstationContent& content);
    ~WorkstationPlaces() override;

    // The frame chose its shown, command or active workspace anew.
    void chooseShown(Workspace& m, Workspace& command, Workspace& active);
    void refresh();

    // Opens the reference sheet for a series (none closes it).
    void showReference(std::optional<ReferenceSeries> series);

    ViewerTabStrip* tabStrip() const { return tabStrip_; }
    ViewerTabChrome::Reader* chromeReader() const { return chromeReader_; }
    const ViewerTabChrome::Metrics& tabChrome() const { return tabChrome_; }
    SeriesBrowserSidebar* browser() const { return browser_; }
    FolderStatusRow* folderStatus() const { return folderStatus_; }
    PositionReadout* positionReadout() const { return readout_; }
    AnnotationPresenter* annotations() const { return annotations_; }
    ToolColumn* toolColumn() const { return tools_; }
    SheetPresenter* referenceSheet() const { return referenceSheet_; }
    SheetPresenter* fusionSheet() const { return fusionSheet_; }
    SheetPresenter* noticesSheet() const { return noticesSheet_; }

private:
    void applyTabChrome(const ViewerTabChrome::Metrics& metrics);
    void noteLibraryChange(const void* property);
    void noteShownChange(const void* property);
    void noteActiveChange(const void* property);
    void scheduleRefresh();

    WorkstationContent& content_;
    QPointer<Workspace> library_;
    QPointer<Workspace> m_;
    QPointer<Workspace> active_;
    QMetaObject::Connection shownConnection_;
    QMetaObject::Connection activeConnection_;
    bool pending_ = false;

    QHBoxLayout* tabsRow_ = nullptr;
    ViewerTabStrip* tabStrip_ = nullptr;
    ViewerTabChrome::Reader* chromeReader_ = nullptr;
    ViewerTabChrome::Metrics tabChrome_;
    SeriesBrowserSidebar* browser_ = nullptr;
    FolderStatusRow* folderStatus_ = nullptr;
    PositionReadout* readout_ = nullptr;
    AnnotationPresenter* annotations_ = nullptr;
    ToolColumn* tools_ = nullptr;
    SheetPresenter* referenceSheet_ = nullptr;
    SheetPresenter* fusionSheet_ = nullptr;
    SheetPresenter* noticesSheet_ = nullptr;
};

}  // namespace cardenor
