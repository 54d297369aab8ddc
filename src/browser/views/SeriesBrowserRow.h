#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "browser/BrowserSeries.h"
#include "browser/DragGesture.h"

class QAbstractButton;

namespace cardenor {

class DragStarter;
class WorkstationDragSource;

// One series of the series browser: a plain button whose face is the label
// content the browser builds (thumbnail, name, details), with a
// WorkstationDragSource over it. A click runs `action`; dragging it 3
// pixels or more drags the series (copy) onto a pane; with
// `allowsFusionDrag` (emission volumes) an Alt-drag or a right-button drag
// carries the same series with `fusionOnly` set. The button gives the
// row's accessible element, named by the series name, and keyboard
// activation runs `action` too.
class SeriesBrowserRow : public QWidget {
    Q_OBJECT
public:
    // `item` has `fusionOnly` false; the row takes `label`.
    SeriesBrowserRow(BrowserSeries item, QString name, bool allowsFusionDrag, std::function<void()> action,
                     QWidget* label, QWidget* parent = nullptr);
    SeriesBrowserRow(BrowserSeries item, QString name, bool allowsFusionDrag, std::function<void()> action,
                     QWidget* label, std::shared_ptr<DragStarter> starter, QWidget* parent = nullptr);

    // What the drag source of a series row offers.
    static DragSourceConfiguration dragConfiguration(const BrowserSeries& item, const QString& name,
                                                     bool allowsFusionDrag, std::function<void()> action);

    const BrowserSeries& item() const { return item_; }
    const QString& name() const { return name_; }
    bool allowsFusionDrag() const { return allowsFusionDrag_; }
    QAbstractButton* button() const { return button_; }
    QWidget* label() const { return label_; }
    WorkstationDragSource* dragSource() const { return source_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BrowserSeries item_;
    QString name_;
    bool allowsFusionDrag_;
    QAbstractButton* button_;
    QWidget* label_;
    WorkstationDragSource* source_;
};

}  // namespace cardenor
