#include "platform/views/PaletteFollow.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "theme/Contrast.h"

namespace cardenor {

namespace {

class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget& widget, std::function<void()> restyle);

    void run()
    {
        if (running_) return;
        running_ = true;
        restyle_();
        running_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange: run(); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> restyle_;
    bool running_ = false;
};

// Tells the followers of a change of the application palette. A widget
// whose own palette sets every role that changed (a selection colour taken
// from the application) hears nothing from its parent, so each follower
// also hears this, once the change has reached every widget.
class ApplicationPalette : public QObject {
public:
    static ApplicationPalette& shared()
    {
        static ApplicationPalette* watcher = [] {
            auto* made = new ApplicationPalette(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *watcher;
    }

    void add(PaletteFollower* follower) { followers_.push_back(follower); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every event of the application passes here: the type is tested first.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance() && !queued_) {
            queued_ = true;
            QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    void tell()
    {
        queued_ = false;
        std::erase_if(followers_, [](const QPointer<PaletteFollower>& f) { return f.isNull(); });
        const std::vector<QPointer<PaletteFollower>> now = followers_;
        for (const QPointer<PaletteFollower>& follower : now)
            if (follower) follower->run();
    }

    std::vector<QPointer<PaletteFollower>> followers_;
    bool queued_ = false;
};

PaletteFollower::PaletteFollower(QWidget& widget, std::function<void()> restyle)
    : QObject(&widget), restyle_(std::move(restyle))
{
    widget.installEventFilter(this);
    if (QCoreApplication::instance()) ApplicationPalette::shared().add(this);
    run();
}

}  // namespace

void followPalette(QWidget& widget, std::function<void()> restyle) { new PaletteFollower(widget, std::move(restyle)); }

void followTextHue(QWidget& widget, const QColor& hue)
{
    followPalette(widget, [&widget, hue] {
        const QWidget* behind = widget.parentWidget() ? widget.parentWidget() : &widget;
        QPalette colours;
        colours.setColor(QPalette::WindowText, accentText(hue, behind->palette().color(QPalette::Window)));
        widget.setPalette(colours);
    });
}

}  // namespace cardenor

