#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

#include "viewport/ViewportModel.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

// The grid's swap handle over a pane's bottom-trailing corner, in a pane of
// `size`: what the grid places and what the pane's own notices keep clear of.
inline constexpr QSize swapHandleSize{24, 22};
inline QRect swapHandleFrame(QSize size)
{
    return {QPoint(size.width() - int(overlayInset) - swapHandleSize.width(), size.height() - 6 - swapHandleSize.height()),
            swapHandleSize};
}

// A layer of a pane drawn by a function, over the whole pane or a part of
// it; it takes no clicks, so the pane's input view gets them. The overlay
// canvas, the reference spheres, the crop frame and the border are such
// layers.
class PaneLayer : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter& painter, QSize size)>;

    explicit PaneLayer(QWidget* parent = nullptr);
    void setPainter(Painter painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter painter_;
};

// The small dark buttons at a pane's edges: a glyph, a picture or a short
// text centred on a dark rounded rectangle, in white unless a colour is
// given. Plain: no bezel of its own; keyboard focus adds a ring.
class PaneButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Face {
        QSize size;
        double radius = 3;
        double backingOpacity = 0.55;
        QString symbol;  // a glyph name, or
        QString text;    // a text, or
        QImage picture;  // a template picture (its shape counts) fitted into `pictureSize`
        QSize pictureSize;
        double symbolSize = 9;
        QFont font;
        QColor colour = Qt::white;
        QColor border;  // an inner border when valid
        bool operator==(const Face&) const = default;
    };

    explicit PaneButton(QWidget* parent = nullptr);

    void setFace(const Face& face);
    const Face& face() const { return face_; }
    QSize sizeHint() const override { return face_.size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face face_;
    QImage tinted_;  // the picture in the face's colour
};

// The badge the corner overlay carries under its top-right lines: the
// plane-cycle button of a live slice pane, the coloured plane name of an
// oblique pane, the export-orientation button of a preview pane, or the
// label and frame time of a planar image (which only inform and let clicks
// through).
class CornerBadgeView : public QAbstractButton {
    Q_OBJECT
public:
    explicit CornerBadgeView(QWidget* parent = nullptr);

    // `cornerFont` is the corner overlay's own font.
    void setBadge(const ViewportModel::CornerBadge& badge, const QFont& cornerFont);
    const ViewportModel::CornerBadge& badge() const { return badge_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines() const;
    QFont textFont() const;
    QSize padding() const;

    ViewportModel::CornerBadge badge_;
    QFont cornerFont_;
};

}  // namespace cardenor
