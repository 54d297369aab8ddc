#pragma once

#include <QLineEdit>
#include <QLocale>

#include <functional>
#include <optional>

#include "core/Decimal.h"

namespace cardenor {

// One limit of a window bar as plain text that turns into an entry field
// on a click, so that the reader can type an exact limit: Return applies a
// valid number (in the locale's decimal separator, or "."), Escape or
// leaving the field cancels, and anything that is no finite number is
// refused with the alert sound, selected and left for correction. While
// the reader types, changes of the model leave the typed text alone.
class ExactWindowField : public QLineEdit {
    Q_OBJECT
public:
    static inline const QString toolTipText =
        QStringLiteral("Click to edit. Return applies the value. Escape cancels.");

    struct Configuration {
        QString display;  // the resting text
        Decimal value;    // the limit, shown as the entry's placeholder
        QString label;    // accessible label; taken from the first configuration only
        QLocale locale;
        bool darkInk = false;            // resting text in black, else white
        std::function<void()> activate;  // editing begins
        std::function<void(const Decimal&)> apply;
    };

    explicit ExactWindowField(QWidget* parent = nullptr);

    void configure(Configuration configuration);
    const std::optional<Configuration>& configuration() const { return configuration_; }
    bool isEditingNumber() const { return editing_; }

    // Ends an entry without applying it and shows the resting text.
    void cancelEntry();

signals:
    // An entry was refused (the alert sound played).
    void entryRefused();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void beginEditing();
    void endEditing();
    void submit();
    void applyLook();

    std::optional<Configuration> configuration_;
    bool editing_ = false;
    bool selectOnPress_ = false;
};

}  // namespace cardenor
