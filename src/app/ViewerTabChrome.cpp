/*
 * Works out the inset and height of a tabs bar from a window's chrome and reports them when they
 * change. Reader reacts to layout events, asks its source for the chrome, runs the free measure
 * function on it and hands new metrics to its callback.
 */
#include "app/ViewerTabChrome.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>

#include "platform/views/ClickThrough.h"

namespace cardenor::ViewerTabChrome {

Metrics measure(const WindowChrome& chrome)
{
    Metrics metrics;
    // A button ending 90 from the content's left edge gives 90 + 13 = 103; one ending at 60 gives
    // 73, so the default 86 stands.
    for (const QRectF& button : chrome.buttons)
        metrics.leading = std::max(metrics.leading, button.right() - chrome.contentFrame.left() + buttonGap);
    const double strip = std::max(0.0, chrome.layoutTop - chrome.contentFrame.top());
    metrics.height = std::max(minimumHeight, strip);
    return metrics;
}

std::optional<WindowChrome> platformChrome(const QWidget& widget)
{
    const QWidget* window = widget.window();
    if (!window) return std::nullopt;
    WindowChrome chrome;
    chrome.contentFrame = QRectF(window->rect());
    chrome.layoutTop = chrome.contentFrame.top();
    return chrome;
}

Reader::Reader(QWidget* parent, ChromeSource source) : QWidget(parent), source_(std::move(source))
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Reader::measure()
{
    if (!source_) return;
    const std::optional<WindowChrome> chrome = source_(*this);
    if (!chrome) return;
    const Metrics metrics = ViewerTabChrome::measure(*chrome);
    // last_ is empty before the first measurement, so that one is reported even when it equals the
    // defaults.
    if (last_ == metrics) return;
    last_ = metrics;
    // Reported later, never from inside a layout pass.
    QTimer::singleShot(0, this, [this, metrics] {
        if (updated) updated(metrics);
    });
}

bool Reader::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::LayoutRequest:
        measure();
        break;
    default:
        break;
    }
    return handled;
}

}  // namespace cardenor::ViewerTabChrome
