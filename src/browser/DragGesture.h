#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace cardenor {

// What a workstation drag source offers: the payload of a plain drag, its
// MIME type, the operation, the text of the drag image, the click and the
// alternative payload.
struct DragSourceConfiguration {
    QByteArray item;          // the JSON bytes of a plain drag
    QString type;             // BrowserSeries::dragType or PaneDrag::dragType
    Qt::DropAction operation = Qt::CopyAction;  // copy for a series, move for a pane
    QString name;             // shown in the drag image
    std::function<void()> click;                // none: a click does nothing
    // The JSON bytes of the alternative drag (Alt, or the right button);
    // none: there is no alternative and the right button does nothing.
    std::function<QByteArray()> modifiedItem;
};

// The press, click and drag rules of a workstation drag source, apart from
// any widget. Positions are window coordinates in device-independent
// pixels.
//
// A press remembers where it began (the right button only when there is an
// alternative payload). A release with the pointer still on the source
// clicks, unless a drag has started: moving 3 pixels or more from the press
// starts one drag, whose payload is the alternative when asked for and
// offered, and forgets the press. The empty payload bytes stand for an
// encoding that failed: no drag starts, and the press is kept so that
// further movement tries again.
class DragGesture {
public:
    static constexpr double threshold = 3;

    void setConfiguration(std::optional<DragSourceConfiguration> configuration)
    {
        configuration_ = std::move(configuration);
    }
    const std::optional<DragSourceConfiguration>& configuration() const { return configuration_; }
    const std::optional<QPointF>& origin() const { return origin_; }

    void press(QPointF position) { origin_ = position; }
    // Whether the release clicks (the caller runs the click).
    bool release(bool inside);
    void rightPress(QPointF position);
    void rightRelease() { origin_.reset(); }
    // The payload bytes of the drag that this movement starts, if it starts
    // one; `alternative` asks for the alternative payload.
    std::optional<QByteArray> move(QPointF position, bool alternative);

private:
    std::optional<DragSourceConfiguration> configuration_;
    std::optional<QPointF> origin_;
};

}  // namespace cardenor
