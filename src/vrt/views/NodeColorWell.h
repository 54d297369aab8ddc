#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QColorDialog;

namespace cardenor {

class NodeColorWell;

// The one colour panel of the application: a non-modal colour dialog
// without buttons or alpha, and the one well it currently edits. Every
// colour the user moves through goes to that well; deactivating the well
// disconnects it, and activating another well deactivates the first.
class ColorPanel : public QObject {
    Q_OBJECT
public:
    static ColorPanel& shared();

    // Makes `well` the one the panel edits, shows its colour and brings the
    // panel to the front.
    void activate(NodeColorWell& well);
    void deactivate(NodeColorWell& well);
    NodeColorWell* activeWell() const { return active_; }
    // The panel's dialog, made when first asked for.
    QColorDialog& dialog();

private:
    ColorPanel() = default;
    void colorChanged(const QColor& colour);

    QPointer<QColorDialog> dialog_;
    QPointer<NodeColorWell> active_;
    QMetaObject::Connection connection_;
};

// A colour swatch that edits its colour through the shared colour panel. A
// click runs `beforeClick`, then activates the well: it does not toggle.
// `colorChanged` follows every change of the colour, also one set by the
// program.
class NodeColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit NodeColorWell(QWidget* parent = nullptr);
    ~NodeColorWell() override;

    std::function<void()> beforeClick;

    QColor color() const { return color_; }
    void setColor(const QColor& colour);
    bool isActive() const { return ColorPanel::shared().activeWell() == this; }
    void activate() { ColorPanel::shared().activate(*this); }
    void deactivate() { ColorPanel::shared().deactivate(*this); }

    QSize sizeHint() const override { return {25, 18}; }

signals:
    void colorChanged(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor color_ = Qt::white;
};

}  // namespace cardenor
