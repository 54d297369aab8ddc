/*
 * Paints one series as a thumbnail box with two lines of text and reports clicks and menu choices
 * through callbacks. For a series with images the load waits until the card is on screen; it then
 * looks in the shared thumbnail cache, and failing that renders on a pool thread and posts the
 * result to the main thread. cacheEpoch_ counts the changes that make a picture stale and
 * loadedEpoch_ names the epoch whose load has started, so a difference between them means that a
 * load is due. Callers of restart() raise cacheEpoch_ first.
 */
#include "launcher/views/SeriesPreviewCard.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>

#include "platform/NotificationCenter.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "preferences/SettingsTables.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

SeriesPreviewCard::SeriesPreviewCard(SeriesIndex series, bool selected, ThumbnailRenderer renderer, QWidget* parent)
    : QWidget(parent),
      series_(std::move(series)),
      selected_(selected),
      renderer_(std::move(renderer)),
      accent_(palette().color(QPalette::Highlight)),
      spinner_(new QTimer(this))
{
    setMinimumWidth(boxSide);

    // A step of 30 degrees every 80 ms makes twelve steps, so a full turn takes 960 ms.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        update(QRect(0, 0, boxSide, boxSide));
    });
    // Clearing the shared cache makes the shown picture stale too. Raising the epoch before
    // restart() also rejects a result already queued for the main thread.
    NotificationCenter::shared().observe(thumbnailCacheClearedNotification, this, [this](const QVariantMap&) {
        thumbnail_ = QImage();
        ++cacheEpoch_;
        restart();
    });
    // Pressing selects; "Open series" opens without selecting.
    accessible::setActions(*this, [this] { if (onClick) onClick(false); },
                           {{QStringLiteral("Open series"), [this] { if (onOpen) onOpen(); }}});
    // Passes the card its own series: the images compare equal, so this sets the accessible label
    // and starts no load.
    setSeries(series_);
    setSelected(selected);
    // Nothing to render: the symbol shows at once, never a spinner.
    if (series_.images.empty()) loadThumbnail();
}

// A render still running sees the cancelled token and posts nothing; a result already posted finds
// the guard null.
SeriesPreviewCard::~SeriesPreviewCard() { token_.cancel(); }

void SeriesPreviewCard::setSeries(SeriesIndex series)
{
    const bool imagesChanged = !(series.images == series_.images);
    series_ = std::move(series);
    accessible::setLabel(*this, QStringLiteral("Preview ") + series_.name);
    if (imagesChanged) {
        ++cacheEpoch_;
        restart();
    }
    update();
}

void SeriesPreviewCard::setSelected(bool selected)
{
    selected_ = selected;
    accessible::setSelected(*this, selected);
    update();
}

void SeriesPreviewCard::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

void SeriesPreviewCard::setOnScreen(bool onScreen)
{
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen_) {
        // A finished thumbnail of the current epoch is kept while the card scrolls out and back.
        // After a cache clear off screen, say, cacheEpoch_ has gone from 0 to 1 while loadedEpoch_
        // is -1, so the card loads here.
        if (loadedEpoch_ != cacheEpoch_) loadThumbnail();
    } else if (!finished_) {
        // A render under way is dropped; the card loads again when it returns.
        cancelLoad();
        loadedEpoch_ = -1;
    }
    updateSpinner();
}

QString SeriesPreviewCard::boxContent() const
{
    if (!thumbnail_.isNull()) return QStringLiteral("image");
    return finished_ ? QStringLiteral("photo") : QStringLiteral("spinner");
}

QString SeriesPreviewCard::infoText(const SeriesIndex& series)
{
    return series.modality + QStringLiteral("  \u00B7  ") + QString::number(series.frameCount()) +
           QStringLiteral(" slices");
}

int SeriesPreviewCard::heightFor(const QFont& font)
{
    // Must agree with nameRect() and paintEvent(): with a name 16 high and a caption 13 high, 56 +
    // 5 + 16 + 5 + 13 = 95.
    return boxSide + 5 + QFontMetrics(font).height() + 5 + QFontMetrics(workstationCaptionFont()).height();
}

QRect SeriesPreviewCard::nameRect() const
{
    return QRect(0, boxSide + 5, width(), fontMetrics().height());
}

QSize SeriesPreviewCard::sizeHint() const
{
    return {std::max(boxSide, fontMetrics().horizontalAdvance(series_.name)), heightFor(font())};
}

void SeriesPreviewCard::restart()
{
    cancelLoad();
    loadedEpoch_ = -1;
    // Off screen the load is left to setOnScreen(). A series without images goes ahead even there,
    // as it needs no render and is just marked finished.
    if (onScreen_ || series_.images.empty()) loadThumbnail();
    updateSpinner();
    update();
}

void SeriesPreviewCard::cancelLoad()
{
    token_.cancel();
    token_ = CancellationToken();
}

void SeriesPreviewCard::loadThumbnail()
{
    // Recorded before the outcome is known, so a failed render is not tried again until the epoch
    // changes.
    loadedEpoch_ = cacheEpoch_;
    thumbnail_ = QImage();
    finished_ = false;
    const std::optional<SeriesIndex::Instance> instance = series_.representativeInstance();
    if (!instance) {
        finished_ = true;
        updateSpinner();
        update();
        // Sent before loadThumbnail() returns. When the constructor gets here nobody can be
        // connected yet, so its caller has to ask isFinished().
        emit thumbnailFinished();
        return;
    }
    const QString key = thumbnailKey(*instance);
    if (const QImage* cached = LauncherThumbnailCache::images().object(key)) {
        thumbnail_ = *cached;
        finished_ = true;
        updateSpinner();
        update();
        emit thumbnailFinished();
        return;
    }
    cancelLoad();
    // Taken after cancelLoad(), so the job gets the fresh token. The job works on copies and does
    // not touch the card on the pool thread; the QPointer is read on the main thread.
    const CancellationToken token = token_;
    const int epoch = cacheEpoch_;
    const QPointer<SeriesPreviewCard> guard(this);
    ThumbnailRenderer render = renderer_ ? renderer_ : ThumbnailRenderer(&renderThumbnail);
    thumbnailPool().start([guard, token, epoch, key, render, file = instance->file, frames = instance->frames,
                           id = series_.id] {
        QImage image = render(file, frames, id, token);
        if (token.isCancelled()) return;
        // Posted to the application object, not to the card, which may be deleted while the render
        // runs. The application lives on the main thread, where widgets have to be changed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, token, epoch, key, image = std::move(image)] {
                SeriesPreviewCard* card = guard.data();
                // A stale result (cancelled, or of an earlier epoch) is dropped, not cached.
                if (!card || token.isCancelled() || epoch != card->cacheEpoch_) return;
                // The cost given to the cache is the size in bytes: 56 by 56 at four bytes a pixel
                // is 224 times 56 = 12544. A null image is not cached and leaves the photo symbol.
                if (!image.isNull())
                    LauncherThumbnailCache::images().insert(key, new QImage(image),
                                                            image.bytesPerLine() * image.height());
                card->thumbnail_ = image;
                card->finished_ = true;
                card->updateSpinner();
                card->update();
                emit card->thumbnailFinished();
            },
            Qt::QueuedConnection);
    });
    updateSpinner();
    update();
}

void SeriesPreviewCard::updateSpinner()
{
    const bool spinning = onScreen_ && boxContent() == QStringLiteral("spinner");
    if (spinning && !spinner_->isActive()) spinner_->start();
    if (!spinning) spinner_->stop();
}

bool SeriesPreviewCard::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The name's tooltip, over the name only.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (nameRect().contains(help->pos()) && !series_.name.isEmpty())
            QToolTip::showText(help->globalPos(), series_.name, this, nameRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SeriesPreviewCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The name, elided to the cell, and the caption under it (plain text).
    const QRect name = nameRect();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(series_.name, Qt::ElideRight, name.width()));
    const QFont& caption = workstationCaptionFont();
    const QFontMetrics captionMetrics(caption);
    // QRect::bottom() is top + height - 1, hence the + 1: a name 16 high spans 61 to 76 and the
    // caption starts at 82, as heightFor() reckons.
    const QRect info(0, name.bottom() + 1 + 5, width(), captionMetrics.height());
    painter.setFont(caption);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(info, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     captionMetrics.elidedText(infoText(series_), Qt::ElideRight, info.width()));

    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, boxSide, boxSide);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(box, Qt::black);
    if (!thumbnail_.isNull()) {
        // A picture of 512 by 256 becomes 56 by 28 and, once centred, lies from y 14 to 42 with
        // black above and below.
        QSizeF fitted = QSizeF(thumbnail_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(box.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail_);
    } else if (finished_) {
        QColor white(Qt::white);
        white.setAlphaF(0.7f);
        drawGlyph(painter, box.adjusted(16, 16, -16, -16), QStringLiteral("photo"), white);
    } else {
        QPen pen(QColor(255, 255, 255, 190), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // turns the three-quarter arc clockwise.
        painter.drawArc(box.adjusted(20, 20, -20, -20), -spinnerAngle_ * 16, 270 * 16);
    }
    painter.restore();
    if (selected_) {
        painter.setPen(QPen(accent_, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    }
}

void SeriesPreviewCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier)) {
        showMenu(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton) {
        // The first and third press of a run; the second is a double click.
        if (onClick) onClick(false);
    }
    event->accept();
}

void SeriesPreviewCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press of the run has already sent onClick(false), so a double click selects and
    // then opens. With Meta held that press opened the menu, so nothing is sent here.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier) && onClick) onClick(true);
    event->accept();
}

void SeriesPreviewCard::contextMenuEvent(QContextMenuEvent* event)
{
    showMenu(event->globalPos());
    event->accept();
}

QMenu* SeriesPreviewCard::actionMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const SeriesPreviewAction action : allSeriesPreviewActions) {
        QAction* item = menu->addAction(seriesPreviewActionTitle(action));
        item->setData(seriesPreviewActionTitle(action));
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        if (item->data().typeId() != QMetaType::QString) return;
        const std::optional<SeriesPreviewAction> action = seriesPreviewAction(item->data().toString());
        if (action && onMenu) onMenu(*action);
    });
    return menu;
}

void SeriesPreviewCard::showMenu(const QPoint& globalPos)
{
    if (openMenu_) openMenu_->close();
    openMenu_ = actionMenu();
    openMenu_->popup(globalPos);
}

}  // namespace cardenor
