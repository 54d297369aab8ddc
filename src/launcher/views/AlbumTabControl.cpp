/*
 * Turns clicks, menu choices, drags and accessibility actions on one album tab into calls of the
 * current handlers, and holds no album data beyond them. The owner replaces the handlers through
 * setHandlers; until the first call each input finds no handlers and does nothing. A drag passes
 * through enterDrag, then leaveDrag or performDrop, so that each hover(true) is answered by a
 * hover(false).
 */
#include "launcher/views/AlbumTabControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>

#include "launcher/AlbumStudyItem.h"

namespace cardenor {

namespace {

// A page tab whose selected state follows the album.
class AlbumTabAccessible : public QAccessibleWidget {
public:
    explicit AlbumTabAccessible(AlbumTabControl* control) : QAccessibleWidget(control, QAccessible::PageTab) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<const AlbumTabControl*>(widget())->isSelectedTab();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& action) override
    {
        // Pressing goes through click(), so it takes the same path as the mouse. The menu opens at
        // the control's centre, because an accessibility action brings no pointer position.
        auto* control = static_cast<AlbumTabControl*>(widget());
        if (action == pressAction()) control->click();
        else if (action == showMenuAction()) control->contextMenu()->popup(control->mapToGlobal(control->rect().center()));
    }
};

QAccessibleInterface* albumTabAccessible(const QString& className, QObject* object)
{
    // Qt passes the class name from the meta-object, namespace included, so this text must change
    // together with the class or namespace name. Null leaves the object to other factories.
    if (className == QLatin1String("cardenor::AlbumTabControl") && object && object->isWidgetType())
        return new AlbumTabAccessible(static_cast<AlbumTabControl*>(object));
    return nullptr;
}

}  // namespace

AlbumTabControl::AlbumTabControl(QWidget* parent) : QAbstractButton(parent), menu_(new QMenu(this))
{
    // The static initialiser runs once per process, so the factory is installed with the first
    // control and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(albumTabAccessible);
        return true;
    }();
    (void)installed;
    setAcceptDrops(true);
    setFocusPolicy(Qt::TabFocus);
    // The menu is built once; its actions look up handlers_ when triggered and so follow the
    // latest update.
    menu_->addAction(QStringLiteral("Edit Album…"), this, [this] {
        if (handlers_ && handlers_->edit) handlers_->edit();
    });
    menu_->addAction(QStringLiteral("Delete Album"), this, [this] {
        if (handlers_ && handlers_->remove) handlers_->remove();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (handlers_ && handlers_->select) handlers_->select();
    });
}

void AlbumTabControl::setHandlers(Handlers handlers)
{
    // Read before handlers_ is replaced, otherwise the comparison below could never see a change.
    const bool wasSelected = isSelectedTab();
    handlers_ = std::move(handlers);
    setAccessibleName(handlers_->name);
    if (wasSelected != handlers_->selected && QAccessible::isActive()) {
        // The flag names the state that changed, not its new value. A client reads the value back
        // from state(), so the new handlers must be in place before the event goes out.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

AlbumDragAnswer AlbumTabControl::enterDrag(bool fromThisProcess, const QMimeData& data)
{
    const AlbumDragAnswer answer = albumTabDragEntry(fromThisProcess, data.formats());
    if (answer == AlbumDragAnswer::copy && handlers_ && handlers_->hover) handlers_->hover(true);
    return answer;
}

void AlbumTabControl::leaveDrag()
{
    if (handlers_ && handlers_->hover) handlers_->hover(false);
}

bool AlbumTabControl::performDrop(const QMimeData& data)
{
    // An empty set never reaches the drop handler and the drop is refused.
    const std::set<QString> ids = albumTabDropIDs(data);
    bool accepted = false;
    if (!ids.empty() && handlers_ && handlers_->drop) accepted = handlers_->drop(ids);
    // Qt sends no leave event after a drop, so the highlight is taken away here, whether or not
    // the drop was accepted.
    leaveDrag();
    return accepted;
}

void AlbumTabControl::contextMenuEvent(QContextMenuEvent* event)
{
    menu_->popup(event->globalPos());
    event->accept();
}

void AlbumTabControl::dragEnterEvent(QDragEnterEvent* event)
{
    if (enterDrag(event->source() != nullptr, *event->mimeData()) == AlbumDragAnswer::copy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void AlbumTabControl::dragMoveEvent(QDragMoveEvent* event)
{
    // Needs no second look at the data: Qt sends move events only to a widget that accepted the
    // enter event.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AlbumTabControl::dragLeaveEvent(QDragLeaveEvent*) { leaveDrag(); }

void AlbumTabControl::dropEvent(QDropEvent* event)
{
    if (performDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace cardenor
