#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "display/WindowBarMath.h"
#include "scene/Palette.h"
#include "scene/Pane.h"

namespace cardenor {

class AccessibleSlider;
class AnchoredPopup;
class CTWindowLibrary;
class ExactWindowField;
class StationPreferences;
class Workspace;

// The narrow vertical window bar beside a pane's image: the pane's CT/MR
// window as two handles on a grey strip, or its emission range on the
// colour-table strip, with the two limits as numbers above and below. The
// reader drags a limit (in volume rendering also the whole CT window),
// types an exact limit into a number, or opens the bar's menu with a right
// click or a Control-click: CT presets, or "Clear Fusion" and the colour
// tables. Every change goes straight into the workspace; the bar keeps only
// what a drag needs.
class IntensityWindowControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 24;
    static constexpr int labelHeight = 16;
    static constexpr int spacing = 5;
    static constexpr int hitMargin = 3;

    // `anatomical`: true for a CT/MR window bar, false for an emission bar,
    // none to follow the pane's role.
    IntensityWindowControl(Workspace& model, Pane pane, Palette palette, const QString& paneTitle,
                           bool onLightBackground, std::optional<bool> anatomical, CTWindowLibrary& library,
                           StationPreferences& preferences, QWidget* parent = nullptr);

    // Inputs the pane view keeps current.
    void setColourTable(Palette palette);
    void setPaneTitle(const QString& title);
    void setOnLightBackground(bool light);
    // Whether pane texts are shown: hidden value labels keep their place
    // but take no clicks.
    void setTextVisible(bool visible);
    bool textVisible() const { return textVisible_; }

    bool isAnatomical() const;
    QString unitText() const;
    // The limit a handle stands for (the centre reads the lower one).
    Decimal value(WindowBarHandle handle) const;
    ClosedRange<double> scaleRange() const;
    ClosedRange<double> huScale() const { return huScale_; }
    bool usesActivityScale() const;
    WindowBarScale scale() const;

    // The strip column inside the bar, and the y (bar coordinates) of the
    // upper and lower limit; nothing when the scale has no span.
    QRect columnRect() const;
    std::optional<std::pair<double, double>> limitPositions() const;
    std::optional<WindowBarHandle> dragging() const;

    // Applies a limit as a drag, a typed value or a slider does.
    void apply(const Decimal& value, WindowBarHandle handle);

    ExactWindowField* maximumField() const { return maximumField_; }
    ExactWindowField* minimumField() const { return minimumField_; }
    AccessibleSlider* maximumSlider() const { return maximumSlider_; }
    AccessibleSlider* minimumSlider() const { return minimumSlider_; }
    bool isMenuOpen() const;
    QWidget* menuContent() const;
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void relayout();
    void configureFields();
    void drag(double translation);
    void closeMenu();
    const QImage& stripImage();

    QPointer<Workspace> model_;
    Pane pane_;
    Palette palette_;
    QString paneTitle_;
    bool onLightBackground_;
    std::optional<bool> anatomical_;
    CTWindowLibrary& library_;
    StationPreferences& preferences_;
    bool textVisible_ = true;

    ClosedRange<double> huScale_{-1024, 3071};
    std::optional<std::pair<float, float>> seenWindow_;
    QString seenVolume_;
    std::optional<WindowBarDrag> drag_;
    double pressY_ = 0;

    ExactWindowField* maximumField_;
    ExactWindowField* minimumField_;
    AccessibleSlider* maximumSlider_;
    AccessibleSlider* minimumSlider_;
    QPointer<AnchoredPopup> menu_;
    QImage stripImage_;
    std::optional<Palette> stripPalette_;
    // What the bar drew last, so that changes elsewhere in the workspace
    // (a slice scrolled, a cursor moved) cost no redraw.
    struct Drawn {
        Decimal upper;
        Decimal lower;
        WindowBarScale scale;
        QString unit;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
};

}  // namespace cardenor
