/*
 * Shows a reference series one frame at a time. The constructor picks the view from the first
 * frame: the planar viewer, or a painted capture with corner texts laid over it. The buttons, the
 * arrow keys and the planar viewer's binding all change the frame through setIndex, which rejects
 * bad indexes and ends in refresh. From the index and the text binding, refresh then derives the
 * button states, the counter, the image and the corner texts, so these are not set anywhere else.
 */
#include "app/ReferenceSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "planar/views/PlanarNMView.h"
#include "platform/UserDefaults.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PlainButton.h"
#include "preferences/StationPreferences.h"
#include "theme/WorkstationTheme.h"
#include "volume/views/DICOMCorners.h"

namespace cardenor {

QString referenceFrameCounter(int index, int count)
{
    if (count <= 0) return {};
    // Widened before the 1 is added, so the largest int cannot overflow. Index 0 of 12 reads
    // "Frame 1 of 12".
    return QStringLiteral("Frame %1 of %2").arg(std::int64_t(index) + 1).arg(std::int64_t(count));
}

namespace {

// A capture's image fitted into the view with its aspect kept, on black.
class CaptureView : public QWidget {
public:
    explicit CaptureView(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 150); }
    void setImage(const QImage& image)
    {
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (image_.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centres the scaled image and leaves black bars: a 400 × 200 image in a 300 × 300 view
        // becomes 300 × 150 with its top at 75.
        const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          image_);
    }

private:
    QImage image_;
};

class TextToggleButton : public PlainButton {
public:
    explicit TextToggleButton(QWidget* parent) : PlainButton(parent) { setFixedSize(26, 22); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawGlyph(painter, QRectF(rect()).adjusted(4, 3, -4, -3), QStringLiteral("textformat"),
                  palette().color(QPalette::WindowText));
        // A widget can have only one active painter, so this one ends before the base class
        // paints.
        painter.end();
        PlainButton::paintEvent(event);
    }
};

}  // namespace

ReferenceSheet::ReferenceSheet(ReferenceSeries series, Binding<bool> textVisible, QWidget* parent)
    : QDialog(parent), series_(std::move(series)), textVisible_(std::move(textVisible))
{
    setWindowTitle(series_.name);
    setMinimumSize(500, 360);
    resize(740, 590);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* name = new QLabel(series_.name, this);
    name->setFont(workstationHeadlineFont());
    header->addWidget(name);
    header->addStretch(1);
    text_ = new TextToggleButton(this);
    accessible::setLabel(*text_, QStringLiteral("Toggle viewport text"));
    text_->setToolTip(QStringLiteral("Toggle viewport text"));
    connect(text_, &QAbstractButton::clicked, this, [this] {
        // The value lives behind the binding, with no copy here. A binding without a setter leaves
        // it as it is, and refresh reads it again either way.
        if (textVisible_.set) textVisible_.set(!textVisible_());
        refresh();
    });
    header->addWidget(text_);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(done_);
    column->addLayout(header);

    // The first frame decides for the whole series. An empty series takes the capture view, which
    // stays black.
    const bool planar = frameCount() > 0 && series_.frames.front().planarVolume;
    if (planar) {
        // The viewer reads and writes the sheet's own index, so a step made inside it passes the
        // range check of setIndex and updates the counter too.
        planar_ = new PlanarNMView(series_, Binding<int>{[this] { return index_; }, [this](const int& i) { setIndex(i); }},
                                   textVisible_(), std::nullopt, [] {}, SettingsSource(StationPreferences::shared()),
                                   &UserDefaults::standard(), this);
        frameView_ = planar_;
    } else {
        auto* view = new CaptureView(this);
        // Created only in this branch: corners_ stays null for a planar series, just as planar_
        // stays null here.
        corners_ = new DICOMCorners(StationPreferences::shared(), UserDefaults::standard(), view);
        auto* overlay = new QVBoxLayout(view);
        overlay->setContentsMargins(0, 0, 0, 0);
        overlay->addWidget(corners_);
        frameView_ = view;
    }
    column->addWidget(frameView_, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    previous_ = new QPushButton(QStringLiteral("Previous"), this);
    previous_->setAutoDefault(false);
    connect(previous_, &QPushButton::clicked, this, [this] { setIndex(index_ - 1); });
    footer->addWidget(previous_);
    counter_ = new QLabel(this);
    footer->addWidget(counter_);
    next_ = new QPushButton(QStringLiteral("Next"), this);
    next_->setAutoDefault(false);
    connect(next_, &QPushButton::clicked, this, [this] { setIndex(index_ + 1); });
    footer->addWidget(next_);
    footer->addStretch(1);
    column->addLayout(footer);

    // The sheet's own keys, without modifiers.
    const auto key = [this](QKeySequence sequence, QAbstractButton* button) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        // A key clicks the button instead of calling the action, so it obeys the same enabled
        // state: Left does nothing on the first frame.
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
    };
    key(QKeySequence(Qt::Key_Left), previous_);
    key(QKeySequence(Qt::Key_Right), next_);
    key(QKeySequence(Qt::Key_T), text_);
    refresh();
}

void ReferenceSheet::setIndex(int index)
{
    // An index outside the series is ignored, not clamped: with 3 frames, -1 and 3 leave the frame
    // as it is. The test for the same index also ends the round trip when the viewer writes back
    // the index it was just given.
    if (index < 0 || index >= frameCount() || index == index_) return;
    index_ = index;
    // The viewer has to be told to read its index binding again; the sheet's own refresh passes it
    // only the overlay state.
    if (planar_) planar_->refresh();
    refresh();
}

QImage ReferenceSheet::image() const
{
    // CaptureView declares no Q_OBJECT, so qobject_cast cannot find it; the cast gives null when
    // the planar viewer is shown.
    if (const auto* view = dynamic_cast<const CaptureView*>(frameView_)) return view->image();
    return {};
}

void ReferenceSheet::refresh()
{
    const int count = frameCount();
    previous_->setEnabled(index_ > 0);
    // With no frames, index_ is 0 and 0 + 1 < 0 is false, so this button is disabled like the
    // previous one.
    next_->setEnabled(index_ + 1 < count);
    counter_->setText(referenceFrameCounter(index_, count));
    counter_->setVisible(count > 0);
    const bool shown = textVisible_.get ? textVisible_() : true;
    if (planar_) planar_->setOverlays(shown);
    if (auto* view = dynamic_cast<CaptureView*>(frameView_)) {
        // Must return before the lookup below, since an empty series has no element 0.
        if (count == 0) {
            view->setImage({});
            corners_->hide();
            return;
        }
        const ReferenceCapture& capture = series_.frames[std::size_t(index_)];
        view->setImage(capture.image);
        corners_->setContent({.metadata = capture.clinical, .image = ImagePosition{index_ + 1, count}});
        corners_->setVisible(shown);
    }
}

}  // namespace cardenor
