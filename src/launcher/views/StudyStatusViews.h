#pragma once

#include <optional>

#include <QColor>
#include <QFrame>
#include <QString>

#include "launcher/StudyStatusCell.h"

class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;

namespace cardenor {

// The status tag of a row: a 12-point dot in the status colour (a grey
// ring without one) and, with both a name and a colour, the name in the
// colour that reads on the washed row.
void paintStatusTag(QPainter& painter, const QRect& box, const std::optional<QString>& name,
                    const std::optional<QColor>& tint, const QColor& rowBackground, const QColor& secondary);

// A round swatch of the colour, for the menu's built-in statuses.
QIcon statusDotIcon(const QColor& color);

// The status menu of a study: the four built-in statuses with their dots,
// "Custom…", a separator and "Clear Status" (disabled without a status).
// Deletes itself when closed. "Custom…" opens the custom form beside
// `parent`.
QMenu* makeStudyStatusMenu(StudyStatusCell cell, QWidget* parent);

// The custom-status form: "Status name", "Tag color" (no alpha) and
// "Save", 200 points wide. Deletes itself when it closes.
class StatusCustomForm : public QFrame {
    Q_OBJECT
public:
    StatusCustomForm(StudyStatusCell cell, QWidget* parent = nullptr);

    const StudyStatusCell& cell() const { return cell_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* colorButton() const { return colorButton_; }
    QPushButton* saveButton() const { return save_; }
    void setColor(const QColor& color);

private:
    void refresh();

    StudyStatusCell cell_;
    QLineEdit* name_;
    QPushButton* colorButton_;
    QPushButton* save_;
};

}  // namespace cardenor
