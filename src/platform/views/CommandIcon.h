#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace cardenor {

// Whether the window's appearance is dark: its palette's window colour.
bool darkAppearance(const QWidget& widget);
// The colour of a command picture: the accent when selected, else grey
// 0.93 (dark appearance) or 0.18 (light), opaque.
QColor sidebarIconColour(bool selected, bool dark, const QColor& accent);

// The 39 × 35 point tile of a command picture, the face of toolbar,
// inspector and Deauville buttons: the picture named `asset` (a template:
// only its shape counts) in a 30 × 30 frame: on the chosen colours of the
// accent (theme/Contrast) when selected, grey otherwise with a faint fill
// of the label colour (0.08) under the pointer. It performs
// nothing: presses pass on to the enclosing button, which also carries the
// accessible name and shows a disabled command.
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

// The tinted 30 × 30 picture of a command alone, hidden from assistive
// technology.
class SidebarIconView : public QWidget {
    Q_OBJECT
public:
    SidebarIconView(const QString& asset, bool selected, QWidget* parent = nullptr);

    void setSelected(bool selected);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString asset_;
    bool selected_;
};

// The patient-privacy glyph (`drawPrivacyGlyph`) as a widget of 30 × 30.
class PatientPrivacyGlyph : public QWidget {
    Q_OBJECT
public:
    explicit PatientPrivacyGlyph(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace cardenor
