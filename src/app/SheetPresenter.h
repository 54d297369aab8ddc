#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace cardenor {

// Binds a sheet both ways to a value of a model: while the value is set
// the sheet shows (window-modal, opened with open()), a new value replaces
// the sheet, the value cleared closes it, and closing the sheet by any
// means (its buttons, Escape) clears the value.
class SheetPresenter : public QObject {
    Q_OBJECT
public:
    struct Model {
        // The identity of the value; none while nothing is to be shown.
        std::function<std::optional<QString>()> identity;
        std::function<QDialog*(QWidget* parent)> make;
        // Writes none or false back.
        std::function<void()> clear;
    };

    SheetPresenter(QWidget& host, Model model);
    ~SheetPresenter() override;

    // Follows the value: call on every change of the model.
    void refresh();
    QDialog* sheet() const { return sheet_; }

private:
    void close();

    QPointer<QWidget> host_;
    Model model_;
    QPointer<QDialog> sheet_;
    std::optional<QString> shown_;
};

}  // namespace cardenor
