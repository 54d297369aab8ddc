/*
 * Builds the form that exports a turning volume view as a cine and drives that export. The panel's
 * own state (pane, format, orbit, frame, name, progress) is the source of truth: widget handlers
 * change it, and refresh writes it back to the widgets. Changes to the orbit pass through
 * orbitChanged, which also sends the previewed angle to the workspace. exportNow asks for a
 * folder, starts a run on a frozen copy of the workspace and keeps it in job_; finished clears
 * job_ and shows the result. Hiding or destroying the panel cancels the run and removes the
 * preview.
 */
#include "export/views/ExportPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "export/CinePanel.h"
#include "export/ExportRun.h"
#include "export/views/ExportFolder.h"
#include "exporting/VRTCineRun.h"
#include "platform/views/PickerOptionRow.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/WrappingText.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/ProjectionRenderer.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

constexpr int fieldWidth = 90;
// The longer side of an exported frame, pixels.
constexpr int exportSize = 768;
// Stands in for the pane's size in exportNow when the workspace has recorded no viewport size for
// that pane.
constexpr Size unlaidOutSize{512, 512};

// Numbers as the user writes them, without grouping.
QLocale fieldLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// At most `digits` fraction digits, trailing zeros dropped.
QString decimalText(double value, int digits)
{
    // With 6 digits, 2.5 is first written as 2.500000 and becomes 2.5, while 100 becomes "100."
    // and then 100. The zeros are cut only when there is a decimal point, so with 0 digits the
    // text 360 keeps its zero.
    const QLocale locale = fieldLocale();
    QString text = locale.toString(value, 'f', digits);
    const QString point = locale.decimalPoint();
    if (digits > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

// The whole trimmed text must read as a number in the user's locale; empty text gives none.
std::optional<double> decimalValue(const QString& text)
{
    bool ok = false;
    const double value = fieldLocale().toDouble(text.trimmed(), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<int> integerValue(const QString& text)
{
    bool ok = false;
    const qlonglong value = fieldLocale().toLongLong(text.trimmed(), &ok);
    // Values outside int are capped instead of refused: 3000000000 gives INT_MAX. Text too large
    // even for qlonglong fails to read and gives none.
    return ok ? std::optional(int(std::clamp<qlonglong>(value, INT_MIN, INT_MAX))) : std::nullopt;
}

// Sets a field's text unless the user is typing in it.
void showText(QLineEdit& field, const QString& text)
{
    // Equal text is skipped too, because setText would move the cursor and drop the selection.
    if (!field.hasFocus() && field.text() != text) field.setText(text);
}

// A rounded text field whose placeholder is its row's label; Return ends
// the editing.
QLineEdit* makeField(QWidget* parent, const QString& title)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setMaximumWidth(fieldWidth);
    // Giving up the focus also lets showText write to the field again, as it passes over a focused
    // one.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    return field;
}

// The label and control become children of the returned row, so hiding the row, as refresh does
// for the end angle and frame rate, hides both.
QWidget* labelledRow(QWidget* parent, const QString& title, QWidget* control)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, row));
    line->addStretch();
    control->setParent(row);
    line->addWidget(control);
    return row;
}

}  // namespace

VRTCinePanel::VRTCinePanel(Workspace& m, QWidget* parent) : QWidget(parent), m_(&m)
{
    // seen_ is the baseline that settingsChanged compares with, so it is taken from the same
    // settings that give the first orbit and format.
    seen_ = *m.settings.current();
    orbit_ = CinePanel::initialOrbit(seen_);
    format_ = CinePanel::format(seen_.format);
    chooseFolder = [this](const std::optional<QString>& start) { return chooseExportFolder(this, start); };
    build();
    if (const StationPreferences* store = m.settings.store())
        connect(store, &StationPreferences::changed, this, &VRTCinePanel::settingsChanged);
    // The picker follows the workspace's volumes and arrangement.
    connect(&m, &Workspace::changed, this, [this](const void* property) {
        // The signal carries the address of the property that changed; a null address is taken as
        // a change to everything and refills the list as well.
        if (m_ && (property == &m_->anatomy || property == &m_->nuclear || property == &m_->layout().gridLayout ||
                   property == &m_->layout().preset || property == &m_->isVRT || !property))
            fillPanes();
    });
    fillPanes();
    refresh();
}

VRTCinePanel::~VRTCinePanel() { removed(); }

void VRTCinePanel::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 0, 5, 0);
    section_ = new SidebarSection(QStringLiteral("VRT Export"), 14, nullptr, this);
    column->addWidget(section_);

    controls_ = new QWidget(section_);
    auto* stack = new QVBoxLayout(controls_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    panePicker_ = new QComboBox(controls_);
    panePicker_->setAccessibleName(QStringLiteral("Viewport"));
    stack->addWidget(labelledRow(controls_, QStringLiteral("Viewport"), panePicker_));
    // activated fires only on a user's choice, so the setCurrentIndex calls in refresh do not come
    // back through these picker handlers.
    connect(panePicker_, &QComboBox::activated, this, [this] {
        pane_ = Pane(panePicker_->currentData().toInt());
        refresh();
    });

    formatPicker_ = new QComboBox(controls_);
    formatPicker_->setAccessibleName(QStringLiteral("Format"));
    for (CineFormat f : allCases<CineFormat>()) pickerOptionRow(*formatPicker_, rawValue(f), int(f));
    stack->addWidget(labelledRow(controls_, QStringLiteral("Format"), formatPicker_));
    connect(formatPicker_, &QComboBox::activated, this, [this] {
        format_ = CineFormat(formatPicker_->currentData().toInt());
        refresh();
    });

    axisPicker_ = new QComboBox(controls_);
    axisPicker_->setAccessibleName(QStringLiteral("Rotation axis"));
    // The item data is the value of orbit_.vertical itself, which lets refresh find the row with
    // findData.
    pickerOptionRow(*axisPicker_, QStringLiteral("Horizontal turntable"), false);
    pickerOptionRow(*axisPicker_, QStringLiteral("Vertical"), true);
    stack->addWidget(labelledRow(controls_, QStringLiteral("Rotation axis"), axisPicker_));
    connect(axisPicker_, &QComboBox::activated, this, [this] {
        orbit_.vertical = axisPicker_->currentData().toBool();
        orbitChanged();
    });

    fullToggle_ = new QCheckBox(QStringLiteral("Full 360° loop"), controls_);
    stack->addWidget(fullToggle_);
    connect(fullToggle_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires when refresh calls setChecked; the comparison ends that round trip.
        if (orbit_.full == on) return;
        orbit_.full = on;
        orbitChanged();
    });

    // A decimal or integer field: a value that does not read shows the
    // orbit's again.
    const auto decimalField = [this, stack](const QString& title, double CineOrbit::*member) {
        QLineEdit* field = makeField(controls_, title);
        QWidget* row = labelledRow(controls_, title, field);
        stack->addWidget(row);
        connect(field, &QLineEdit::editingFinished, this, [this, field, member] {
            const std::optional<double> value = decimalValue(field->text());
            if (value && *value != orbit_.*member) {
                orbit_.*member = *value;
                orbitChanged();
            }
            // Written with setText, not showText, because the field may still have the focus after
            // Return. If the orbit's value is 90 and the user types "abc", the field shows 90
            // again.
            field->setText(decimalText(orbit_.*member, 6));
        });
        return std::pair(field, row);
    };
    // Unlike decimalField, this leaves adding the row to the caller, so the frame rate can be
    // placed below the preview slider.
    const auto integerField = [this, stack](const QString& title, int CineOrbit::*member) {
        QLineEdit* field = makeField(controls_, title);
        QWidget* row = labelledRow(controls_, title, field);
        connect(field, &QLineEdit::editingFinished, this, [this, field, member] {
            const std::optional<int> value = integerValue(field->text());
            if (value && *value != orbit_.*member) {
                orbit_.*member = *value;
                orbitChanged();
            }
            field->setText(fieldLocale().toString(orbit_.*member));
        });
        return std::pair(field, row);
    };
    startField_ = decimalField(QStringLiteral("Start angle (° from current view)"), &CineOrbit::start).first;
    std::tie(endField_, endRow_) = decimalField(QStringLiteral("End angle (°)"), &CineOrbit::end);
    QWidget* framesRow = nullptr;
    std::tie(framesField_, framesRow) = integerField(QStringLiteral("Frames"), &CineOrbit::frames);
    stack->addWidget(framesRow);

    stepField_ = makeField(controls_, QStringLiteral("Rotation step (°)"));
    stack->addWidget(labelledRow(controls_, QStringLiteral("Rotation step (°)"), stepField_));
    connect(stepField_, &QLineEdit::editingFinished, this, [this] {
        if (const std::optional<double> value = decimalValue(stepField_->text())) {
            // The step is set through setStep and not stored by the panel, so whole orbits are
            // compared to see whether anything changed.
            const CineOrbit before = orbit_;
            orbit_.setStep(*value);
            if (!(orbit_ == before)) orbitChanged();
        }
        stepField_->setText(decimalText(orbit_.step(), 3));
    });

    previewLabel_ = new QLabel(controls_);
    stack->addWidget(previewLabel_);
    frameSlider_ = new QSlider(Qt::Horizontal, controls_);
    frameSlider_->setAccessibleName(QStringLiteral("Preview rotation frame"));
    frameSlider_->setSingleStep(1);
    frameSlider_->setPageStep(1);
    stack->addWidget(frameSlider_);
    connect(frameSlider_, &QSlider::valueChanged, this, [this](int value) {
        // The slider shows frame_ capped at the last frame, so that capped value is no change.
        // With frame_ at 40 and a last frame of 35, a signal of 35 is ignored.
        if (value == std::min(frame_, CinePanel::lastFrame(orbit_))) return;
        frame_ = value;
        updatePreview();
        refresh();
    });

    std::tie(fpsField_, fpsRow_) = integerField(QStringLiteral("Frame rate (fps)"), &CineOrbit::fps);
    stack->addWidget(fpsRow_);

    nameField_ = makeField(controls_, QStringLiteral("Series / file name"));
    // The text is set before textChanged is connected: its handler calls refresh, which uses the
    // progress bar, message label and buttons that are created further down.
    nameField_->setText(name_);
    stack->addWidget(labelledRow(controls_, QStringLiteral("Series / file name"), nameField_));
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        refresh();
    });
    section_->content()->addWidget(controls_);

    // The progress bar, message and buttons sit outside controls_, which refresh disables during a
    // run; inside it the cancel button could not be pressed.
    progressBar_ = new QProgressBar(section_);
    progressBar_->setTextVisible(false);
    section_->content()->addWidget(progressBar_);
    messageLabel_ = new QLabel(section_);
    messageLabel_->setFont(workstationCaptionFont());
    messageLabel_->setWordWrap(true);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section_->content()->addWidget(messageLabel_);

    auto* buttons = new QWidget(section_);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    leftButton_ = new QPushButton(buttons);
    line->addWidget(leftButton_);
    line->addStretch();
    exportButton_ = new QPushButton(QStringLiteral("Export Now…"), buttons);
    line->addWidget(exportButton_);
    section_->content()->addWidget(buttons);
    connect(leftButton_, &QPushButton::clicked, this, [this] {
        // Cancelling leaves job_ set; finished is what clears it, and until then the form stays in
        // its running state.
        if (job_) job_->cancel();
        else if (m_) m_->vrt().vrtExportPresented.set(false);
    });
    connect(exportButton_, &QPushButton::clicked, this, &VRTCinePanel::exportNow);
}

void VRTCinePanel::fillPanes()
{
    // Clearing drops the selection as well; the refresh at the end restores it from pane_. Only
    // panes of the layout that have a volume are listed.
    panePicker_->clear();
    if (!m_) return;
    const QString anatomyModality = m_->anatomy() ? m_->anatomy()->modality() : QString();
    for (Pane shown : m_->layout().layoutPanes())
        if (m_->volume(shown)) pickerOptionRow(*panePicker_, CinePanel::viewportTitle(shown, anatomyModality), int(shown));
    refresh();
}

void VRTCinePanel::refresh()
{
    // A run counts as in progress as long as job_ is set, so callers must update job_ before they
    // call refresh.
    const bool running = job_ != nullptr;
    panePicker_->setCurrentIndex(panePicker_->findData(int(pane_)));  // -1: a pane not listed shows none
    formatPicker_->setCurrentIndex(formatPicker_->findData(int(format_)));
    axisPicker_->setCurrentIndex(axisPicker_->findData(orbit_.vertical));
    fullToggle_->setChecked(orbit_.full);
    showText(*startField_, decimalText(orbit_.start, 6));
    endRow_->setVisible(!orbit_.full);
    showText(*endField_, decimalText(orbit_.end, 6));
    showText(*framesField_, fieldLocale().toString(orbit_.frames));
    showText(*stepField_, decimalText(orbit_.step(), 3));

    const int last = CinePanel::lastFrame(orbit_);
    previewLabel_->setText(CinePanel::previewLine(orbit_, frame_));
    {
        // Narrowing the range can move the slider's value and emit valueChanged, which would
        // change frame_ and enter refresh again. With the slider at 50 and a new last frame of 35,
        // setRange alone would report 35.
        const QSignalBlocker quiet(frameSlider_);
        frameSlider_->setRange(0, last);
        frameSlider_->setValue(std::min(frame_, last));
    }
    // The frame rate is shown only for the two movie formats; orbit_.fps keeps its value while the
    // row is hidden.
    fpsRow_->setVisible(format_ == CineFormat::mp4 || format_ == CineFormat::mov);
    showText(*fpsField_, fieldLocale().toString(orbit_.fps));
    showText(*nameField_, name_);
    controls_->setEnabled(!running);

    progressBar_->setVisible(running);
    progressBar_->setRange(0, CinePanel::progressTotal(orbit_));
    // The range is set first so that maximum() is this orbit's total. Capping in 64 bits before
    // the cast keeps a large count from wrapping: 500 finished of a total of 360 shows 360.
    progressBar_->setValue(int(std::min<std::int64_t>(progress_, progressBar_->maximum())));
    messageLabel_->setVisible(!messageLabel_->text().isEmpty());
    leftButton_->setText(running ? QStringLiteral("Cancel export") : QStringLiteral("Done"));
    exportButton_->setEnabled(!running && CinePanel::canExport(orbit_, name_));
}

// showMessage stores the text through breakableText, so reading it back goes through unbrokenText.
QString VRTCinePanel::message() const { return unbrokenText(messageLabel_->text()); }

void VRTCinePanel::showMessage(const QString& text)
{
    messageLabel_->setText(breakableText(text));
    // refresh is needed here because the label is visible only while its text is not empty.
    refresh();
}

void VRTCinePanel::orbitChanged()
{
    // The frame is brought within the new orbit first, since updatePreview asks the orbit for the
    // angle of frame_.
    frame_ = CinePanel::frameWithin(frame_, orbit_);
    updatePreview();
    refresh();
}

void VRTCinePanel::updatePreview()
{
    // An invalid orbit keeps the last valid preview.
    if (!m_ || !orbit_.isValid()) return;
    m_->cine().cinePreview.set(CinePreview{orbit_.angle(frame_), orbit_.vertical});
}

// Takes over only the settings that differ from seen_, so choices made in the panel survive
// unrelated changes. If only fps goes from 30 to 25, the panel's format and step stay as the user
// left them.
void VRTCinePanel::settingsChanged()
{
    if (!m_) return;
    const StationConfiguration now = *m_->settings.current();
    bool orbitMoved = false;
    if (now.format != seen_.format) format_ = CinePanel::format(now.format);
    if (now.fps != seen_.fps) {
        // The setting is wider than the orbit's int, so it is capped to the int range before the
        // cast.
        orbit_.fps = int(std::clamp<std::int64_t>(now.fps, INT_MIN, INT_MAX));
        orbitMoved = true;
    }
    if (now.cineStep != seen_.cineStep) {
        const CineOrbit before = orbit_;
        orbit_.setStep(now.cineStep);
        orbitMoved = orbitMoved || !(orbit_ == before);
    }
    // The new baseline is stored even when nothing the panel uses has changed, so the next signal
    // is compared with the latest settings.
    seen_ = now;
    if (orbitMoved) orbitChanged();
    else refresh();
}

void VRTCinePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from a minimised window is no new showing.
    if (event->spontaneous() || !m_) return;
    // Each new showing starts on the focused pane, replacing an earlier choice, and sets the
    // preview again that removed took away on hiding.
    pane_ = m_->focusedPane();
    updatePreview();
    refresh();
}

void VRTCinePanel::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, such as minimising, and leaves the export
    // and the preview as they are.
    if (!event->spontaneous()) removed();
    QWidget::hideEvent(event);
}

// Shared by the destructor and hideEvent, so it must work when repeated: without a job there is
// nothing to cancel, and clearing the preview twice has the same result.
void VRTCinePanel::removed()
{
    if (job_) job_->cancel();
    if (m_) m_->cine().cinePreview.set(std::nullopt);
}

void VRTCinePanel::exportNow()
{
    if (job_ || !m_ || !CinePanel::canExport(orbit_, name_)) return;
    // The panel runs a nested loop, in which the tab may close: the panel
    // and its workspace are looked for again after it.
    const BatchSettings::FolderChooser choose = chooseFolder;
    // The chooser above is a local copy for the same reason: if the panel is destroyed during the
    // call, the function being run must not be destroyed with it.
    const QPointer<VRTCinePanel> self(this);
    const std::optional<QString> chosen = choose ? choose(m_->settings.current()->exportFolderURL()) : std::nullopt;
    // self is tested first because the later tests read members of the panel. job_ is tested again
    // since another export may have started while the dialog was open.
    if (!self || !chosen || chosen->isEmpty() || job_ || !m_) return;

    const auto recorded = m_->viewportSizes.find(pane_);
    const Size size = recorded != m_->viewportSizes.end() ? recorded->second : unlaidOutSize;
    // The turn starts from the pane's own view, not from the previewed frame.
    const Camera camera = m_->camera(pane_, size, false);
    std::shared_ptr<Workspace> frozen = m_->exporting().frozenExportCopy();
    // The count is reset before the run starts because finished reports progress_ as the number
    // exported.
    progress_ = 0;
    messageLabel_->clear();
    // Both callbacks hold the guarded pointer and not the bare this, so one that arrives after the
    // panel is gone does nothing.
    job_ = startVRTCineExport(
        std::move(frozen), pane_, camera, orbit_, format_, name_, *chosen, exportSize, projectionFrames,
        [self](std::int64_t finished) {
            if (!self) return;
            self->progress_ = finished;
            self->refresh();
        },
        [self](const QString& result, std::exception_ptr error) {
            if (self) self->finished(result, error);
        },
        this);
    refresh();
}

void VRTCinePanel::finished(const QString& result, std::exception_ptr error)
{
    // deleteLater keeps the run alive until control is back in the event loop, so the run may
    // itself be the caller. job_ is cleared before showMessage because its refresh would otherwise
    // still show a running export.
    if (job_) job_->deleteLater();
    job_ = nullptr;
    showMessage(error ? failureSentence(error) : CinePanel::exportedMessage(progress_, QDir::toNativeSeparators(result)));
}

}  // namespace cardenor
