#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

namespace cardenor {

class Volume;

// The picture of a 3D series in a browser row: a black 36 × 36 square with
// corners rounded by 3, and over it the series' middle slice
// (ThumbnailPixels) fitted with its aspect ratio kept, centred. The picture
// is made on the thread pool when the thumbnail is shown and again when it
// is given a volume with another id (black until it arrives); a volume
// without samples leaves the square black. It is
// decorative: assistive technology passes over it (the row names the
// series).
class VolumeThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 36;
    static constexpr double cornerRadius = 3;

    explicit VolumeThumbnail(std::shared_ptr<const Volume> volume = nullptr, QWidget* parent = nullptr);

    void setVolume(std::shared_ptr<const Volume> volume);
    const std::shared_ptr<const Volume>& volume() const { return volume_; }
    // The picture as made; null before the first showing and for a volume
    // without samples.
    const QImage& image() const { return image_; }

    QSize sizeHint() const override { return {side, side}; }

signals:
    // The picture arrived.
    void imageMade();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void makeImage();

    std::shared_ptr<const Volume> volume_;
    std::optional<QString> imageID_;  // the id of the volume the image was made of
    QImage image_;
};

}  // namespace cardenor
