#pragma once

#include <QWidget>

#include <functional>

class QKeyEvent;

namespace cardenor {

// An invisible, focusable widget that captures the next key presses while
// a shortcut is recorded. Active, it takes the focus (a queued request that
// runs only if it is still active) and hands every key press to its
// handler once, shortcuts and menu keys included; inactive, it takes
// nothing and gives up the focus if it has it.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(const QKeyEvent&)>;

    explicit ShortcutRecorder(QWidget* parent = nullptr);

    // Active with a handler, or inactive (the handler is dropped).
    void update(bool active, Handler receive);
    bool isRecording() const { return bool(receive_); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Handler receive_;
};

}  // namespace cardenor
