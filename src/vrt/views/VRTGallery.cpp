/*
 * Shows a picture gallery for choosing a tissue preset, and the button that opens it in a popup.
 * The button builds a new gallery for each opening and hands it a callback; a tile's click goes
 * through that callback to the workspace, and the popup then closes. The gallery holds no copy of
 * the choice: refresh() reads the current tissue, the volume and the lesion from the workspace and
 * pushes them into the tiles, again at each change signal. The category is the gallery's own
 * state, and changing it replaces the scroll area together with its tiles.
 */
#include "vrt/views/VRTGallery.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "measure/PatientNotes.h"
#include "platform/Resources.h"
#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Glyphs.h"
#include "segmentation/LesionMask.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "vrt/TissueArt.h"
#include "vrt/TissueGallery.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

namespace {

constexpr QSize gallerySize{802, 530};
// Shared by the tile's minimum size, its size hint and its painting, so the caption begins below
// the picture in all three.
constexpr int pictureHeight = 103;

// The tile pictures, read once each.
const QImage& picture(Tissue tissue)
{
    // The cache lives as long as the program and is shared by all tiles. The returned reference
    // holds only until the next insertion, because a QHash may move its values as it grows; the
    // tile uses it at once while painting.
    static QHash<int, QImage> pictures;
    const auto found = pictures.constFind(int(tissue));
    if (found != pictures.constEnd()) return *found;
    QImage image;
    if (const auto path = Resources::path(QStringLiteral("vrt-art/") + artPictureName(tissue), QStringLiteral("png")))
        image.load(*path);
    // A picture that was not found or did not load is stored too, as a null image, so later paints
    // do not search for it again. Callers must test isNull().
    return *pictures.insert(int(tissue), image);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// A category chip: its title in a rounded, tinted box, outlined when current.
class Chip : public QAbstractButton {
public:
    Chip(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setFont(workstationCaptionFont());
        setCursor(Qt::PointingHandCursor);
        accessible::setLabel(*this, title);
    }
    void setCurrent(bool current)
    {
        // refresh() calls this on each chip at every workspace change, so an unchanged chip must
        // cost no repaint or accessibility update.
        if (current_ == current) return;
        current_ = current;
        accessible::setSelected(*this, current);
        update();
    }
    // Leaves 8 points on each side of the title, which is drawn centred in the whole rectangle.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 16, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the one-point outline wholly inside the widget, where it
        // would otherwise be cut at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent = workstationAccent();
        painter.setBrush(current_ ? withAlpha(accent, 0.16) : withAlpha(palette().color(QPalette::WindowText), 0.055));
        painter.setPen(current_ ? QPen(withAlpha(accent, 0.78), 1) : Qt::NoPen);
        painter.drawRoundedRect(box, 5, 5);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool current_ = false;
};

}  // namespace

// ---- Tile ---------------------------------------------------------------------

VRTGalleryTile::VRTGalleryTile(Tissue tissue, QWidget* parent) : QAbstractButton(parent), tissue_(tissue)
{
    setText(rawValue(tissue));
    setFont(workstationBodyFont());
    setCursor(Qt::PointingHandCursor);
    accessible::setLabel(*this, rawValue(tissue));
    // The small minimum width lets the grid's four equal column stretches decide how wide a tile
    // is, instead of the longest name.
    setMinimumSize(10, pictureHeight + 44);
}

void VRTGalleryTile::setState(bool selected, const std::optional<QString>& badge)
{
    // Both values are compared because either can change alone: a tile may gain or lose its badge
    // while its selection stays as it was.
    if (selected_ == selected && badge_ == badge) return;
    selected_ = selected;
    badge_ = badge;
    // A badge disables the tile, so Qt emits no click for it and its preset cannot be chosen.
    // Selection is independent: the current preset can be shown selected and disabled at once.
    setEnabled(!badge);
    accessible::setValue(*this, galleryTileValue(badge, selected));
    accessible::setSelected(*this, selected);
    update();
}

QSize VRTGalleryTile::sizeHint() const { return {180, pictureHeight + 60}; }

void VRTGalleryTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = rect();
    QPainterPath shape;
    shape.addRoundedRect(whole, 7, 7);
    const QColor accent = workstationAccent();
    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillPath(shape, selected_ ? withAlpha(accent, 0.12) : withAlpha(ink, 0.04));
    // The clip gives the black picture area the tile's rounded top corners. It is lifted again
    // before the caption and the border are drawn.
    painter.save();
    painter.setClipPath(shape);
    const QRectF area(0, 0, whole.width(), pictureHeight);
    painter.fillRect(area, Qt::black);
    const QImage& image = picture(tissue_);
    if (!image.isNull()) {
        // Fitted inside, as wide as the tile, at the bottom-leading corner.
        const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        // The picture keeps its proportions and the rest of the area stays black. In a tile 185
        // wide the area is 185 × 103: a 2:1 picture becomes 185 × 92.5 and starts at y = 10.5,
        // while a square one becomes 103 × 103 at the left edge.
        painter.drawImage(QRectF(QPointF(0, area.bottom() - fitted.height()), fitted), image);
    }
    painter.restore();

    // Only the caption is dimmed on a disabled tile; the picture is already painted, and the
    // opacity returns to 1 before the border.
    painter.setOpacity(isEnabled() ? 1 : 0.55);
    QRectF caption = whole.adjusted(8, pictureHeight + 8, -8, -8);
    painter.setPen(ink);
    painter.setFont(workstationBodyFont());
    QRectF used;
    // The name may wrap, so the rectangle it really took is returned in `used`, and the badge is
    // placed 3 points below that instead of at a fixed height.
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text(), &used);
    if (badge_) {
        caption.setTop(used.bottom() + 3);
        painter.setFont(workstationCaptionFont());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop, *badge_);
    }
    painter.setOpacity(1);
    const double line = selected_ ? 1.5 : 0.75;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(selected_ ? accent : withAlpha(palette().color(QPalette::PlaceholderText), 0.32), line));
    // Moving the outline in by half its width keeps all of it inside the tile, for the thick
    // selected line as for the thin one.
    painter.drawRoundedRect(whole.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7, 7);
}

// ---- Gallery ---------------------------------------------------------------------

VRTGallery::VRTGallery(Workspace& model, std::function<void(Tissue)> choose, QWidget* parent)
    : QWidget(parent), model_(&model), choose_(std::move(choose))
{
    setFixedSize(gallerySize);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(15, 12, 15, 12);
    auto* title = new QLabel(QStringLiteral("VRT Gallery"), this);
    title->setFont(workstationHeadlineFont());
    header->addWidget(title);
    header->addStretch(1);
    anatomyName_ = new QLabel(this);
    anatomyName_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(anatomyName_);
    stack->addLayout(header);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(15, 0, 15, 12);
    bar->setSpacing(5);
    // Chips are appended in the order of allCases, and refresh() matches them to categories by
    // that index. Leaving one out or reordering them here would mark the wrong chip as current.
    for (const VRTCategory category : allCases<VRTCategory>()) {
        auto* chip = new Chip(rawValue(category), this);
        connect(chip, &QAbstractButton::clicked, this, [this, category] { setCategory(category); });
        bar->addWidget(chip);
        chips_.push_back(chip);
    }
    bar->addStretch(1);
    stack->addLayout(bar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    stack->addWidget(divider);

    // Must follow the divider, since the first call appends the scroll area to the end of the
    // layout, and must precede refresh(), which fills in the tiles made here.
    buildGrid();

    connect(&model, &Workspace::changed, this, &VRTGallery::refresh);
    // The workspace may have no patient notes, and then its own signal is the only trigger.
    if (model.marks().patientNotes)
        connect(model.marks().patientNotes.get(), &PatientNotes::changed, this, &VRTGallery::refresh);
    refresh();
}

void VRTGallery::setCategory(VRTCategory category)
{
    // A click on the current chip changes nothing, so the grid keeps its scroll position.
    if (category_ == category) return;
    category_ = category;
    buildGrid();
    // New tiles start unselected and without a badge; this gives them their real state.
    refresh();
}

// A new scroll area for every category: the grid starts at the top.
void VRTGallery::buildGrid()
{
    QScrollArea* previous = scroll_;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(15, 15, 15, 15);
    grid->setSpacing(10);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    // The old tiles belong to the previous scroll area and go with it. The list is emptied first
    // so that refresh() cannot reach a tile about to be deleted.
    tiles_.clear();
    int index = 0;
    for (const Tissue tissue : tissues(category_)) {
        auto* tile = new VRTGalleryTile(tissue, content);
        connect(tile, &QAbstractButton::clicked, this, [this, tissue] {
            if (choose_) choose_(tissue);
        });
        // Fills the rows from the left: index 5 lands in row 1, column 1.
        grid->addWidget(tile, index / 4, index % 4);
        tiles_.push_back(tile);
        ++index;
    }
    // The empty row after the last tile takes the spare height, so a category with few presets
    // keeps its tiles at the top instead of spreading them out.
    grid->setRowStretch(grid->rowCount(), 1);
    scroll_->setWidget(content);
    if (previous) {
        // replaceWidget() hands the old layout item to the caller, who must delete it. The old
        // scroll area itself is no longer in the layout but still a child, so it is deleted
        // separately, once control is back in the event loop.
        delete layout()->replaceWidget(previous, scroll_);
        previous->deleteLater();
    } else {
        layout()->addWidget(scroll_);
    }
}

void VRTGallery::refresh()
{
    // The QPointer turns null when the workspace is destroyed, which can happen while the gallery
    // still exists.
    if (!model_) return;
    const Workspace& m = *model_;
    const Volume* anatomy = m.anatomy().get();
    // Without a volume the name is empty, and galleryBadge() below receives a null pointer.
    const QString name = anatomy ? anatomy->name() : QString();
    if (anatomyName_->text() != name) anatomyName_->setText(name);
    // The cast holds because the constructor puts nothing but Chip objects in chips_; the header
    // knows them only as QAbstractButton, since Chip is local to this file.
    for (std::size_t k = 0; k < chips_.size(); ++k)
        static_cast<Chip*>(chips_[k])->setCurrent(allCases<VRTCategory>()[k] == category_);
    const bool hasLesion = m.vrt().vrtLesion() != nullptr;
    for (VRTGalleryTile* tile : tiles_)
        tile->setState(tile->tissue() == m.vrt().tissue(), galleryBadge(tile->tissue(), anatomy, hasLesion));
}

// ---- Button ---------------------------------------------------------------------

VRTGalleryButton::VRTGalleryButton(Workspace& model, QWidget* parent) : QAbstractButton(parent), model_(&model)
{
    setCursor(Qt::PointingHandCursor);
    accessible::setLabel(*this, QStringLiteral("VRT Gallery"));
    connect(this, &QAbstractButton::clicked, this, &VRTGalleryButton::toggle);
    connect(&model, &Workspace::changed, this, &VRTGalleryButton::refresh);
    refresh();
}

bool VRTGalleryButton::isExpanded() const { return popup_ && popup_->isVisible(); }

VRTGallery* VRTGalleryButton::gallery() const
{
    // Null before the first opening, after the popup is destroyed, and when its content is not a
    // gallery.
    return popup_ ? qobject_cast<VRTGallery*>(popup_->content()) : nullptr;
}

QSize VRTGalleryButton::sizeHint() const
{
    const int text = std::max(fontMetrics().horizontalAdvance(QStringLiteral("VRT Gallery")),
                              QFontMetrics(workstationCaptionFont()).horizontalAdvance(this->text()));
    // The terms follow paintEvent() from left to right: margin 9, glyph 16, gap 8, text, gap 4,
    // chevron room 10, margin 9, which is the text width plus 56. The height holds the title and
    // the caption line, 2 apart, within margins of 6. Change both places together.
    return {9 + 16 + 8 + text + 4 + 10 + 9, 6 + fontMetrics().height() + 2 +
                                                QFontMetrics(workstationCaptionFont()).height() + 6};
}

void VRTGalleryButton::refresh()
{
    if (!model_) return;
    const QString name = rawValue(model_->vrt().tissue());
    if (text() != name) {
        setText(name);
        accessible::setValue(*this, name);
        // The hint depends on the preset's name, so the surrounding layout has to ask for it
        // again.
        updateGeometry();
        update();
    }
}

void VRTGalleryButton::toggle()
{
    if (!model_) return;
    // A second click closes the popup but keeps the object for the next opening.
    if (isExpanded()) {
        popup_->close();
        return;
    }
    if (!popup_) popup_ = new AnchoredPopup(this, AnchoredPopup::Edge::trailing);
    // The callback gets its own guarded pointer, because the workspace may be gone by the time a
    // tile is clicked.
    const QPointer<Workspace> model = model_;
    // The new gallery starts in the `all` category, scrolled to the top, with no trace of the last
    // opening. The callback applies the preset before it closes the popup.
    popup_->setContent(new VRTGallery(*model_, [this, model](Tissue tissue) {
        if (model) model->vrt().chooseTissue(tissue);
        if (popup_) popup_->close();
    }));
    popup_->open();
}

void VRTGalleryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(text, 0.065));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    const QRectF inner = QRectF(rect()).adjusted(9, 6, -9, -6);
    drawGlyph(painter, QRectF(inner.left(), inner.center().y() - 8, 16, 16), QStringLiteral("square.grid.2x2"), text);
    const double x = inner.left() + 16 + 8;
    // Stops 14 points short of the inner right edge, 10 for the chevron and 4 as a gap, as
    // sizeHint() reserves.
    const QRectF words(x, inner.top(), inner.right() - 10 - 4 - x, inner.height());
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(words, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("VRT Gallery"));
    painter.setFont(workstationCaptionFont());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The caption starts one title line and 2 points lower. A name wider than the room left is cut
    // with an ellipsis, so it never runs under the chevron.
    painter.drawText(words.adjusted(0, fontMetrics().height() + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QFontMetrics(workstationCaptionFont()).elidedText(this->text(), Qt::ElideRight, int(words.width())));
    drawGlyph(painter, QRectF(inner.right() - 9, inner.center().y() - 4.5, 9, 9), QStringLiteral("chevron.right"), text);
    paintFocusRing(painter, *this, QRectF(rect()), 5);
}

}  // namespace cardenor
