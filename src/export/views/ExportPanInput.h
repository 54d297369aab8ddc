#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

#include "preferences/SettingsSource.h"

namespace cardenor {

// Wheel and middle-button drags over an export preview pane, seen through
// an application event filter so the pane keeps every click: the wheel
// becomes `scroll` (slices or notches), a middle drag that began inside
// becomes `pan` (points, x right, y down). It draws nothing and takes no
// clicks; it acts only for events of its own window while that window is
// active and no modal dialog is open. The `natural` setting is read from
// `settings` at each wheel event.
class ExportPanInput : public QWidget {
    Q_OBJECT
public:
    using Scroll = std::function<void(float delta)>;
    using Pan = std::function<void(double dx, double dy)>;

    explicit ExportPanInput(SettingsSource settings, QWidget* parent = nullptr);
    ~ExportPanInput() override;

    void setCallbacks(Pan pan, Scroll scroll);

    // A wheel step: the pixel delta / 10 when there is one, else notches of
    // the angle delta; turned round for a device-inverted event unless the
    // station's `natural` setting is on.
    static float wheelDelta(QPoint pixelDelta, QPoint angleDelta, bool inverted, bool natural);

    bool isFiltering() const { return filtering_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setFiltering(bool on);

    SettingsSource settings_;
    Scroll scroll_;
    Pan pan_;
    std::optional<QPointF> previous_;
    bool filtering_ = false;
};

}  // namespace cardenor
