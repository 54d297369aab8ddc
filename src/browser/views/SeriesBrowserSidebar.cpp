/*
 * Builds the series browser column and decides where a click on one of its rows leads. The free
 * functions come first: they turn workspace state into header texts, payloads and routes, and the
 * two open functions carry a route out. refresh() pulls the state in: it compares a structure key
 * of the study tree with the stored one, rebuilds the blocks on a difference, then passes
 * expansion and the shown volumes down from study to acquisition to row face. Clicks go the other
 * way, into the workspace, and a header click shows once refresh() runs again. Blocks, click
 * handlers and the column hold the workspace through QPointer, so they do nothing once it is gone.
 */
#include "browser/views/SeriesBrowserSidebar.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "browser/views/ImportNotices.h"
#include "browser/views/SeriesBrowserRow.h"
#include "browser/views/VolumeThumbnail.h"
#include "platform/views/Accessible.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "platform/views/PlainButton.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

// ---- Values --------------------------------------------------------------------

BrowserHeader studyHeader(const BrowserStudy& study)
{
    // StudyBlock gives a lone acquisition no header of its own, so its title and date have to
    // appear in the study's header. A study "Chest" with the acquisition "Arterial" reads "Chest ·
    // Arterial". The expanded flag comes from the study, since that is the one this header
    // toggles.
    if (study.acquisitions.size() == 1) {
        const BrowserAcquisition& only = study.acquisitions.front();
        return {
            .title = only.title == study.title ? study.title : study.title + QStringLiteral(" · ") + only.title,
            .subtitle = only.info.dateTimeText(),
            .count = std::int64_t(only.seriesKeys().size()),
            .expanded = study.expanded,
        };
    }
    // A set, so a series listed under two acquisitions counts once: keys {a, b} and {b, c} give 3,
    // not 4. A study without acquisitions also comes here and gets the count 0.
    std::set<QString> keys;
    for (const BrowserAcquisition& acquisition : study.acquisitions) keys.merge(acquisition.seriesKeys());
    return {.title = study.title, .subtitle = {}, .count = std::int64_t(keys.size()), .expanded = study.expanded};
}

// Fills the inner header of a study with several acquisitions. Unlike the one-acquisition case
// above, the expanded flag is the acquisition's own, so inner blocks open and close independently
// of the study.
BrowserHeader acquisitionHeader(const BrowserAcquisition& acquisition)
{
    return {
        .title = acquisition.title,
        .subtitle = acquisition.info.dateTimeText(),
        .count = std::int64_t(acquisition.seriesKeys().size()),
        .expanded = acquisition.expanded,
    };
}

QString browserHeaderValue(const BrowserHeader& header)
{
    // setHeader() hands this text to accessibility as the button's value. Three series, expanded
    // and without a subtitle give "Expanded, 3 series"; the word stays "series" for a count of 1.
    QStringList parts{header.expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"),
                      QStringLiteral("%1 series").arg(header.count)};
    // An empty subtitle is left out rather than joined, or the text would end in a stray ", ".
    if (!header.subtitle.isEmpty()) parts << header.subtitle;
    return parts.join(QStringLiteral(", "));
}

std::int64_t browserSeriesCount(const Workspace& library)
{
    // Adds up the two loaded lists and does not walk the study tree, so the total does not depend
    // on how series are grouped into studies and acquisitions.
    return std::int64_t(library.volumes().size() + library.study().references().size());
}

// Reference series do not count here. A library that holds nothing but references therefore shows
// neither this hint nor the empty text.
bool showsBrowserDragHint(const Workspace& library) { return !library.volumes().empty(); }

bool showsBrowserEmptyText(const Workspace& library)
{
    return library.volumes().empty() && library.study().references().empty();
}

QString browserVolumeSizeText(const Volume& volume)
{
    // The casts give arg() one integer type whatever the component type of Int3 is. A size of 512,
    // 512, 120 reads "512 × 512 · 120 slices".
    const Int3 size = volume.size();
    return QStringLiteral("%1 × %2 · %3 slices").arg(std::int64_t(size.x)).arg(std::int64_t(size.y)).arg(std::int64_t(size.z));
}

QString browserReferenceDetail(const ReferenceSeries& series)
{
    // arg() runs on the last piece alone, so a percent sign inside series.number is kept as it
    // stands and cannot be taken for a place marker.
    return QStringLiteral("Series ") + series.number + QStringLiteral(" · %1 frames").arg(std::int64_t(series.frames.size()));
}

bool isBrowserVolumeShown(const Workspace& library, const Volume& volume)
{
    // Volumes are compared by id, not by address. Either role may be empty, so both are tested
    // before use; one match is enough for the row to count as shown.
    const Workspace& active = library.activeSlotWorkspace();
    return (active.anatomy() && active.anatomy()->id() == volume.id()) ||
           (active.nuclear() && active.nuclear()->id() == volume.id());
}

BrowserSeries browserVolumePayload(const Workspace& library, const Volume& volume)
{
    // The payload names the volume by session, kind and id and holds no pointer to it. fusionOnly
    // stays false because SeriesBrowserRow expects that of its item and sets the flag itself for a
    // fusion drag.
    return {.session = library.study().browserSession, .kind = BrowserSeries::Kind::volume, .series = volume.id(), .fusionOnly = false};
}

// Same shape as the volume payload; the kind tells the receiver which sort of series the id
// belongs to.
BrowserSeries browserReferencePayload(const Workspace& library, const ReferenceSeries& series)
{
    return {.session = library.study().browserSession, .kind = BrowserSeries::Kind::reference, .series = series.id, .fusionOnly = false};
}

namespace {

// Position of the focused pane among the panes laid out, which the routes use as the slot number:
// with the third pane focused the result is 2. Empty when the focused pane is not part of the
// current layout.
std::optional<int> focusedLayoutIndex(const Workspace& library)
{
    const std::span<const Pane> panes = library.layout().layoutPanes();
    const auto found = std::find(panes.begin(), panes.end(), library.focusedPane());
    if (found == panes.end()) return std::nullopt;
    return int(found - panes.begin());
}

std::optional<Pane> layoutPaneAt(const Workspace& library, int index)
{
    const std::span<const Pane> panes = library.layout().layoutPanes();
    // The sign is tested before the cast, because -1 as std::size_t would be a huge number. With
    // four panes the indexes 0 to 3 give a pane; 4 and above give none.
    if (index < 0 || std::size_t(index) >= panes.size()) return std::nullopt;
    return panes[std::size_t(index)];
}

}  // namespace

BrowserRoute browserVolumeRoute(const Workspace& library, const QString& studyID)
{
    int target = 0;
    // Tested before the study, so an active slot receives the volume even when its study is the
    // first listed and would otherwise be paired.
    if (library.activeAssignment()) {
        target = *library.activeAssignment();
    } else {
        const std::vector<BrowserStudy>& studies = library.study().browserStudies();
        // An empty route is the default BrowserRoute: kind pair, slot 0, no role. The callers rely
        // on that default, so changing it in the struct changes this result.
        if (!studies.empty() && studies.front().id == studyID) return {};
        const std::optional<int> focused = focusedLayoutIndex(library);
        if (!focused) return {};
        target = *focused;
    }
    // The role is looked up from the slot. Coming from the focused pane at index 2, it is that
    // same pane again; an active slot outside the layout keeps its number but gets no role.
    return {.kind = BrowserRoute::Kind::drop, .slot = target, .role = layoutPaneAt(library, target)};
}

BrowserRoute browserReferenceRoute(const Workspace& library, const ReferenceSeries& series)
{
    // The first frame decides for the whole series. A series without frames counts as not planar,
    // so it goes to the sheet unless a slot is active.
    const bool planar = !series.frames.empty() && series.frames.front().planarVolume;
    if (!planar && !library.activeAssignment()) return {.kind = BrowserRoute::Kind::sheet};
    // Unlike a volume, a reference has no pairing to fall back on, so a focused pane outside the
    // layout leads to slot 0.
    const int target = library.activeAssignment() ? *library.activeAssignment() : focusedLayoutIndex(library).value_or(0);
    return {.kind = BrowserRoute::Kind::drop, .slot = target, .role = std::nullopt};
}

void openBrowserVolume(Workspace& library, const std::shared_ptr<Volume>& volume, const QString& studyID)
{
    // A row keeps its volume weakly, so a click may arrive with null after the volume is gone.
    // Leaving here keeps the current tab as well.
    if (!volume) return;
    library.tabs().showLayoutTab(false);
    // Read after the tab switch, so the route reflects the state the workspace is in once the main
    // layout shows.
    const BrowserRoute route = browserVolumeRoute(library, studyID);
    // browserVolumeRoute() gives pair or drop and no sheet, so the other branch is a drop. Pairing
    // takes the volume itself, dropping takes the payload, as a drag would carry it.
    if (route.kind == BrowserRoute::Kind::pair)
        library.loading().pairVolume(volume);
    else
        library.loading().dropSeries(browserVolumePayload(library, *volume), route.slot, route.role);
}

std::optional<ReferenceSeries> openBrowserReference(Workspace& library, const ReferenceSeries& series)
{
    library.tabs().showLayoutTab(false);
    const BrowserRoute route = browserReferenceRoute(library, series);
    // Nothing is loaded for the sheet. The series goes back to the caller, which owns the means to
    // show it; an empty result means the drop has been handed to loading.
    if (route.kind == BrowserRoute::Kind::sheet) return series;
    library.loading().dropSeries(browserReferencePayload(library, series), route.slot, route.role);
    return std::nullopt;
}

// ---- Widgets ---------------------------------------------------------------------

namespace browser_detail {

namespace {

QLabel* textLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // The dimmer colour is a palette role and not a fixed colour, so the text follows a change of
    // palette without further work.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in its foreground role, so this role sets the colour of the line.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The disclosure chevron: "chevron.right" in the accent, a quarter turn
// when expanded.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(12, 14);
        // The header button already says "Expanded" or "Collapsed" in its value; a second element
        // for the arrow would add nothing.
        accessible::setHidden(*this, true);
    }
    void setExpanded(bool expanded)
    {
        if (expanded_ == expanded) return;
        expanded_ = expanded;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre, (6, 7) in a 12 × 14 widget, so the rotation turns the
        // glyph in place. The glyph's rectangle from -5 to 5 is centred on it.
        painter.translate(width() / 2.0, height() / 2.0);
        // The y axis points down, so a positive angle turns clockwise: the arrow to the right
        // becomes an arrow pointing down.
        if (expanded_) painter.rotate(90);
        drawGlyph(painter, QRectF(-5, -5, 10, 10), QStringLiteral("chevron.right"), workstationAccent());
    }

private:
    bool expanded_ = false;
};

// The series count on a faint capsule.
class CountCapsule : public QLabel {
public:
    explicit CountCapsule(QWidget* parent) : QLabel(parent)
    {
        setFont(workstationCaptionFont());
        setContentsMargins(5, 2, 5, 2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own. Two
            // painters may not be active on one widget at a time. The order also puts the number
            // on top of the capsule.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.09f));
            // Half the height makes the ends full half circles: a label 18 pixels high gets a
            // radius of 9.
            const double radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

}  // namespace

// The header button of a study or an acquisition.
class HeaderButton : public PlainButton {
public:
    explicit HeaderButton(QWidget* parent) : PlainButton(parent)
    {
        setObjectName(QStringLiteral("browserHeader"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);
        chevron_ = new Chevron(this);
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        title_ = textLabel({}, workstationBodyFont(), false, this);
        subtitle_ = textLabel({}, workstationCaptionFont(), true, this);
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        row->addSpacing(2);
        count_ = new CountCapsule(this);
        row->addWidget(count_, 0, Qt::AlignVCenter);
    }

    void setHeader(const BrowserHeader& header)
    {
        // shown_ starts empty, so the first call passes even for a header equal to the default
        // one. Later calls with the same values leave the labels, their layout and the accessible
        // texts untouched.
        if (shown_ == header) return;
        shown_ = header;
        title_->setText(header.title);
        subtitle_->setText(header.subtitle);
        // Hidden rather than left blank, so the layout keeps no empty line and the title sits
        // centred beside the chevron.
        subtitle_->setVisible(!header.subtitle.isEmpty());
        count_->setText(QString::number(header.count));
        chevron_->setExpanded(header.expanded);
        accessible::setLabel(*this, header.title);
        accessible::setValue(*this, browserHeaderValue(header));
    }
    const std::optional<BrowserHeader>& header() const { return shown_; }

private:
    Chevron* chevron_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* count_;
    // Empty until the first setHeader(); until then the button has no title, count or accessible
    // label.
    std::optional<BrowserHeader> shown_;
};

// Content that opens and closes, in 0.16 s unless reduce motion is on.
class Expanding : public QWidget {
public:
    explicit Expanding(QWidget* parent) : QWidget(parent)
    {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(7);
    }
    QVBoxLayout* column() const { return column_; }

    void setExpanded(bool expanded, bool animated)
    {
        // Compares with the target, not with what is on screen, so a repeated call during an
        // animation lets it run on.
        if (expanded_ == expanded) return;
        expanded_ = expanded;
        // A change of direction midway ends the running animation first, or two would write
        // maximumHeight at once. Stopping it midway does not emit finished, so the handler below
        // does not run for it.
        if (animation_) {
            animation_->stop();
            animation_->deleteLater();
            animation_ = nullptr;
        }
        if (!animated || SeriesBrowserSidebar::reduceMotion()) {
            // An animation stopped just above leaves its last height as the limit; it has to be
            // lifted or the content would stay cut off.
            setMaximumHeight(QWIDGETSIZE_MAX);
            setVisible(expanded);
            return;
        }
        const int full = sizeHint().height();
        // Needed in both directions: a hidden widget takes no room in the layout, so there would
        // be nothing to see growing or shrinking.
        setVisible(true);
        animation_ = new QPropertyAnimation(this, "maximumHeight", this);
        animation_->setDuration(SeriesBrowserSidebar::animationMilliseconds);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        // Opening runs from 0 to the size hint. Closing starts at the larger of the real height
        // and the hint, so it does not begin with a jump: at 240 pixels with a hint of 200 it runs
        // from 240 to 0.
        animation_->setStartValue(expanded ? 0 : std::max(height(), full));
        animation_->setEndValue(expanded ? full : 0);
        // Lifts the height limit, so that opened content can grow later, for example when text
        // wraps in a narrower column. Closed content is hidden here and not before, so it stays
        // visible while it shrinks. deleteLater() is used because the animation is still emitting
        // its signal.
        QObject::connect(animation_, &QPropertyAnimation::finished, this, [this] {
            setMaximumHeight(QWIDGETSIZE_MAX);
            setVisible(expanded_);
            if (animation_) animation_->deleteLater();
            animation_ = nullptr;
        });
        animation_->start();
    }
    bool expanded() const { return expanded_; }
    QPropertyAnimation* animation() const { return animation_; }

private:
    QVBoxLayout* column_;
    // Starts open, matching a widget with no height limit. A block that begins collapsed needs one
    // setExpanded(false, false) after it is made, which the first update() gives it.
    bool expanded_ = true;
    QPropertyAnimation* animation_ = nullptr;
};

namespace {

// The face of a volume row: thumbnail, modality badge, name, size; the
// accent fill and an outline 3:1 from the ground while the volume shows.
class VolumeFace : public QWidget {
public:
    VolumeFace(const std::shared_ptr<Volume>& volume, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 7, 7, 7);
        row->setSpacing(8);
        row->addWidget(new VolumeThumbnail(volume, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* badge = new QLabel(volume->modality(), this);
        // Bold: the strokes of so small a text are thinner than a pixel, and
        // would not reach the colour that reads.
        QFont badgeFont = workstationFont(10);
        badgeFont.setBold(true);
        badge->setFont(badgeFont);
        badge->setContentsMargins(4, 1, 4, 1);
        badge->setAutoFillBackground(true);
        // Inside the row's button a label would take the button's roles.
        badge->setForegroundRole(QPalette::WindowText);
        badge->setBackgroundRole(QPalette::Window);
        // The accent's plate, its text moved as far as it needs to read on
        // it; again at each switch of appearance or accent.
        followPalette(*badge, [this, badge] {
            // Opaque, so the row's own tint under it cannot take from the text.
            const QColor ground = palette().color(QPalette::Window), accent = workstationAccent();
            // Mixes 12 % of the accent into the ground, channel by channel: a ground of 0.2 and an
            // accent of 1.0 give 0.2 + 0.8 × 0.12 = 0.296.
            const QColor plate = QColor::fromRgbF(ground.redF() + (accent.redF() - ground.redF()) * 0.12f,
                                                  ground.greenF() + (accent.greenF() - ground.greenF()) * 0.12f,
                                                  ground.blueF() + (accent.blueF() - ground.blueF()) * 0.12f);
            QPalette colours;
            colours.setColor(QPalette::WindowText, accentText(accent, plate, smallTextContrast));
            colours.setColor(QPalette::Window, plate);
            badge->setPalette(colours);
        });
        texts->addWidget(badge, 0, Qt::AlignLeft);
        auto* name = textLabel(volume->name(), workstationBodyFont(), false, this);
        // Room for two lines and 2 pixels to spare: a line spacing of 17 gives 36. Longer names
        // are cut off, which keeps the rows at a similar height.
        name->setMaximumHeight(2 * name->fontMetrics().lineSpacing() + 2);
        texts->addWidget(name);
        texts->addWidget(textLabel(browserVolumeSizeText(*volume), workstationCaptionFont(), true, this));
        row->addLayout(texts, 1);
    }
    void setShown(bool shown)
    {
        // Every refresh calls this for each volume row, so faces whose state is unchanged skip the
        // repaint.
        if (shown_ == shown) return;
        shown_ = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel, so the pen of width 1 centred on the path covers whole pixels and
        // stays inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        const QColor accent = workstationAccent();
        if (shown_) {
            QColor fill = accent;
            fill.setAlphaF(0.09f);
            painter.fillPath(shape, fill);
            // The outline carries the state: the accent as far moved as it
            // needs to stand 3:1 from the column's ground.
            const QColor window = palette().color(QPalette::Window);
            // The contrast is taken against the window colour, not against the tint, because the
            // outline borders on the column outside the face.
            const QColor outline = chosenColours(accent, window).ground;
            painter.setPen(QPen(outline, 1));
            painter.drawPath(shape);
            // The row's button draws its ring under this face; over the
            // outline's colour it would not show, so the face draws it
            // inside the outline, apart from it.
            if (const auto* button = qobject_cast<const QAbstractButton*>(parentWidget())) {
                // The ring is judged against what lies beneath it, the tint laid over the window
                // colour, and against the outline next to it. A parent that is not a button makes
                // the cast null, and no ring is drawn.
                paintFocusRingInsideOutline(painter, *button, QRectF(rect()), 5, composedOver(fill, window), outline);
            }
            return;
        }
        // The face of a volume not shown has a faint outline and no fill; the focus ring is then
        // left to the button.
        painter.setPen(QPen(subtleFill(), 1));
        painter.drawPath(shape);
    }

private:
    bool shown_ = false;
};

// The first frame of a reference series fitted into 36 × 36 on black.
class ReferencePicture : public QWidget {
public:
    ReferencePicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
    {
        setFixedSize(36, 36);
        accessible::setHidden(*this, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Painted before the null test, so a series whose frame has no image still shows a black
        // square, and the bars beside a picture that is not square are black.
        painter.fillRect(rect(), Qt::black);
        if (image_.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Keeps the proportions: an image of 512 × 256 becomes 36 × 18 and is drawn 9 pixels from
        // the top.
        const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image_);
    }

private:
    QImage image_;
};

// The counterpart of VolumeFace for a reference row. It is a plain widget without a shown state,
// since isBrowserVolumeShown() covers volumes alone.
QWidget* referenceFace(const ReferenceSeries& series, QWidget* parent)
{
    auto* face = new QWidget(parent);
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(7, 7, 7, 7);
    row->setSpacing(8);
    // A series without frames shows no picture.
    if (!series.frames.empty()) row->addWidget(new ReferencePicture(series.frames.front().image, face), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = textLabel(series.name, workstationBodyFont(), false, face);
    name->setMaximumHeight(2 * name->fontMetrics().lineSpacing() + 2);
    texts->addWidget(name);
    texts->addWidget(textLabel(browserReferenceDetail(series), workstationCaptionFont(), true, face));
    row->addLayout(texts, 1);
    return face;
}

}  // namespace

// The rows of one acquisition, and a header of its own when the study has
// several.
class AcquisitionBlock {
public:
    // Matches the block to its acquisition at each update. The widgets below belong to their Qt
    // parents, so a block can be moved into a vector and dropped without freeing anything.
    QString id;
    HeaderButton* header = nullptr;  // none inside a one-acquisition study
    // Null together with header: in a study of one acquisition the rows sit straight in the
    // study's own Expanding.
    Expanding* content = nullptr;
    // Pairs each volume with the face to mark. The weak pointer means this list does not keep a
    // volume in memory by itself.
    std::vector<std::pair<std::weak_ptr<Volume>, VolumeFace*>> volumes;

    void fill(QVBoxLayout* column, QWidget* parent, Workspace& library, const BrowserAcquisition& acquisition,
              const QString& studyID, const SeriesBrowserSidebar::ReferenceOpener& openReference)
    {
        const QPointer<Workspace> owner(&library);
        for (const std::shared_ptr<Volume>& volume : acquisition.volumes) {
            auto* face = new VolumeFace(volume, parent);
            const std::weak_ptr<Volume> weak = volume;
            // The handler takes its values by copy, because the row outlives this loop and the
            // study tree it reads from. isEmission() decides whether the row also offers the
            // fusion drag.
            auto* row = new SeriesBrowserRow(browserVolumePayload(library, *volume), volume->name(), volume->isEmission(),
                                             [owner, weak, studyID] {
                                                 if (owner) openBrowserVolume(*owner, weak.lock(), studyID);
                                             },
                                             face, parent);
            column->addWidget(row);
            volumes.emplace_back(volume, face);
        }
        // Leaves before the divider and the heading, so an acquisition without references shows
        // neither.
        if (acquisition.references.empty()) return;
        column->addWidget(dividerLine(parent));
        column->addWidget(textLabel(QStringLiteral("Reference images"), workstationCaptionFont(), false, parent));
        for (const ReferenceSeries& series : acquisition.references) {
            // The false refuses the fusion drag, which is for emission volumes. The handler keeps
            // its own copy of the series, as the tree may be replaced while the row lives.
            auto* row = new SeriesBrowserRow(browserReferencePayload(library, series), series.name, false,
                                             [owner, series, openReference] {
                                                 if (!owner) return;
                                                 // A returned series means the sheet route; a drop
                                                 // returns nothing and ends here. The opener may be
                                                 // an empty function, and calling that would throw,
                                                 // so it is tested too.
                                                 if (auto shown = openBrowserReference(*owner, series); shown && openReference)
                                                     openReference(*shown);
                                             },
                                             referenceFace(series, parent), parent);
            column->addWidget(row);
        }
    }

    void update(const Workspace& library, const BrowserAcquisition* acquisition, bool animated)
    {
        // The header is null in a study of one acquisition, and acquisition is null when its id
        // was not found. In both cases the row faces below are still brought up to date.
        if (header && acquisition) {
            header->setHeader(acquisitionHeader(*acquisition));
            content->setExpanded(acquisition->expanded, animated);
        }
        for (auto& [weak, face] : volumes) {
            // A volume that has been released locks to null, and its face then shows as not shown.
            const std::shared_ptr<Volume> volume = weak.lock();
            face->setShown(volume && isBrowserVolumeShown(library, *volume));
        }
    }
};

// A study: its header, its content and a divider.
class StudyBlock : public QWidget {
public:
    StudyBlock(Workspace& library, const BrowserStudy& study, const SeriesBrowserSidebar::ReferenceOpener& openReference,
               QWidget* parent)
        : QWidget(parent), id_(study.id), library_(&library)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        header_ = new HeaderButton(this);
        const QString studyID = study.id;
        // Changes the flag in the workspace and no widget. The header and content follow when
        // update() brings the new flag back, which keeps the workspace the single source of the
        // state.
        QObject::connect(header_, &QAbstractButton::clicked, this, [this, studyID] {
            if (library_) library_->study().toggleStudyExpanded(studyID);
        });
        column->addWidget(header_);
        content_ = new Expanding(this);
        column->addWidget(content_);
        column->addWidget(dividerLine(this));

        // Decides between rows directly under the study and one inset block per acquisition. It
        // has to agree with studyHeader(), which folds a lone acquisition into the study's title
        // by the same test. A study without acquisitions takes the other branch and stays empty.
        if (study.acquisitions.size() == 1) {
            AcquisitionBlock block;
            block.id = study.acquisitions.front().id;
            block.fill(content_->column(), content_, library, study.acquisitions.front(), studyID, openReference);
            acquisitions_.push_back(std::move(block));
        } else {
            for (const BrowserAcquisition& acquisition : study.acquisitions) {
                auto* inset = new QWidget(content_);
                auto* insetColumn = new QVBoxLayout(inset);
                insetColumn->setContentsMargins(5, 0, 0, 0);
                insetColumn->setSpacing(7);
                AcquisitionBlock block;
                block.id = acquisition.id;
                block.header = new HeaderButton(inset);
                const QString acquisitionID = acquisition.id;
                // Captures ids and not the block, because the block is a local that is moved into
                // acquisitions_ further down.
                QObject::connect(block.header, &QAbstractButton::clicked, this, [this, acquisitionID, studyID] {
                    if (library_) library_->study().toggleAcquisitionExpanded(acquisitionID, studyID);
                });
                insetColumn->addWidget(block.header);
                // A sibling of the header, not its parent, so closing the acquisition leaves the
                // header there to open it again.
                block.content = new Expanding(inset);
                block.fill(block.content->column(), block.content, library, acquisition, studyID, openReference);
                insetColumn->addWidget(block.content);
                content_->column()->addWidget(inset);
                acquisitions_.push_back(std::move(block));
            }
        }
    }

    void update(const BrowserStudy& study, bool animated)
    {
        if (!library_) return;
        header_->setHeader(studyHeader(study));
        content_->setExpanded(study.expanded, animated);
        for (AcquisitionBlock& block : acquisitions_) {
            // Looked up by id rather than by position. When there is no match, null is passed on:
            // the header keeps its last values while the faces are still updated.
            const auto found = std::find_if(study.acquisitions.begin(), study.acquisitions.end(),
                                            [&](const BrowserAcquisition& a) { return a.id == block.id; });
            block.update(*library_, found == study.acquisitions.end() ? nullptr : &*found, animated);
        }
    }

    const QString& id() const { return id_; }

private:
    QString id_;
    QPointer<Workspace> library_;
    HeaderButton* header_;
    Expanding* content_;
    std::vector<AcquisitionBlock> acquisitions_;
};

}  // namespace browser_detail

// ---- The column ------------------------------------------------------------------

namespace {

// One switch for the whole process, shared by all sidebars. Expanding reads it when a change
// begins, so an animation already running is not cut short by it.
bool reduceMotionSwitch = false;

// What decides the blocks: the studies, acquisitions and series with their
// titles. Expansion and the shown series are left out: they change in place.
QString structureOf(const std::vector<BrowserStudy>& studies)
{
    // A letter marks the level of each entry, and the unit separator keeps an id apart from the
    // title behind it: without it "ab" with "c" would read like "a" with "bc". Order counts as
    // well, so the same studies in another order give another key.
    QString key;
    for (const BrowserStudy& study : studies) {
        key += u'S' + study.id + u'\x1f' + study.title;
        for (const BrowserAcquisition& acquisition : study.acquisitions) {
            key += u'A' + acquisition.id + u'\x1f' + acquisition.title + u'\x1f' + acquisition.info.dateTimeText();
            for (const auto& volume : acquisition.volumes)
                if (volume) key += u'V' + volume->id();
            // The frame count is in the key because the row prints it, and a reference face is not
            // changed in place once built.
            for (const ReferenceSeries& series : acquisition.references)
                key += u'R' + series.id + u'\x1f' + QString::number(series.frames.size());
        }
    }
    return key;
}

}  // namespace

void SeriesBrowserSidebar::setReduceMotion(bool on) { reduceMotionSwitch = on; }

bool SeriesBrowserSidebar::reduceMotion() { return reduceMotionSwitch; }

SeriesBrowserSidebar::SeriesBrowserSidebar(Workspace& library, ReferenceOpener openReference, QWidget* parent)
    : QWidget(parent), library_(&library), openReference_(std::move(openReference))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Series Browser"), this);
    title->setFont(workstationHeadlineFont());
    header->addWidget(title);
    header->addStretch(1);
    count_ = new QLabel(this);
    count_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(count_);
    column->addLayout(header);
    column->addWidget(browser_detail::dividerLine(this));

    status_ = new FolderStatusRow(library, this);
    column->addWidget(status_);
    hint_ = browser_detail::textLabel(QStringLiteral("Drag a series onto a pane. Drop PET or SPECT on CT or MR to fuse. "
                                                     "Right-drag or Alt-drag targets fusion only."),
                                      workstationCaptionFont(), true, this);
    column->addWidget(hint_);
    empty_ = browser_detail::textLabel(QStringLiteral("Load a folder to browse its image series."), workstationBodyFont(),
                                       true, this);
    column->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The list takes the width of the column and its texts wrap, so scrolling is vertical.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: Tab reaches its rows.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll_);
    blocks_ = new QVBoxLayout(list);
    blocks_->setContentsMargins(0, 0, 0, 0);
    blocks_->setSpacing(7);
    // The stretch stays the last item and takes the spare height, which keeps the study blocks
    // together at the top. rebuild() inserts ahead of it.
    blocks_->addStretch(1);
    scroll_->setWidget(list);
    column->addWidget(scroll_, 1);
    // Last, because it writes to the labels, the status row and the list made above. With no
    // studies the key is empty like structure_, so no blocks are built yet.
    refresh();
}

SeriesBrowserSidebar::~SeriesBrowserSidebar() = default;

// Replaces all study blocks. New blocks have no header text and are fully open, so update() must
// follow, as it does in refresh().
void SeriesBrowserSidebar::rebuild()
{
    for (browser_detail::StudyBlock* block : studies_) {
        blocks_->removeWidget(block);
        // deleteLater() keeps the block alive until control returns to the event loop, so a
        // handler of one of its children that is still running stays valid. Hiding it now keeps
        // old rows from showing over the new ones until then.
        block->hide();
        block->deleteLater();
    }
    studies_.clear();
    for (const BrowserStudy& study : library_->study().browserStudies()) {
        auto* block = new browser_detail::StudyBlock(*library_, study, openReference_, scroll_->widget());
        // The size before the push is the next free position: 0, 1, 2 and so on, each ahead of the
        // stretch.
        blocks_->insertWidget(int(studies_.size()), block);
        studies_.push_back(block);
    }
    ++builds_;
}

void SeriesBrowserSidebar::refresh()
{
    if (!library_) return;
    const Workspace& library = *library_;
    count_->setText(QString::number(browserSeriesCount(library)));
    // The row takes up room in the column only while a load runs; its content is refreshed in
    // either case.
    status_->setVisible(library.study().loading());
    status_->refresh();
    hint_->setVisible(showsBrowserDragHint(library));
    empty_->setVisible(showsBrowserEmptyText(library));

    const std::vector<BrowserStudy>& studies = library.study().browserStudies();
    QString structure = structureOf(studies);
    // The count is compared besides the key, so the pairing by index below starts from as many
    // blocks as there are studies.
    const bool rebuilt = structure != structure_ || studies_.size() != studies.size();
    if (rebuilt) {
        structure_ = std::move(structure);
        rebuild();
    }
    // Blocks and studies pair by index, which holds because the key fixes their order. Just after
    // a rebuild animation is off: new blocks take their stored state at once, while later changes
    // to existing blocks are animated.
    for (std::size_t i = 0; i < studies_.size() && i < studies.size(); ++i) studies_[i]->update(studies[i], !rebuilt);
}

}  // namespace cardenor
