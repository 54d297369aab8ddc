#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;

namespace cardenor {

// The editor of one tracer value in the tracer strip: its title, a small
// field and an optional unit. The typed text (the draft) is committed when
// the field loses the focus (Return, Tab, a click elsewhere), unless it is
// the value's own text; Escape puts the value back and commits nothing.
// Switching windows or opening a popup does not count as leaving the field,
// so a half-typed time is never committed by Alt-Tab. A refused commit
// shows the alert "Radiopharmaceutical information" with the reason, and
// the field shows the value in force again.
class TracerValueEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 74;
    static inline const QString alertTitle = QStringLiteral("Radiopharmaceutical information");

    // `commit` applies an edited text (trimmed) and throws Failure with
    // the sentence to show when it refuses.
    TracerValueEditor(const QString& label, const QString& value, const QString& suffix,
                      std::function<void(const QString&)> commit, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QString value() const { return value_; }
    QString suffix() const { return suffix_; }
    QString draft() const;
    // The message of the last refused commit while its alert is shown.
    std::optional<QString> error() const { return error_; }
    QMessageBox* alert() const;
    QLineEdit* field() const { return field_; }
    bool isFocused() const { return focused_; }

    // The value in force changed: an unfocused field shows it; a focused
    // one keeps what the reader is typing.
    void setValue(const QString& value);

    // Commits the draft unless it is the value's own text; then the field
    // shows the value again.
    void commitDraft();
    // The editor is being replaced: whatever is typed is dropped, never
    // committed.
    void abandon() { commit_ = nullptr; }

private:
    friend class TracerDraftField;
    void focusChanged(bool focused);
    void cancel();
    void showAlert();

    QString label_;
    QString value_;
    QString suffix_;
    std::function<void(const QString&)> commit_;
    std::optional<QString> error_;
    bool focused_ = false;
    QLineEdit* field_;
    QPointer<QMessageBox> alert_;
};

}  // namespace cardenor
