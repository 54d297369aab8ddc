#pragma once

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/WidthLevel.h"
#include "scene/HUColorCurve.h"
#include "vrt/VRTTransferGraphModel.h"

class QComboBox;
class QLabel;
class QToolButton;

namespace cardenor {

class NodeColorWell;

// The HU/opacity transfer graph of the VRT tool panel: every layer of a
// colour curve as a colour-graded shape over the HU histogram, with "+ Add
// Filter", the layer list, the colour well, the read-out and the trash
// above and below the plot. Nodes, segments and whole layers are dragged,
// stops inserted by double click, colours picked through the shared colour
// panel; with the focus, Backspace and Delete delete the selected filter.
//
// Its host, the curve editor, hands it on every update, in this order, the
// native window, the edit that receives committed curves, the histogram,
// then the curve; on teardown it detaches the graph, after which no edit
// reaches the workspace. The rules live in VRTTransferGraphModel.
class VRTTransferGraph : public QWidget {
    Q_OBJECT
public:
    using Edit = VRTTransferGraphModel::Edit;

    explicit VRTTransferGraph(QWidget* parent = nullptr, VRTTransferGraphModel::Clock clock = {});
    ~VRTTransferGraph() override;

    void setNativeWindow(std::optional<WidthLevel> window) { model_.setNativeWindow(window); }
    void setEdit(Edit edit) { model_.setEdit(std::move(edit)); }
    void setHistogram(std::vector<float> bins);
    // Installs the curve to edit; a curve equal to the one shown only
    // refreshes the controls.
    void update(const HUColorCurve& curve) { model_.update(curve); }
    using QWidget::update;
    // Cuts the graph from its host: a drag not yet delivered is dropped and
    // later edits go nowhere.
    void detach() { model_.detach(); }

    const HUColorCurve& curve() const { return model_.curve(); }
    const std::optional<WidthLevel>& nativeWindow() const { return model_.nativeWindow(); }
    const std::vector<float>& histogram() const { return model_.histogram(); }
    bool isAttached() const { return model_.isAttached(); }
    VRTTransferGraphModel& model() { return model_; }
    const VRTTransferGraphModel& model() const { return model_; }

    // The controls, for tests and assistive technology.
    QToolButton& addButton() const { return *add_; }
    QComboBox& list() const { return *list_; }
    QToolButton& trash() const { return *trash_; }
    NodeColorWell& well() const { return *well_; }
    QLabel& detail() const { return *detail_; }
    // The context menu last shown; null when none is.
    QMenu* contextMenu() const { return menu_; }
    const QTimer& dragTimer() const { return dragTimer_; }

    void deleteFilter();
    void pickFilterColor() { pickColor(false); }
    void pickNodeColor() { pickColor(true); }
    void deleteNode() { model_.deleteNode(); }
    // The well's action: a colour the user moved to.
    void recolor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutControls();
    void rebuildList();
    void syncControls();
    void releaseWell();
    void pickColor(bool forNode);
    void showMenu(const std::vector<VRTTransferGraphModel::MenuItem>& items, QPoint globalPosition);

    VRTTransferGraphModel model_;
    QTimer dragTimer_;
    bool syncingWell_ = false;
    QToolButton* add_;
    QComboBox* list_;
    QToolButton* trash_;
    NodeColorWell* well_;
    QLabel* detail_;
    QPointer<QMenu> menu_;
};

}  // namespace cardenor
