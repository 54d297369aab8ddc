#pragma once

#include <QString>
#include <QWidget>

namespace cardenor {

// The 39 × 35 point tile of a command picture, the face of toolbar,
// inspector and Deauville buttons: the picture named `asset` (a template:
// only its shape counts) in a 30 × 30 frame, in the accent colour with an
// accent fill and border when selected, grey otherwise with a faint fill
// under the pointer. It performs nothing: presses pass on to the enclosing
// button, which also carries the accessible name.
//
// Completed by the command toolbar work: the privacy glyph in place of the
// "tool-hidePatientData" picture and the accent of the window's settings.
class CommandIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize tileSize{39, 35};

    CommandIcon(const QString& asset, bool selected, QWidget* parent = nullptr);

    const QString& asset() const { return asset_; }
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    void setSelected(bool selected);

    QSize sizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString asset_;
    bool selected_;
    bool hovered_ = false;
};

}  // namespace cardenor
