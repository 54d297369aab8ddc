#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace cardenor {

// While a study is open, a close request of the window (its close button,
// the window manager) closes the study instead: the request is refused and
// the close-study action runs from the event loop, after the request has
// been handled. Quitting the application (Quit, logout) still closes the
// window. Installed on the window by the open-study frame and removed with
// it; an event filter installed by someone else stays.
class StudyWindowClose : public QObject {
    Q_OBJECT
public:
    explicit StudyWindowClose(std::function<void()> action, QObject* parent = nullptr);
    ~StudyWindowClose() override;

    // Watches `window`'s close requests (undoes an earlier installation first).
    void install(QWidget* window);
    void uninstall();
    QWidget* installedWindow() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> action_;
    QPointer<QWidget> window_;
};

}  // namespace cardenor
