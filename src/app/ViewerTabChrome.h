#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace cardenor {

// The geometry of the viewer tabs bar next to the window's own buttons:
// how far the tabs start from the content's left edge so that they clear
// the title-bar buttons, and how tall the bar is so that it matches the
// title strip drawn over the content.
//
// On Linux the window manager draws its buttons outside the content, so
// the reader finds none and the bar keeps leading 86 and height 38; the
// measure stays a plain function that tests feed made-up rectangles.
namespace ViewerTabChrome {

struct Metrics {
    double leading = 86;
    double height = 38;
    friend bool operator==(const Metrics&, const Metrics&) = default;
};

inline constexpr double minimumLeading = 86;
inline constexpr double buttonGap = 13;
inline constexpr double minimumHeight = 38;

// What a window shows of its chrome over the content, in window
// coordinates (y downwards): the close, minimise and zoom buttons that
// lie over the content, the content's frame, and the top of the area that
// no title strip covers.
struct WindowChrome {
    std::vector<QRectF> buttons;
    QRectF contentFrame;
    double layoutTop = 0;
};

// leading: 86, or the largest button right edge from the content's left
// edge plus 13 when that is more; height: 38, or the title strip's height
// (the layout top below the content's top; none when above) when more.
Metrics measure(const WindowChrome& chrome);

// Finds the chrome of the window of a widget; none without a window.
using ChromeSource = std::function<std::optional<WindowChrome>(const QWidget&)>;
// The platform's: no buttons over the content, no title strip.
std::optional<WindowChrome> platformChrome(const QWidget& widget);

// An invisible widget behind the tabs bar that measures its window on
// every move, resize and window change, and reports the metrics through
// `updated` later on the event loop, only when they differ from the last
// measured. It takes no clicks.
class Reader : public QWidget {
    Q_OBJECT
public:
    explicit Reader(QWidget* parent = nullptr, ChromeSource source = platformChrome);

    std::function<void(const Metrics&)> updated;
    const std::optional<Metrics>& last() const { return last_; }

    void measure();

protected:
    bool event(QEvent* event) override;

private:
    ChromeSource source_;
    std::optional<Metrics> last_;
};

}  // namespace ViewerTabChrome

}  // namespace cardenor
