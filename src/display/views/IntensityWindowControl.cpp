/*
 * Draws a vertical window bar with a handle and a text field for each limit, and turns input on it
 * into changes of the model's windowing. Typed limits, slider changes and dragged limits meet in
 * apply(); centre drags and chosen presets set the whole anatomical window directly. The way back
 * is refresh(), run on changes of the model or the preferences: it compares a snapshot of the
 * shown values with the last one and, if they differ, updates fields, sliders and painting. The
 * limits themselves stay in the model; the widget keeps the HU scale, the running drag and the
 * snapshot.
 */
#include "display/views/IntensityWindowControl.h"

#include <QFrame>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/NumberText.h"
#include "display/CTWindowLibrary.h"
#include "display/WindowNumberText.h"
#include "display/views/CTWindowPresetMenu.h"
#include "display/views/ExactWindowField.h"
#include "display/views/PaletteMenu.h"
#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "preferences/StationPreferences.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// The strip is narrower than the handles, 10 against 21, so a handle stands out on both sides.
constexpr double stripWidth = 10;
constexpr QSizeF handleSize{21, 4};
constexpr int labelMinimumWidth = 40;

// The result can be empty: the slider callback then changes nothing, and value() falls back to a
// default Decimal.
std::optional<Decimal> decimalOf(double value) { return Decimal::fromDouble(value); }

}  // namespace

IntensityWindowControl::IntensityWindowControl(Workspace& model, Pane pane, Palette palette, const QString& paneTitle,
                                               bool onLightBackground, std::optional<bool> anatomical,
                                               CTWindowLibrary& library, StationPreferences& preferences,
                                               QWidget* parent)
    : QWidget(parent),
      model_(&model),
      pane_(pane),
      palette_(palette),
      paneTitle_(paneTitle),
      onLightBackground_(onLightBackground),
      anatomical_(anatomical),
      library_(library),
      preferences_(preferences)
{
    // The fixed width follows sizeHint(), which depends on the label texts; relayout() reports
    // when it changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // The sliders for assistive technology come first: maximum, then minimum.
    maximumSlider_ = new AccessibleSlider(this);
    minimumSlider_ = new AccessibleSlider(this);
    for (WindowBarHandle handle : {WindowBarHandle::maximum, WindowBarHandle::minimum}) {
        AccessibleSlider* slider = handle == WindowBarHandle::maximum ? maximumSlider_ : minimumSlider_;
        // The callbacks read the model at each call, so the sliders hold no copy of a limit that
        // could go stale. A new value takes the same path as a typed one.
        slider->setModel({
            [this, handle] { return value(handle).toDouble(); },
            [this] {
                const ClosedRange<double> range = scaleRange();
                return std::pair(range.lowerBound, range.upperBound);
            },
            [this, handle](double v) {
                if (const auto decimal = decimalOf(v)) apply(*decimal, handle);
            },
            [](double v) { return QString::fromStdString(fixedText(v, 2)); },
        });
    }

    maximumField_ = new ExactWindowField(this);
    minimumField_ = new ExactWindowField(this);
    for (ExactWindowField* field : {maximumField_, minimumField_}) {
        QSizePolicy policy = field->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        field->setSizePolicy(policy);
    }

    connect(&model, &Workspace::changed, this, &IntensityWindowControl::refresh);
    connect(&preferences, &StationPreferences::changed, this, &IntensityWindowControl::refresh);
    // Must come last, because it configures and lays out the fields and sliders created above.
    refresh();
}

// ---- Derived values --------------------------------------------------------

bool IntensityWindowControl::isAnatomical() const
{
    // A choice given to the constructor wins over the role that the model assigns to the pane.
    if (anatomical_) return *anatomical_;
    return model_ && model_->role(pane_) == Pane::anatomy;
}

QString IntensityWindowControl::unitText() const
{
    if (isAnatomical()) return QStringLiteral("HU");
    return model_ ? model_->windowing().suvUnit() : QStringLiteral("SUVbw");
}

// Anatomical limits are doubles and are converted here, while emission limits come from the
// setting without a detour through double. Any handle other than maximum yields the lower limit,
// the centre handle included.
Decimal IntensityWindowControl::value(WindowBarHandle handle) const
{
    if (!model_) return {};
    const PaneIntensity setting = model_->windowing().intensity(pane_);
    if (isAnatomical()) {
        const ClosedRange<double> range = setting.anatomicalRange();
        const double end = handle == WindowBarHandle::maximum ? range.upperBound : range.lowerBound;
        return decimalOf(end).value_or(Decimal());
    }
    return handle == WindowBarHandle::maximum ? setting.emission.upperBound : setting.emission.lowerBound;
}

// The emission scale starts at 0 and ends at the model's maximum. The anatomical one is worked out
// from the current window and huScale_; refresh() is where the result is stored. Without a model
// the last HU scale remains.
ClosedRange<double> IntensityWindowControl::scaleRange() const
{
    if (!model_) return huScale_;
    if (isAnatomical()) return WindowBarMath::anatomicalScale(model_->windowing().intensity(pane_).anatomicalRange(), huScale_);
    return {0, double(model_->windowing().emissionScaleMaximum())};
}

bool IntensityWindowControl::usesActivityScale() const { return model_ && model_->isVRT() && !isAnatomical(); }

WindowBarScale IntensityWindowControl::scale() const
{
    const ClosedRange<double> range = scaleRange();
    const bool activity = usesActivityScale();
    // The peak is read from the VRT state only on the activity scale and is 0 otherwise.
    return {range.lowerBound, range.upperBound, activity, activity ? double(model_->vrt().displayedActivityPeak()) : 0.0};
}

// ---- Layout ----------------------------------------------------------------

QRect IntensityWindowControl::columnRect() const
{
    // The same space is kept free above and below for the two fields. If it were 18, a height of
    // 200 would leave a column of 164, and a height of 30 would be clamped to 0 instead of going
    // negative.
    const int top = labelHeight + spacing;
    return QRect(0, top, columnWidth, std::max(height() - 2 * top, 0));
}

// Gives the y of the upper and the lower limit in widget coordinates. Painting and hit testing
// both use it, so a press is compared with the positions that are drawn. The result is empty if
// the scale has no span or a position is not finite.
std::optional<std::pair<double, double>> IntensityWindowControl::limitPositions() const
{
    const WindowBarScale s = scale();
    if (!s.hasSpan()) return std::nullopt;
    const QRect column = columnRect();
    const WindowBarColumn geometry = WindowBarColumn::make(column.height(), s.activity);
    const double upper = geometry.y(s.fraction(value(WindowBarHandle::maximum).toDouble()));
    const double lower = geometry.y(s.fraction(value(WindowBarHandle::minimum).toDouble()));
    if (!std::isfinite(upper) || !std::isfinite(lower)) return std::nullopt;
    return std::pair(column.top() + upper, column.top() + lower);
}

std::optional<WindowBarHandle> IntensityWindowControl::dragging() const
{
    return drag_ ? std::optional(drag_->handle) : std::nullopt;
}

QSize IntensityWindowControl::sizeHint() const
{
    // Uses the widths that relayout() last gave the fields, so the hint is current only after a
    // relayout. The 120 is the preferred column height.
    const int labels = std::max(maximumField_->width(), minimumField_->width());
    return {std::max(columnWidth, labels), 2 * (labelHeight + spacing) + 120};
}

QSize IntensityWindowControl::minimumSizeHint() const
{
    const int labels = std::max(maximumField_->width(), minimumField_->width());
    return {std::max(columnWidth, labels), 2 * (labelHeight + spacing) + 1};
}

// Places the children by hand, as no layout manages them. The fields come first because
// sizeHint(), asked at the end, reads their widths.
void IntensityWindowControl::relayout()
{
    const auto labelWidth = [](ExactWindowField* field) {
        if (!field->configuration()) return labelMinimumWidth;
        // The text, the 3 pt paddings and the line edit's own inner margins.
        const int text = field->fontMetrics().horizontalAdvance(field->configuration()->display);
        // A text 50 wide gives 50 + 6 + 6 = 62; one of 20 would give 32 and is raised to the
        // minimum of 40.
        return std::max(labelMinimumWidth, text + 6 + 6);
    };
    const int maxWidth = labelWidth(maximumField_);
    const int minWidth = labelWidth(minimumField_);
    maximumField_->setGeometry(0, 0, maxWidth, labelHeight);
    minimumField_->setGeometry(0, height() - labelHeight, minWidth, labelHeight);
    const QRect column = columnRect();
    maximumSlider_->setGeometry(column.x(), column.y(), column.width(), column.height() / 2);
    // The lower slider takes the remainder, so an odd height leaves no gap: 101 splits into 50 and
    // 51.
    minimumSlider_->setGeometry(column.x(), column.y() + column.height() / 2, column.width(),
                                column.height() - column.height() / 2);
    if (sizeHint().width() != width()) updateGeometry();
}

void IntensityWindowControl::resizeEvent(QResizeEvent*) { relayout(); }

void IntensityWindowControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange) {
        // The limits have not changed, only their text or its measure, so the snapshot is dropped
        // to get refresh() past its comparison.
        drawn_.reset();
        refresh();
    }
}

// ---- Inputs and the model --------------------------------------------------

void IntensityWindowControl::setColourTable(Palette palette)
{
    // The table is not part of the snapshot. A repaint is enough, since stripImage() notices the
    // new palette by itself.
    if (palette == palette_) return;
    palette_ = palette;
    update();
}

void IntensityWindowControl::setPaneTitle(const QString& title)
{
    paneTitle_ = title;
    // The title is not in the snapshot either; without the reset refresh() would return before the
    // sliders got their new labels.
    drawn_.reset();
    refresh();
}

void IntensityWindowControl::setOnLightBackground(bool light)
{
    if (light == onLightBackground_) return;
    onLightBackground_ = light;
    // The ink of the resting text reaches the fields through configureFields(), which runs only
    // when the snapshot differs.
    drawn_.reset();
    refresh();
}

void IntensityWindowControl::setTextVisible(bool visible)
{
    textVisible_ = visible;
    maximumField_->setVisible(visible);
    minimumField_->setVisible(visible);
}

void IntensityWindowControl::refresh()
{
    if (!model_) return;
    if (isAnatomical()) {
        // The HU scale takes in every window shown and never shrinks.
        const WidthLevel window = model_->windowing().intensity(pane_).windowWidthLevel();
        const std::pair seen(window.width, window.level);
        // The scale is extended only when width or level differ from the last window seen. This
        // must precede the snapshot below, which contains the scale.
        if (seenWindow_ != seen) {
            seenWindow_ = seen;
            huScale_ = scaleRange();
        }
    }
    const Volume* owner = isAnatomical() ? model_->anatomy().get() : model_->nuclear().get();
    const QString volume = owner ? owner->id() : QString();
    // The entries are cancelled before configureFields() runs, because a field that is being
    // edited keeps its typed text when it is configured.
    if (volume != seenVolume_) {
        // Another volume: an entry in progress belonged to the old one.
        seenVolume_ = volume;
        maximumField_->cancelEntry();
        minimumField_->cancelEntry();
    }
    const Drawn now{value(WindowBarHandle::maximum), value(WindowBarHandle::minimum), scale(), unitText()};
    // The model's signal also reports changes that do not concern this bar; equal values end the
    // work here.
    if (now == drawn_) return;
    drawn_ = now;
    // Must precede relayout(), which measures the display text held in each field's configuration.
    configureFields();
    relayout();
    maximumSlider_->notifyValueChanged();
    minimumSlider_->notifyValueChanged();
    update();
}

void IntensityWindowControl::configureFields()
{
    const QLocale shown = locale();
    for (WindowBarHandle handle : {WindowBarHandle::maximum, WindowBarHandle::minimum}) {
        const bool upper = handle == WindowBarHandle::maximum;
        const Decimal limit = value(handle);
        ExactWindowField* field = upper ? maximumField_ : minimumField_;
        // The values follow the member order of ExactWindowField::Configuration. The two functions
        // at the end are activate, which focuses the pane, and apply.
        field->configure({
            windowLimitText(limit, shown),
            limit,
            paneTitle_ + (upper ? QStringLiteral(" max ") : QStringLiteral(" min ")) + unitText(),
            shown,
            onLightBackground_,
            [this] {
                if (model_) model_->focus(pane_);
            },
            [this, handle](const Decimal& typed) { apply(typed, handle); },
        });
        AccessibleSlider* slider = upper ? maximumSlider_ : minimumSlider_;
        accessible::setLabel(*slider, paneTitle_ + (upper ? QStringLiteral(" maximum ") : QStringLiteral(" minimum ")) +
                                          unitText());
    }
}

// Routes one limit to the setter for the pane's kind. An anatomical limit becomes a double, while
// an emission limit stays a Decimal and keeps its exact digits.
void IntensityWindowControl::apply(const Decimal& limit, WindowBarHandle handle)
{
    if (!model_) return;
    const bool upper = handle == WindowBarHandle::maximum;
    if (isAnatomical())
        model_->windowing().setAnatomicalBound(limit.toDouble(), upper, pane_);
    else if (upper)
        model_->windowing().setEmissionUpperBound(limit, pane_);
    else
        model_->windowing().setEmissionLowerBound(limit, pane_);
}

// ---- Dragging and the context click ----------------------------------------

void IntensityWindowControl::mousePressEvent(QMouseEvent* event)
{
    // Handles are drawn beyond the limit they mark and can reach outside the column, so the area
    // that takes presses is larger than the column.
    const QRect hit = columnRect().adjusted(-hitMargin, -hitMargin, hitMargin, hitMargin);
    if (!model_ || !hit.contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    // On macOS Qt reports the Control key as MetaModifier, so a Control-click counts as a context
    // click.
    const bool contextClick = event->button() == Qt::RightButton ||
                              (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::MetaModifier));
    if (contextClick) {
        model_->focus(pane_);
        openMenu();
        return;
    }
    // Other buttons have been accepted above, so the parent does not get them, but they start no
    // drag.
    if (event->button() != Qt::LeftButton) return;
    const auto positions = limitPositions();
    if (!positions) {
        // No scale to place a limit on: the press only focuses the pane.
        model_->focus(pane_);
        return;
    }
    const auto [upper, lower] = *positions;
    const double y = event->position().y();
    WindowBarDrag started;
    started.handle = WindowBarMath::pickHandle(y, upper, lower, isAnatomical() && model_->isVRT());
    // The centre handle moves the window as a whole and needs width and level as they were at the
    // press. The other handles work from initialValue.
    if (started.handle == WindowBarHandle::center) started.startWindow = model_->windowing().intensity(pane_).windowWidthLevel();
    model_->focus(pane_);
    started.initialValue = value(started.handle);
    // Start value and span are frozen here. Each later move is measured from the press and not
    // from the previous move, so rounding does not add up over a long drag.
    started.span = scale().span();
    drag_ = started;
    pressY_ = y;
    drag(0);  // the press is the drag's first change
}

void IntensityWindowControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_) {
        event->ignore();
        return;
    }
    const WindowBarColumn geometry = WindowBarColumn::make(columnRect().height(), usesActivityScale());
    // The distance is a fraction of the usable column height, positive downwards: 50 down on a
    // height of 200 gives 0.25.
    drag((event->position().y() - pressY_) / geometry.height);
}

void IntensityWindowControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drag_) {
        event->ignore();
        return;
    }
    // The model already has the last value from the moves, so there is nothing left to apply.
    drag_.reset();
}

void IntensityWindowControl::drag(double translation)
{
    if (!drag_ || !model_) return;
    // The scale is read anew at each step, as the model may have changed since the press; the span
    // used for the centre stays that of the press.
    const WindowBarScale s = scale();
    if (!s.hasSpan()) return;
    if (drag_->handle == WindowBarHandle::center) {
        const double level = WindowBarMath::centreLevel(drag_->startWindow, translation, drag_->span, s.low, s.high);
        // The width stays as it was at the press and only the level moves. The empty third
        // argument stands where openMenu() passes a preset's name.
        model_->windowing().setAnatomicalWindow(drag_->startWindow.width, float(level), std::nullopt, pane_);
        return;
    }
    // Without a result from dragLimit() the model is left as it is.
    if (const auto limit = WindowBarMath::dragLimit(*drag_, translation, s)) apply(*limit, drag_->handle);
}

// ---- The menu --------------------------------------------------------------

bool IntensityWindowControl::isMenuOpen() const { return menu_ && menu_->isVisible(); }

QWidget* IntensityWindowControl::menuContent() const { return isMenuOpen() ? menu_->content() : nullptr; }

void IntensityWindowControl::closeMenu()
{
    if (menu_) menu_->close();
}

void IntensityWindowControl::openMenu()
{
    if (!model_) return;
    // The popup is created on first use and kept, while its content is built again at each opening
    // to match the present pane, presets and fusion state.
    if (!menu_) menu_ = new AnchoredPopup(this, AnchoredPopup::Edge::trailing);
    QWidget* content = nullptr;
    if (isAnatomical()) {
        // The CT presets, whatever the anatomy.
        std::vector<CTWindowPreset> presets = CTWindowPreset::presets();
        // Saved presets follow the built-in ones. The selected name is looked up in the joined
        // list, so a saved preset can be the marked one too.
        presets.insert(presets.end(), library_.saved().begin(), library_.saved().end());
        const auto selected = model_->windowing().intensity(pane_).anatomicalSetting.matchingPresetName(presets);
        content = new CTWindowPresetMenu(selected, presets, {}, {}, [this](const CTWindowPreset& preset) {
            if (model_) model_->windowing().setAnatomicalWindow(preset.window.width, preset.window.level, preset.name, pane_);
            closeMenu();
        });
    } else {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(5);
        // Fusion can be cleared only where the pane shows one; otherwise the menu starts with the
        // palettes.
        if (model_->isFused(pane_)) {
            auto* clear = new QPushButton(QStringLiteral("Clear Fusion"), content);
            clear->setFlat(true);
            clear->setStyleSheet(QStringLiteral("padding: 6px"));
            connect(clear, &QPushButton::clicked, this, [this] {
                closeMenu();
                if (model_) model_->clearFusion(pane_);
            });
            column->addWidget(clear, 0, Qt::AlignLeft);
            auto* divider = new QFrame(content);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            column->addWidget(divider);
        }
        // Reads palette_ but writes to the model. The bar's own palette_ changes only when
        // setColourTable() is called.
        Binding<Palette> selection{[this] { return palette_; },
                                   [this](const Palette& palette) {
                                       if (model_) model_->setPalette(palette, pane_);
                                   }};
        column->addWidget(new PaletteMenu(selection, [this] { closeMenu(); }, preferences_, content));
    }
    menu_->setContent(content);
    menu_->open();
}

// ---- Painting --------------------------------------------------------------

const QImage& IntensityWindowControl::stripImage()
{
    // Built once per palette. A missing table is remembered as well and leaves a null image, for
    // which paintEvent() draws just the border.
    if (stripPalette_ == palette_) return stripImage_;
    stripPalette_ = palette_;
    stripImage_ = QImage();
    const QImage& table = tableImage(palette_);
    if (table.isNull() || table.width() < 1) return stripImage_;
    // Entry 0 at the bottom, entry 255 at the top.
    const QImage source = table.convertToFormat(QImage::Format_ARGB32);
    stripImage_ = QImage(1, source.width(), QImage::Format_ARGB32);
    // Turns the horizontal table into a column one pixel wide: with 256 entries, entry 0 lands in
    // row 255 and entry 255 in row 0. paintEvent() stretches it to the strip.
    for (int i = 0; i < source.width(); ++i) stripImage_.setPixel(0, source.width() - 1 - i, source.pixel(i, 0));
    return stripImage_;
}

void IntensityWindowControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect column = columnRect();
    // Centres the strip in the column. A height of at least 1 keeps the rectangle from being empty
    // when the widget is too low for a column.
    const QRectF strip(column.x() + (column.width() - stripWidth) / 2, column.y(), stripWidth,
                       std::max(column.height(), 1));
    if (isAnatomical()) {
        // Runs from bottom to top, so low values are black and high ones white, in the same
        // direction as the palette strip.
        QLinearGradient gradient(strip.bottomLeft(), strip.topLeft());
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(strip, gradient);
    } else if (const QImage& image = stripImage(); !image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(strip, image);
    }
    QPen border(onLightBackground_ ? QColor::fromRgbF(0, 0, 0, 0.65f) : QColor::fromRgbF(1, 1, 1, 0.7f));
    border.setWidthF(0.75);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // The inset of 0.375 is half the pen width of 0.75, so the whole stroke lies inside the strip.
    painter.drawRect(strip.adjusted(0.375, 0.375, -0.375, -0.375));

    const auto positions = limitPositions();
    // Without a usable scale the bar shows strip and border but no handles.
    if (!positions) return;
    QPen outline(QColor::fromRgbF(0, 0, 0, 0.9f));
    outline.setWidthF(0.75);
    const auto drawHandle = [&](double centreY, const QColor& fill) {
        const QRectF box(column.x() + (column.width() - handleSize.width()) / 2, centreY - handleSize.height() / 2,
                         handleSize.width(), handleSize.height());
        QPainterPath shape;
        shape.addRoundedRect(box, 1, 1);
        painter.fillPath(shape, fill);
        QPainterPath inner;
        inner.addRoundedRect(box.adjusted(0.375, 0.375, -0.375, -0.375), 0.8, 0.8);
        painter.strokePath(inner, outline);
    };
    // Each handle touches its limit with one edge, the maximum from above and the minimum from
    // below. With both limits at y 100 they cover 96 to 100 and 100 to 104, so they never hide
    // each other as long as the maximum is not drawn below the minimum.
    drawHandle(positions->first - handleSize.height() / 2, currentAccentColor());
    drawHandle(positions->second + handleSize.height() / 2, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
}

}  // namespace cardenor
