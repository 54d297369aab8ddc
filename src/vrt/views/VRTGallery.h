#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "vrt/Tissue.h"
#include "vrt/VRTCategory.h"

class QLabel;
class QScrollArea;

namespace cardenor {

class AnchoredPopup;
class Workspace;

// One picture tile of the gallery: the preset's picture over its name and,
// when the preset cannot be used now, the reason (then it is disabled).
class VRTGalleryTile : public QAbstractButton {
    Q_OBJECT
public:
    VRTGalleryTile(Tissue tissue, QWidget* parent = nullptr);
    Tissue tissue() const { return tissue_; }
    void setState(bool selected, const std::optional<QString>& badge);
    bool isSelectedTile() const { return selected_; }
    const std::optional<QString>& badge() const { return badge_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tissue tissue_;
    bool selected_ = false;
    std::optional<QString> badge_;
};

// The 802 × 530 gallery: a header with the anatomy's name, a chip per
// category, and a 4-column grid of the category's presets in a scroll area
// that starts at the top whenever the category changes. It follows the
// workspace and its patient notes; a tile's click calls `choose`.
class VRTGallery : public QWidget {
    Q_OBJECT
public:
    VRTGallery(Workspace& model, std::function<void(Tissue)> choose, QWidget* parent = nullptr);

    void refresh();
    void setCategory(VRTCategory category);
    VRTCategory category() const { return category_; }

    const std::vector<VRTGalleryTile*>& tiles() const { return tiles_; }
    const std::vector<QAbstractButton*>& chips() const { return chips_; }
    QScrollArea& scrollArea() const { return *scroll_; }

private:
    void buildGrid();

    QPointer<Workspace> model_;
    std::function<void(Tissue)> choose_;
    VRTCategory category_ = VRTCategory::all;
    QLabel* anatomyName_ = nullptr;
    std::vector<QAbstractButton*> chips_;
    QScrollArea* scroll_ = nullptr;
    std::vector<VRTGalleryTile*> tiles_;
};

// The inspector's "VRT Gallery" button with the current preset's name; it
// opens and closes the gallery beside its trailing edge. Choosing a tile
// applies the preset through `chooseTissue` and closes the gallery.
class VRTGalleryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VRTGalleryButton(Workspace& model, QWidget* parent = nullptr);

    bool isExpanded() const;
    VRTGallery* gallery() const;
    QSize sizeHint() const override;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();

    QPointer<Workspace> model_;
    QPointer<AnchoredPopup> popup_;
};

}  // namespace cardenor
