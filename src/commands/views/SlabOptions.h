#pragma once

#include <QPointer>
#include <QWidget>

#include "workspace/Pane.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

namespace cardenor {

class Workspace;

// The small panel that sets the slab of one pane: on or off, its thickness
// (1 to 50 mm) and its projection. Every edit goes straight into the
// workspace's slab table; the panel follows the table when it changes.
//
// Completed by the command toolbar work: the thickness slider beside the
// field, and the field's locale-following text form. Until then a spin box
// carries the thickness.
class SlabOptions : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 190;

    SlabOptions(Workspace& m, Pane pane, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    QDoubleSpinBox* thickness() const { return thickness_; }
    QComboBox* projection() const { return projection_; }

private:
    void refresh();

    QPointer<Workspace> m_;
    Pane pane_;
    QCheckBox* toggle_;
    QDoubleSpinBox* thickness_;
    QComboBox* projection_;
};

}  // namespace cardenor
