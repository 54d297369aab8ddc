/*
 * Gives widgets a name, value, state and actions for assistive technology through Qt's
 * accessibility framework. The setters in the accessible namespace keep what they are given on the
 * widget itself, as Qt's own accessible texts, dynamic properties or a child object, and mark the
 * widget as described. When Qt asks for an interface, the factory answers with SliderInterface for
 * an AccessibleSlider and with DescribedWidget for a marked widget. These interfaces keep no copy
 * of the data: they read the widget or the slider's model at each query, so a later change shows
 * without rebuilding them.
 */
#include "platform/views/Accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

#include <mutex>

#include "platform/views/Glyphs.h"

namespace cardenor {
namespace {

// Dynamic property names shared by the setters, which write them, and the interface and factory,
// which read them. A property that was not set reads as false or as empty text.
constexpr const char* describedKey = "cardenor.accessible.described";
constexpr const char* valueKey = "cardenor.accessible.value";
constexpr const char* selectableKey = "cardenor.accessible.selectable";
constexpr const char* selectedKey = "cardenor.accessible.selected";
constexpr const char* hiddenKey = "cardenor.accessible.hidden";

// The actions a widget offers assistive technology, kept as its child.
class ActionHolder : public QObject {
public:
    using QObject::QObject;
    // May be empty, as may the functions in the named list; doAction tests each before calling it.
    std::function<void()> press;
    std::vector<std::pair<QString, std::function<void()>>> named;
};

const ActionHolder* actionsOf(const QWidget* widget)
{
    // The object name identifies the holder, so it must match the one given in setActions. Looking
    // at direct children only keeps a container from picking up the actions of a widget nested
    // inside it.
    return widget->findChild<ActionHolder*>(QStringLiteral("cardenor.accessible.actions"), Qt::FindDirectChildrenOnly);
}

QAccessible::Role roleOf(const QWidget* widget)
{
    // Tested before the widget's type, so a label or glyph that was given actions is reported as a
    // button instead of text or a graphic.
    if (actionsOf(widget)) return QAccessible::Button;
    if (qobject_cast<const AccessibleSlider*>(widget)) return QAccessible::Slider;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    if (qobject_cast<const QLabel*>(widget)) return QAccessible::StaticText;
    if (qobject_cast<const GlyphView*>(widget)) return QAccessible::Graphic;
    return QAccessible::Client;
}

// A described widget: the name, value and state set through the functions
// above, over what QAccessibleWidget reports for any widget; buttons keep
// their press action.
class DescribedWidget : public QAccessibleWidget {
public:
    explicit DescribedWidget(QWidget* widget) : QAccessibleWidget(widget, roleOf(widget)) {}

    // Read each time: actions given after the first description make a button.
    QAccessible::Role role() const override { return roleOf(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // An explicit name wins over the text on screen. Without one, a button's text is used
            // with its mnemonic marks dropped, so "&Open" reads "Open".
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
                return QString(button->text()).remove(QLatin1Char('&'));
            if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text();
            return QAccessibleWidget::text(t);
        case QAccessible::Value: return widget()->property(valueKey).toString();
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Set by the first setSelected call, whichever way it goes, so an unselected item still
        // counts as selectable while other widgets report neither state.
        if (widget()->property(selectableKey).toBool()) {
            s.selectable = true;
            s.selected = widget()->property(selectedKey).toBool();
        }
        if (widget()->property(hiddenKey).toBool()) s.invisible = true;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget()); button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (const ActionHolder* actions = actionsOf(widget())) {
            // Press is offered ahead of the named actions, which follow in the order they were
            // given.
            names.prepend(QAccessibleActionInterface::pressAction());
            for (const auto& action : actions->named) names << action.first;
        }
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled())
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (const ActionHolder* actions = actionsOf(widget())) {
            // The holder's functions come first. When its press is empty, control falls through to
            // the button's own click below.
            if (name == QAccessibleActionInterface::pressAction() && actions->press) return actions->press();
            for (const auto& action : actions->named)
                if (action.first == name && action.second) return action.second();
        }
        if (name == QAccessibleActionInterface::pressAction()) {
            // A disabled button ignores the press, in line with actionNames, which adds a button's
            // press only while it is enabled.
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled()) button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

class SliderInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderInterface(AccessibleSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast picks the value-interface base before the pointer becomes void*. With two base
        // classes, a plain this could point at the wrong part of the object.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const auto& m = slider()->model();
            // Needs both functions, the number and its wording; with either unset the value is
            // empty text.
            return m.value && m.spoken ? m.spoken(m.value()) : QString();
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override
    {
        const auto& m = slider()->model();
        return m.value ? QVariant(m.value()) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        const auto& m = slider()->model();
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A value that does not convert to a number leaves the model untouched, as does a model
        // without a setter.
        if (ok && m.setValue) m.setValue(number);
    }
    QVariant maximumValue() const override
    {
        const auto& m = slider()->model();
        // The range is a pair of (minimum, maximum); without one, both limits are invalid
        // variants.
        return m.range ? QVariant(m.range().second) : QVariant();
    }
    QVariant minimumValue() const override
    {
        const auto& m = slider()->model();
        return m.range ? QVariant(m.range().first) : QVariant();
    }
    QVariant minimumStepSize() const override { return QVariant(0.0); }

private:
    AccessibleSlider* slider() const { return static_cast<AccessibleSlider*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // Sliders are recognised by type and need no mark. They are tested first, so a slider that is
    // also described keeps its value interface.
    if (auto* slider = qobject_cast<AccessibleSlider*>(object)) return new SliderInterface(slider);
    if (object && object->isWidgetType() && object->property(describedKey).toBool())
        return new DescribedWidget(static_cast<QWidget*>(object));
    // Null hands the object back to Qt, which goes on to its other factories.
    return nullptr;
}

void installFactory()
{
    static std::once_flag once;
    // Reached from each describe call and each slider constructor, yet the factory must be
    // registered with Qt only once per process.
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

// Marks the widget as ours, replacing an interface Qt made for it before.
void describe(QWidget& widget)
{
    installFactory();
    if (widget.property(describedKey).toBool()) return;
    // Must be set before the query below, which may build an interface on the spot: the factory
    // makes a DescribedWidget only for a marked widget.
    widget.setProperty(describedKey, true);
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&widget);
    // Qt caches one interface per object, so one made before the mark would stay in use. Deleting
    // it makes the next query go through the factory again.
    if (existing && !dynamic_cast<DescribedWidget*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

}  // namespace

namespace accessible {

void setActions(QWidget& widget, std::function<void()> press,
                std::vector<std::pair<QString, std::function<void()>>> named)
{
    auto* holder = const_cast<ActionHolder*>(actionsOf(&widget));
    if (!holder) {
        // The widget owns the holder as its child, so the actions are destroyed with it. Later
        // calls reuse the holder and replace both press and the whole named list.
        holder = new ActionHolder(&widget);
        holder->setObjectName(QStringLiteral("cardenor.accessible.actions"));
    }
    holder->press = std::move(press);
    holder->named = std::move(named);
    // Comes after the holder is filled, so an interface built during this call already finds the
    // actions and takes the button role.
    describe(widget);
}

void setLabel(QWidget& widget, const QString& label)
{
    describe(widget);
    if (widget.accessibleName() == label) return;
    widget.setAccessibleName(label);  // Qt announces the name change itself
}

void setValue(QWidget& widget, const QString& value)
{
    describe(widget);
    // An unset property also reads as empty text, so the validity test lets a first empty value be
    // stored and announced.
    if (widget.property(valueKey).toString() == value && widget.property(valueKey).isValid()) return;
    widget.setProperty(valueKey, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(&widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

void setHint(QWidget& widget, const QString& hint)
{
    describe(widget);
    // Kept as Qt's own description, which DescribedWidget returns through its default text branch.
    widget.setAccessibleDescription(hint);
}

void setSelected(QWidget& widget, bool selected)
{
    describe(widget);
    // Read before the new value is stored. An unset property counts as false, so a first call with
    // false makes the widget selectable without announcing a change.
    const bool changed = widget.property(selectedKey).toBool() != selected;
    widget.setProperty(selectableKey, true);
    widget.setProperty(selectedKey, selected);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // The event's state names which flags changed, not their new values, so this is true for a
        // deselection as well.
        state.selected = true;
        QAccessibleStateChangeEvent event(&widget, state);
        QAccessible::updateAccessibility(&event);
    }
}

void setHidden(QWidget& widget, bool hidden)
{
    describe(widget);
    // Affects only the state reported to assistive technology, as invisible; the widget stays as
    // it is on screen.
    widget.setProperty(hiddenKey, hidden);
}

}  // namespace accessible

AccessibleSlider::AccessibleSlider(QWidget* parent) : QWidget(parent)
{
    // Needed here because a slider may be used without any of the setters that would otherwise
    // install the factory.
    installFactory();
    // Mouse events pass to what lies beneath and keyboard focus is refused, so the slider does not
    // take input from the view it stands for.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void AccessibleSlider::notifyValueChanged()
{
    // With no value function there is nothing to announce. The event carries the raw number; the
    // spoken wording is fetched through SliderInterface::text.
    if (!QAccessible::isActive() || !model_.value) return;
    QAccessibleValueChangeEvent event(this, model_.value());
    QAccessible::updateAccessibility(&event);
}

}  // namespace cardenor
