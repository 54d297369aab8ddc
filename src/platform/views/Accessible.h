#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// What assistive technology learns about our controls beyond what Qt's own
// widgets report: a label (the accessible name), a spoken value, the
// selected state of a list row, and whether a decorative widget is left
// out. Read back through QAccessible::queryAccessibleInterface(widget):
// text(QAccessible::Name), text(QAccessible::Value) and state().selected.
//
// A widget described here is presented by an interface of ours that keeps
// the role of its kind (a button stays a pressable button). Describe a
// widget in its constructor; a later call replaces an interface Qt made
// before.
namespace cardenor::accessible {

void setLabel(QWidget& widget, const QString& label);
void setValue(QWidget& widget, const QString& value);
// What activating the widget does, in a few words ("Collapse statistics");
// read back as text(QAccessible::Description).
void setHint(QWidget& widget, const QString& hint);
// Marks the widget as selectable, and selected or not.
void setSelected(QWidget& widget, bool selected);
void setHidden(QWidget& widget, bool hidden);
// Presents the widget as a button whose press and named actions call these.
void setActions(QWidget& widget, std::function<void()> press,
                std::vector<std::pair<QString, std::function<void()>>> named = {});

}  // namespace cardenor::accessible

namespace cardenor {

// A slider that exists only for assistive technology, laid over a control
// that draws and drags its own handles: it paints nothing and takes no
// clicks, and it reports and accepts its value through Qt's value
// interface (currentValue, setCurrentValue, minimumValue, maximumValue).
class AccessibleSlider : public QWidget {
    Q_OBJECT
public:
    struct Model {
        std::function<double()> value;
        std::function<std::pair<double, double>()> range;  // minimum, maximum
        std::function<void(double)> setValue;              // from assistive technology
        std::function<QString(double)> spoken;             // the spoken value text
    };

    explicit AccessibleSlider(QWidget* parent = nullptr);

    void setModel(Model model) { model_ = std::move(model); }
    const Model& model() const { return model_; }

    // Tells assistive technology that the value changed.
    void notifyValueChanged();

private:
    Model model_;
};

}  // namespace cardenor
