#pragma once

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "scene/Pane.h"
#include "scene/SlabSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

namespace cardenor {

class Workspace;

// The small panel that sets the slab of one pane: on or off, its thickness
// (1 to 50 mm, by slider or typed in the user's locale) and its projection.
// Every edit goes straight into the workspace's slab table as one change;
// the panel follows the table when it changes and keeps no state of its own.
class SlabOptions : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 190;

    SlabOptions(Workspace& m, Pane pane, QWidget* parent = nullptr);

    // The pane's entry, or the default slab (off, MIP) when it has none.
    SlabSettings currentSlab() const;

    // The thickness as the field shows it: 0 or 1 fraction digit.
    static QString thicknessText(double millimetres, const QLocale& locale);
    // A typed thickness, or none when it is not a finite number.
    static std::optional<double> parseThickness(const QString& text, const QLocale& locale);

    QCheckBox* toggle() const { return toggle_; }
    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }
    QComboBox* projection() const { return projection_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void setThickness(double millimetres);

    QPointer<Workspace> m_;
    Pane pane_;
    QCheckBox* toggle_;
    QSlider* slider_;
    QLineEdit* field_;
    QComboBox* projection_;
};

}  // namespace cardenor
