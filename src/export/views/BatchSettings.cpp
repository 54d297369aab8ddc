/*
 * Runs the batch export panel: a slider for the slice range and a form that edits the plan and
 * starts the export. The plan is the shared state: controls write into it, its changed signal
 * calls refresh(), and refresh() writes the values back into the controls. exportNow() picks the
 * destination, copies plan and workspace and starts the job; finished() shows the outcome or goes
 * on to catalogue the series, and endExport() unlocks the form. Between exportNow() and
 * endExport(), exporting_ blocks a second export.
 */
#include "export/views/BatchSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "database/KeyImageStore.h"
#include "database/StudyImport.h"
#include "export/BatchPanel.h"
#include "export/BatchPlan.h"
#include "export/BatchPlanEditing.h"
#include "export/BatchRangeBox.h"
#include "export/views/ExportFolder.h"
#include "exporting/BatchRun.h"
#include "planar/ReferenceSeries.h"
#include "platform/WholeFile.h"
#include "platform/views/Accessible.h"
#include "platform/views/PickerOptionRow.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/WrappingText.h"
#include "render/gpu/ProjectionRenderer.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTasks.h"

Q_LOGGING_CATEGORY(exportPanelLog, "cardenor.export.panel")

namespace cardenor {

namespace {

constexpr int sliderHeight = 25;
// Larger than the painted handle of 9 × 13, which makes it easier to hit.
constexpr QSizeF handleArea{18, 15};

// The area of a handle that takes its hits, around its centre.
QRectF handleAreaAround(QPointF centre)
{
    return QRectF(centre - QPointF(handleArea.width() / 2, handleArea.height() / 2), handleArea);
}

// Integers in the user's locale, without grouping.
QLocale fieldLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString integerText(std::int64_t value) { return fieldLocale().toString(qlonglong(value)); }

// Gives none for empty text, for anything that is not a whole number and for values beyond 64
// bits, so that callers can keep the old value.
std::optional<std::int64_t> integerValue(const QString& text)
{
    bool ok = false;
    const qlonglong value = fieldLocale().toLongLong(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return std::int64_t(value);
}

// Sets a field's text unless the user is typing in it.
void showText(QLineEdit& field, const QString& text)
{
    // refresh() comes here on each plan change, also on those the typing itself causes; writing
    // then would disturb the cursor.
    if (!field.hasFocus() && field.text() != text) field.setText(text);
}

// Return ends the editing: the field gives up the focus.
QLineEdit* makeField(QWidget* parent, const QString& placeholder, int width = 0)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    if (width > 0) field->setFixedWidth(width);
    // Without the focus, showText() can update the field again.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    return field;
}

QWidget* labelledRow(QWidget* parent, const QString& title, std::initializer_list<QWidget*> controls)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, row));
    for (QWidget* control : controls) {
        control->setParent(row);
        line->addWidget(control);
    }
    line->addStretch();
    return row;
}

}  // namespace

// ---- Range slider ------------------------------------------------------------------------

BatchRangeSlider::BatchRangeSlider(std::shared_ptr<BatchPlan> plan, QWidget* parent)
    : QWidget(parent), plan_(std::move(plan))
{
    setFixedHeight(sliderHeight);
    setAccessibleName(QStringLiteral("Slice range"));
    for (bool lower : {true, false}) {
        auto* handle = new AccessibleSlider(this);
        accessible::setLabel(*handle, lower ? QStringLiteral("From slice handle") : QStringLiteral("To slice handle"));
        // The closures read the plan at each call, so no copy of the range is kept here that could
        // go stale.
        handle->setModel({
            [this, lower] {
                const auto range = plan_->targetRange();
                return double(lower ? range.lowerBound : range.upperBound);
            },
            [this] { return std::pair(1.0, double(count())); },
            [this, lower](double value) {
                // llround gives no usable result for NaN or infinity, so such values are dropped.
                if (std::isfinite(value)) plan_->setRangeBound(std::int64_t(std::llround(value)), lower);
            },
            [](double value) { return QString::number(std::llround(value)); },
        });
        (lower ? fromHandle_ : toHandle_) = handle;
    }
    // Dragging and the accessible handles only change the plan; this one connection then brings
    // the painting and the handles up to date.
    connect(plan_.get(), &BatchPlan::changed, this, [this] {
        placeHandles();
        fromHandle_->notifyValueChanged();
        toHandle_->notifyValueChanged();
        update();
    });
    placeHandles();
}

void BatchRangeSlider::resizeEvent(QResizeEvent*) { placeHandles(); }

void BatchRangeSlider::placeHandles()
{
    for (bool lower : {true, false}) handle(lower)->setGeometry(handleAreaAround(handleCentre(lower)).toRect());
}

// A target without a stack, or with an empty one, counts as one slice, so that the range from 1 to
// count() is never empty.
std::int64_t BatchRangeSlider::count() const
{
    const auto stack = plan_->stacks.find(plan_->target());
    return stack == plan_->stacks.end() ? 1 : std::max<std::int64_t>(stack->second.count, 1);
}

QPointF BatchRangeSlider::handleCentre(bool lower) const
{
    const BatchPanel::SliderTrack track{double(width()), count()};
    const auto range = plan_->targetRange();
    // The centres are 11 apart in height, so that both handles stay visible on the same slice:
    // painted 13 high, they span 0.5 to 13.5 and 11.5 to 24.5 within the height of 25.
    return lower ? QPointF(track.x(range.lowerBound), 7) : QPointF(track.x(range.upperBound), 18);
}

void BatchRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const BatchPanel::SliderTrack track{double(width()), count()};
    const auto range = plan_->targetRange();
    const auto capsule = [&](QRectF rect, QColor colour) {
        painter.setBrush(colour);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    };
    QColor gray = exportGray();
    gray.setAlphaF(0.5f);
    capsule(QRectF(0, 11, width(), 3), gray);
    const double lo = track.x(range.lowerBound), hi = track.x(range.upperBound);
    // A range of one slice has hi equal to lo; the minimum of 1 keeps it visible.
    capsule(QRectF(lo, 11, std::max(hi - lo, 1.0), 4), exportPurple());
    painter.setBrush(exportPurple());
    for (bool lower : {true, false}) {
        const QPointF centre = handleCentre(lower);
        painter.drawRoundedRect(QRectF(centre.x() - 4.5, centre.y() - 6.5, 9, 13), 2, 2);
    }
}

void BatchRangeSlider::mousePressEvent(QMouseEvent* event)
{
    // The "To" handle lies above the "From" handle where their areas meet.
    for (bool lower : {false, true}) {
        // The hit areas span the heights -0.5 to 14.5 and 10.5 to 25.5, so on the same slice a
        // press at height 12 lies in both and takes To, which is tested first.
        const QPointF centre = handleCentre(lower);
        if (handleAreaAround(centre).contains(event->position())) {
            dragging_ = lower;
            dragTo(event->position().x());
            return;
        }
    }
    // A press beside the handles is left to the parent widget.
    event->ignore();
}

void BatchRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Tests whether a drag is on, not which one: a held false means the To handle.
    if (dragging_) dragTo(event->position().x());
}

void BatchRangeSlider::mouseReleaseEvent(QMouseEvent*) { dragging_.reset(); }

// Reads *dragging_, so it may only be called while a drag is on. The handle itself moves when the
// plan signals its change.
void BatchRangeSlider::dragTo(double x)
{
    const BatchPanel::SliderTrack track{double(width()), count()};
    plan_->setRangeBound(track.slice(x), *dragging_);
}

// ---- Form --------------------------------------------------------------------------------

BatchSettings::BatchSettings(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library,
                             Workspace* obliqueHost, QWidget* parent)
    : QWidget(parent), model_(&model), plan_(std::move(plan)), library_(&library), obliqueHost_(obliqueHost)
{
    chooseFolder = [this](const std::optional<QString>& start) { return chooseExportFolder(this, start); };
    // refresh() touches the widgets, so they are built before anything can call it.
    build();
    connect(plan_.get(), &BatchPlan::changed, this, [this](const void* property) {
        // The signal passes the address of the changed property; null names none, so the thickness
        // is applied then as well.
        if (property == &plan_->thickness || !property) applyExportThickness();
        refresh();
    });
    applyExportThickness();
    refresh();
}

// The job was given this form as its parent, so it is cancelled here, before the base class
// deletes the children. Its callbacks test a QPointer and do nothing once the form is gone.
BatchSettings::~BatchSettings() { cancelJob(); }

void BatchSettings::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 0, 5, 0);
    QPushButton* done = nullptr;
    if (obliqueHost_) {
        done = new QPushButton(QStringLiteral("Done"));
        connect(done, &QPushButton::clicked, this, [this] {
            if (obliqueHost_) obliqueHost_->tabs().exportOverOblique.set(nullptr);
        });
    }
    section_ = new SidebarSection(QStringLiteral("Export Settings"), 6, done, this);
    column->addWidget(section_);

    controls_ = new QWidget(section_);
    auto* stack = new QVBoxLayout(controls_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    format_ = new QComboBox(controls_);
    format_->setAccessibleName(QStringLiteral("Format"));
    // Each row carries its enum value as data, so that reading and selecting do not depend on the
    // order of the rows.
    for (BatchFormat f : allCases<BatchFormat>()) pickerOptionRow(*format_, rawValue(f), int(f));
    stack->addWidget(labelledRow(controls_, QStringLiteral("Format"), {format_}));
    // activated comes only from the user, so the setCurrentIndex in refresh() does not write back
    // to the plan.
    connect(format_, &QComboBox::activated, this, [this] {
        plan_->format.set(BatchFormat(format_->currentData().toInt()));
    });

    target_ = new QComboBox(controls_);
    target_->setAccessibleName(QStringLiteral("Target plane"));
    for (Pane pane : BatchPanel::targetChoices(obliqueHost_)) pickerOptionRow(*target_, rawValue(pane), int(pane));
    stack->addWidget(labelledRow(controls_, QStringLiteral("Target plane"), {target_}));
    connect(target_, &QComboBox::activated, this, [this] { plan_->target.set(Pane(target_->currentData().toInt())); });

    rotationField_ = makeField(controls_, QStringLiteral("Degrees"), 55);
    connect(rotationField_, &QLineEdit::editingFinished, this, [this] {
        // Limited to int before the cast: 3000000000 becomes INT_MAX. Text that is no integer is
        // replaced by the plan's value.
        if (const auto value = integerValue(rotationField_->text()))
            plan_->rotationStep.set(int(std::clamp<std::int64_t>(*value, INT_MIN, INT_MAX)));
        else rotationField_->setText(integerText(plan_->rotationStep()));
    });
    stepUp_ = new QToolButton(controls_);
    stepUp_->setArrowType(Qt::UpArrow);
    stepUp_->setAccessibleName(QStringLiteral("Rotation step"));
    stepDown_ = new QToolButton(controls_);
    stepDown_->setArrowType(Qt::DownArrow);
    stepDown_->setAccessibleName(QStringLiteral("Rotation step"));
    // The stepper keeps to 1 … 360; the field takes any integer.
    const auto step = [this](int by) {
        plan_->rotationStep.set(std::clamp(plan_->rotationStep() + by, 1, 360));
    };
    connect(stepUp_, &QToolButton::clicked, this, [step] { step(1); });
    connect(stepDown_, &QToolButton::clicked, this, [step] { step(-1); });
    rotationRow_ = labelledRow(controls_, QStringLiteral("Rotation step (°)"), {rotationField_, stepUp_, stepDown_});
    stack->addWidget(rotationRow_);

    fromField_ = makeField(controls_, QStringLiteral("From slice"));
    toField_ = makeField(controls_, QStringLiteral("To slice"));
    for (bool lower : {true, false}) {
        QLineEdit* field = lower ? fromField_ : toField_;
        connect(field, &QLineEdit::editingFinished, this, [this, field, lower] {
            if (const auto value = integerValue(field->text())) plan_->setRangeBound(*value, lower);
            // The field shows what the plan holds afterwards, so invalid text gives way to the
            // current bound.
            const auto range = plan_->targetRange();
            field->setText(integerText(lower ? range.lowerBound : range.upperBound));
        });
    }
    rangeRow_ = new QWidget(controls_);
    {
        auto* line = new QHBoxLayout(rangeRow_);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(QStringLiteral("From"), rangeRow_));
        line->addWidget(fromField_);
        line->addWidget(new QLabel(QStringLiteral("To"), rangeRow_));
        line->addWidget(toField_);
    }
    stack->addWidget(rangeRow_);
    slider_ = new BatchRangeSlider(plan_, controls_);
    stack->addWidget(slider_);

    thicknessField_ = makeField(controls_, QStringLiteral("Thickness"), 70);
    connect(thicknessField_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double value = QLocale().toDouble(thicknessField_->text().trimmed(), &ok);
        if (ok) plan_->thickness.set(float(value));
        thicknessField_->setText(QLocale().toString(double(plan_->thickness()), 'g', 6));
    });
    thicknessRow_ = labelledRow(controls_, QStringLiteral("Slice Thickness (mm)"), {thicknessField_});
    stack->addWidget(thicknessRow_);

    count_ = new QLabel(controls_);
    stack->addWidget(count_);
    auto* divider = new QFrame(controls_);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);

    name_ = makeField(controls_, QStringLiteral("Series name"));
    name_->setToolTip(QStringLiteral("Optional placeholders: {series}, {plane}, {thickness}"));
    // textEdited leaves out texts set by code, so refresh() does not feed the pattern back.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { plan_->namePattern.set(text); });
    stack->addWidget(labelledRow(controls_, QStringLiteral("Series name"), {name_}));

    // The form does not store this choice in the plan; the box alone holds it, even while
    // refresh() hides it.
    addToStudy_ = new QCheckBox(QStringLiteral("Add to Current Study"), controls_);
    stack->addWidget(addToStudy_);
    // "&&" shows a plain ampersand (a single one marks a shortcut letter).
    overlays_ = new WrappingCheckBox(QStringLiteral("Include overlays / burn-in annotations && SUV"), controls_);
    // toggled also comes from the setChecked in refresh(), which then only writes back the value
    // just read from the plan.
    connect(overlays_, &QCheckBox::toggled, this, [this](bool on) { plan_->overlays.set(on); });
    stack->addWidget(overlays_);
    export_ = new QPushButton(QStringLiteral("Export Now…"), controls_);
    connect(export_, &QPushButton::clicked, this, &BatchSettings::exportNow);
    stack->addWidget(export_);
    section_->content()->addWidget(controls_);

    // Bar and message sit outside controls_, so they stay enabled while the export disables it.
    progressBar_ = new QProgressBar(section_);
    progressBar_->setTextVisible(false);
    section_->content()->addWidget(progressBar_);
    message_ = new QLabel(section_);
    message_->setFont(workstationCaptionFont());
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section_->content()->addWidget(message_);
}

void BatchSettings::refresh()
{
    const BatchPlan& plan = *plan_;
    const bool mip = plan.target() == Pane::mip;
    // Range and thickness apply to a plane with a known stack; the MIP shows the rotation step in
    // their place.
    const bool stacked = !mip && plan.stacks.contains(plan.target());

    // findData gives -1 for a value that is not offered, and the box then shows no selection.
    format_->setCurrentIndex(format_->findData(int(plan.format())));
    target_->setCurrentIndex(target_->findData(int(plan.target())));
    rotationRow_->setVisible(mip);
    showText(*rotationField_, integerText(plan.rotationStep()));
    rangeRow_->setVisible(stacked);
    slider_->setVisible(stacked);
    thicknessRow_->setVisible(stacked);
    const auto range = plan.targetRange();
    showText(*fromField_, integerText(range.lowerBound));
    showText(*toField_, integerText(range.upperBound));
    showText(*thicknessField_, QLocale().toString(double(plan.thickness()), 'g', 6));
    count_->setText(BatchPanel::countLine(plan));
    showText(*name_, plan.namePattern());
    addToStudy_->setVisible(plan.format() == BatchFormat::dicom);
    overlays_->setChecked(plan.overlays());
    export_->setEnabled(plan.canExport() && !exporting_);
    controls_->setEnabled(!exporting_);
    progressBar_->setVisible(exporting_);
    // Both ends at 0 would make Qt show a busy bar, so the maximum is at least 1. Progress beyond
    // the expected count stretches the range: 10 expected and 12 finished give 12.
    progressBar_->setRange(0, int(std::clamp<std::int64_t>(std::max({plan.frameCount(), progress_, std::int64_t(1)}), 1,
                                                             INT_MAX)));
    progressBar_->setValue(int(std::min<std::int64_t>(progress_, INT_MAX)));
    message_->setVisible(!message_->text().isEmpty());
}

// The label holds the text as changed by breakableText; readers get it back through unbrokenText.
QString BatchSettings::message() const { return unbrokenText(message_->text()); }

void BatchSettings::setMessage(const QString& text)
{
    message_->setText(breakableText(text));
    message_->setVisible(!text.isEmpty());
}

void BatchSettings::applyExportThickness()
{
    const float thickness = plan_->thickness();
    // A thickness that is not finite or not above zero leaves the slabs as they are.
    if (!model_ || !std::isfinite(thickness) || thickness <= 0) return;
    PaneMap<SlabSettings> slabs = model_->slabs();
    // The three planes get the same averaged slab whatever the target is; other panes keep their
    // settings.
    for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal}) slabs[pane] = SlabSettings{thickness, SlabMode::average};
    // Set only when different, so a repeated call does not touch the workspace.
    if (slabs != model_->slabs()) model_->slabs.set(std::move(slabs));
}

void BatchSettings::exportNow()
{
    if (exporting_ || !plan_->canExport() || !model_) return;
    QString destination;
    // The format is tested as well, because the box keeps its tick while it is hidden.
    const bool toStudy = addToStudy_->isChecked() && plan_->format() == BatchFormat::dicom;
    if (toStudy) {
        if (!database_) {
            qCWarning(exportPanelLog) << "No study database for an export added to the current study";
            return;
        }
        destination = QFileInfo(database_->file()).absoluteDir().filePath(derivedSeriesFolderName);
        QString why;
        if (!makeDerivedSeriesFolder(destination, &why)) {
            setMessage(sentenceWithReason(QStringLiteral("The folder “%1” could not be created.").arg(destination), why));
            return;
        }
    } else {
        // The panel runs a nested loop, in which the export tab may close or
        // its plan change: both are looked at again after it.
        const FolderChooser choose = chooseFolder;
        const QPointer<BatchSettings> alive(this);
        // The local copy is called, since closing the form would destroy chooseFolder in the
        // middle of its own call.
        const std::optional<QString> chosen =
            choose ? choose(model_->settings.current()->exportFolderURL()) : std::nullopt;
        // alive is tested first: once the form is gone, no member may be read.
        if (!alive || !chosen || chosen->isEmpty()) return;
        if (exporting_ || !plan_->canExport() || !model_) return;
        destination = *chosen;
    }

    // Comes before the frozen copy is made, so that the workspace already has the plan's thickness
    // when it is copied.
    applyExportThickness();
    setMessage({});
    exporting_ = true;
    progress_ = 0;
    std::shared_ptr<const BatchPlan> plan(plan_->copy());
    std::shared_ptr<Workspace> frozen = model_->exporting().frozenExportCopy();
    const QPointer<BatchSettings> self(this);
    job_ = startBatchExport(
        frozen, plan, destination, projectionFrames,
        [self](std::int64_t finished) {
            if (!self) return;
            self->progress_ = finished;
            self->refresh();
        },
        [self, toStudy, frozen, plan](const QString& result, std::exception_ptr error) {
            // The callback keeps both copies alive until the end, because the cataloguing needs
            // them.
            if (self) self->finished(result, error, toStudy, frozen, plan);
        },
        this);
    refresh();
}

void BatchSettings::finished(const QString& result, std::exception_ptr error, bool toStudy,
                             std::shared_ptr<Workspace> frozen, std::shared_ptr<const BatchPlan> plan)
{
    // finished() is called from within the job's callback, so the job must not be deleted on the
    // spot.
    if (job_) job_->deleteLater();
    job_ = nullptr;
    if (error) {
        setMessage(failureSentence(error));
        return endExport();
    }
    if (!toStudy) {
        // progress_ still holds the last reported count here; the next exportNow() resets it.
        setMessage(BatchPanel::exportedMessage(progress_, QDir::toNativeSeparators(result)));
        return endExport();
    }
    // Read the written series back off the main thread; the cataloguing
    // finishes with the window's workspace even when the form has gone.
    const QPointer<BatchSettings> self(this);
    // exporting_ stays true until the read-back reports, while job_ is already null, so
    // cancelJob() has no effect from here on.
    catalogueBatchExport(result, frozen, plan, library_, database_, progress_, readBack_,
                         [self](const QString& message) {
                             if (!self) return;
                             self->setMessage(message);
                             self->endExport();
                         });
}

void BatchSettings::endExport()
{
    exporting_ = false;
    refresh();
}

void BatchSettings::cancelJob()
{
    // Only asks for the end: job_ and exporting_ stay set until finished() arrives.
    if (job_) job_->cancel();
}

void BatchSettings::hideEvent(QHideEvent* event)
{
    // Hiding the form ends a running export; a read-back already begun goes on.
    cancelJob();
    QWidget::hideEvent(event);
}

}  // namespace cardenor
