#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <array>
#include <memory>

#include "platform/views/OneLineText.h"

class QHBoxLayout;
class QLabel;

namespace cardenor {

class StationPreferences;
class TracerValueEditor;
class Volume;
class Workspace;

// The one-line strip of the workstation window with the radiopharmaceutical
// information of the emission series on screen: the tracer rows with the
// dose in the configured unit, or, when the series carries a documented
// administration, the tracer names, editors for the injection time, the
// acquisition time and the injected dose, and the uptake time. Edits go to
// the window's workspace, which recalibrates the SUV of the study. It
// scrolls sideways without scroll bars and follows the workspace and the
// settings in place; editors are made anew only for another volume or dose
// unit. Narrower than its content, it cuts its texts with an ellipsis, the
// whole text as their tool tip (the tracer names first, then the uptake
// time, the rows from the last), each down to a few letters and then to the
// ellipsis alone, and scrolls only where its editors alone do not fit; it
// asks its row for room again whenever its content changes.
class TracerStrip : public QScrollArea {
    Q_OBJECT
public:
    enum class Form { none, rows, editable };

    // `model`: the workspace of the panes on screen (the active slot);
    // `library`: the window's workspace, whose browser studies are searched
    // and which receives the edits.
    TracerStrip(Workspace& model, Workspace& library, StationPreferences& preferences, QWidget* parent = nullptr);

    // The active slot changed.
    void setModel(Workspace& model);

    Form form() const { return form_; }
    // The texts held whole: the rows, or the names and the uptake text.
    QStringList texts() const;
    // Their labels, which show them cut where the strip is too narrow.
    const std::vector<OneLineText*>& labels() const { return labels_; }
    // The three editors of the editable strip: injection time, acquisition
    // time, injected dose.
    const std::array<TracerValueEditor*, 3>& editors() const { return editors_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A mouse wheel turned up or down scrolls the strip sideways.
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void clear();
    QLabel* addLabel(const QString& text);
    void setWhole(std::size_t label, const QString& text);
    // Shows each text whole, or cut with an ellipsis where the strip lacks room.
    void fit();

    QPointer<Workspace> model_;
    QPointer<Workspace> library_;
    StationPreferences& preferences_;
    QMetaObject::Connection modelConnection_;
    QWidget* content_;
    QHBoxLayout* row_;
    Form form_ = Form::none;
    std::vector<OneLineText*> labels_;
    std::array<TracerValueEditor*, 3> editors_{};
    QString editorIdentity_;  // volume id + doseUnit
};

}  // namespace cardenor
