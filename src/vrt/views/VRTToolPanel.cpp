/*
 * Builds the tool column of a volume view and ties it to two sources: the workspace, which holds
 * the look and the crop, and the station's preferences, which hold the engine, the saved curves
 * and the presets. Edits of the look and crop go straight to the workspace. Changes to the
 * preferences pass through AdminAuthorizer, whose callback may run later, so it works with guarded
 * pointers and reads the configuration afresh. A change in either source runs refresh(), which
 * sets the widgets from both and keeps, replaces or removes the curve editor.
 */
#include "vrt/views/VRTToolPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Uuid.h"
#include "platform/AdminAuthorizer.h"
#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/ChosenState.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/SoftwareRenderer.h"
#include "preferences/StationPreferences.h"
#include "render/TissuePresetCurve.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "vrt/VRTControls.h"
#include "vrt/views/VRTCurveEditor.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

// Takes the errors of changes that have no form to show them in: updating or deleting a saved
// curve and storing the engine.
Q_LOGGING_CATEGORY(vrtPanelLog, "cardenor.vrt.panel")

namespace {

// A negative spacing means "not given": the layout then keeps its default instead of a fixed
// number of pixels.
QHBoxLayout* row(int spacing = -1)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

// A user's name as a menu title: "&" is no mnemonic.
QString menuTitle(const QString& name)
{
    QString title = name;
    // "R&D" becomes "R&&D", which Qt draws as "R&D"; left alone, the "&" would vanish and the D be
    // underlined as a shortcut.
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void setText(QLabel& label, const QString& text)
{
    if (label.text() != text) label.setText(text);
}

QString newID() { return QString::fromLatin1(makeUuidText()); }

// The most a filter curve's name takes in its menu button.
constexpr int filterTitleWidth = 130;

}  // namespace

VRTToolPanel::VRTToolPanel(Workspace& model, StationPreferences& preferences, QWidget* parent)
    : QWidget(parent), model_(&model), preferences_(&preferences)
{
    setFont(workstationCaptionFont());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    // The engine: a station setting, changed only with an administrator.
    auto* engineRow = row(8);
    engineRow->addWidget(new QLabel(QStringLiteral("Engine"), this));
    engine_ = new QButtonGroup(this);
    for (const ComputeEngine engine : allCases<ComputeEngine>()) {
        QAbstractButton* segment = pickerOptionRow(*engine_, rawValue(engine), rawValue(engine), this);
        accessible::setLabel(*segment, QStringLiteral("Compute Engine"));
        engineRow->addWidget(segment);
    }
    engineRow->addStretch(1);
    // buttonClicked comes from a click, not from setChecked(), so refresh() can mark the engine in
    // use without asking for an administrator.
    connect(engine_, &QButtonGroup::buttonClicked, this, &VRTToolPanel::chooseEngine);
    stack->addLayout(engineRow);

    auto* projectionRow = row(8);
    projectionRow->addWidget(new QLabel(QStringLiteral("Projection"), this));
    projection_ = new QButtonGroup(this);
    for (const VRTProjection projection : allCases<VRTProjection>())
        projectionRow->addWidget(pickerOptionRow(*projection_, rawValue(projection), rawValue(projection), this));
    projectionRow->addStretch(1);
    connect(projection_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* segment) {
        // The segment carries the projection's raw value; a text that matches no case gives an
        // empty optional and the click changes nothing.
        const std::optional<VRTProjection> chosen = fromRawValue<VRTProjection>(pickerOptionValue(segment).toString());
        if (model_ && chosen && model_->vrt().vrtLook().projection != *chosen)
            model_->vrt().vrtLook.modify([&](VRTLook& look) { look.projection = *chosen; });
    });
    stack->addLayout(projectionRow);

    auto* cropRow = row();
    crop_ = new ChosenToggle(QStringLiteral("3D Crop"), this);
    crop_->setCheckable(true);
    connect(crop_, &QPushButton::toggled, this, [this](bool on) {
        // refresh() sets this button from the workspace, so only a state that differs from the
        // workspace's is written back.
        if (model_ && model_->vrt().vrtCrop().enabled != on) model_->vrt().vrtCrop.modify([&](VRTCrop& crop) { crop.enabled = on; });
    });
    cropRow->addWidget(crop_);
    cropRow->addStretch(1);
    resetCrop_ = new QPushButton(QStringLiteral("Reset Crop"), this);
    connect(resetCrop_, &QPushButton::clicked, this, [this] {
        // Only the on/off state is carried over, while the other fields fall back to their
        // defaults: a reset leaves the crop switched on if it was on.
        if (model_) model_->vrt().vrtCrop.set(VRTCrop{.enabled = model_->vrt().vrtCrop().enabled});
    });
    cropRow->addWidget(resetCrop_);
    stack->addLayout(cropRow);

    // The CT block.
    ctBlock_ = new QWidget(this);
    // The layout is kept in a member because refreshEditor() inserts the curve editor into it
    // later, by position.
    auto* ct = ctStack_ = new QVBoxLayout(ctBlock_);
    ct->setContentsMargins(0, 0, 0, 0);
    ct->setSpacing(8);
    auto* divider = new QFrame(ctBlock_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    ct->addWidget(divider);
    auto* filterRow = row();
    filterRow->addWidget(new QLabel(QStringLiteral("Filter Curve"), ctBlock_));
    filterRow->addStretch(1);
    filterMenu_ = new QToolButton(ctBlock_);
    filterMenu_->setPopupMode(QToolButton::InstantPopup);
    accessible::setLabel(*filterMenu_, QStringLiteral("Filter Curve"));
    filters_ = new QMenu(filterMenu_);
    // The menu is filled each time it opens, so refresh() need not keep its items in step with the
    // saved curves.
    connect(filters_, &QMenu::aboutToShow, this, &VRTToolPanel::fillFilterMenu);
    filterMenu_->setMenu(filters_);
    filterRow->addWidget(filterMenu_);
    ct->addLayout(filterRow);  // the curve editor comes after it

    auto* savedRow = row();
    saveCurve_ = new QPushButton(QStringLiteral("+ Save Curve\u2026"), ctBlock_);
    saveCurve_->setFlat(true);
    connect(saveCurve_, &QPushButton::clicked, this, [this] { openSaveForm(false); });
    savedRow->addWidget(saveCurve_);
    savedRow->addStretch(1);
    ct->addLayout(savedRow);
    // The saved curve's own two buttons under it: the three side by side
    // are wider than the tool column.
    auto* namedRow = row();
    updateCurve_ = new QPushButton(QStringLiteral("Update Curve"), ctBlock_);
    updateCurve_->setFlat(true);
    connect(updateCurve_, &QPushButton::clicked, this, &VRTToolPanel::updateCurve);
    namedRow->addWidget(updateCurve_);
    deleteCurve_ = new QPushButton(QStringLiteral("Delete"), ctBlock_);
    deleteCurve_->setFlat(true);
    accessible::setLabel(*deleteCurve_, QStringLiteral("Delete Saved Curve"));
    connect(deleteCurve_, &QPushButton::clicked, this, &VRTToolPanel::deleteCurve);
    namedRow->addWidget(deleteCurve_);
    namedRow->addStretch(1);
    ct->addLayout(namedRow);

    presetMenu_ = new QToolButton(ctBlock_);
    presetMenu_->setText(QStringLiteral("Custom VRT Presets"));
    presetMenu_->setAutoRaise(true);
    presetMenu_->setPopupMode(QToolButton::InstantPopup);
    presets_ = new QMenu(presetMenu_);
    connect(presets_, &QMenu::aboutToShow, this, &VRTToolPanel::fillPresetMenu);
    presetMenu_->setMenu(presets_);
    ct->addWidget(presetMenu_, 0, Qt::AlignLeft);
    stack->addWidget(ctBlock_);

    // The two sliders, each with its percentage.
    const auto sliderBlock = [&](const QString& title, double maximum, FloatSlider*& slider, QLabel*& text,
                                 float VRTLook::*field) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        auto* heading = row();
        heading->addWidget(new QLabel(title, this));
        heading->addStretch(1);
        text = new QLabel(this);
        heading->addWidget(text);
        block->addLayout(heading);
        slider = new FloatSlider(0, maximum, 0.01, this);
        accessible::setLabel(*slider, title);
        // field is copied into the callback, which outlives this call; capturing by reference
        // would leave it pointing at an ended parameter.
        slider->moved = [this, field](double value) {
            if (model_) model_->vrt().vrtLook.modify([&](VRTLook& look) { look.*field = float(value); });
        };
        block->addWidget(slider);
        stack->addLayout(block);
    };
    sliderBlock(QStringLiteral("Tissue Opacity"), 2, opacity_, opacityText_, &VRTLook::tissueOpacity);
    sliderBlock(QStringLiteral("Depth Shading"), 1, depth_, depthText_, &VRTLook::depthShading);

    // The form is anchored to saveCurve_, so that button must exist by now. The signals are
    // connected after it, and refresh() comes last, since it uses the widgets without testing them
    // for null.
    buildSaveForm();
    connect(&model, &Workspace::changed, this, &VRTToolPanel::refresh);
    connect(&preferences, &StationPreferences::changed, this, &VRTToolPanel::refresh);
    refresh();
}

void VRTToolPanel::buildSaveForm()
{
    // One popup serves both kinds of save. It stays anchored to the Save Curve button even when
    // the preset menu opens it.
    form_ = new AnchoredPopup(saveCurve_);
    auto* content = new QWidget;
    content->setFixedWidth(245);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    formTitle_ = new QLabel(content);
    formTitle_->setFont(workstationHeadlineFont());
    stack->addWidget(formTitle_);
    name_ = new QLineEdit(content);
    // Return in the name field takes the same way as the Save button, through save() and its
    // question for an administrator.
    connect(name_, &QLineEdit::returnPressed, this, &VRTToolPanel::save);
    stack->addWidget(name_);
    error_ = new QLabel(content);
    error_->setForegroundRole(QPalette::PlaceholderText);
    error_->setWordWrap(true);
    error_->hide();
    stack->addWidget(error_);
    auto* buttons = row();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    connect(cancel, &QPushButton::clicked, form_, &AnchoredPopup::close);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* saveButton = new QPushButton(QStringLiteral("Save"), content);
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &VRTToolPanel::save);
    buttons->addWidget(saveButton);
    stack->addLayout(buttons);
    form_->setContent(content);
}

bool VRTToolPanel::saving() const { return form_->isVisible(); }

QString VRTToolPanel::saveError() const { return error_->text(); }

// An empty text also hides the label, which is how openSaveForm() clears the sentence of an
// earlier attempt.
void VRTToolPanel::setSaveError(const QString& text)
{
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// The curve shown in the graph, and the one that a save or an update stores. It takes model_ to be
// alive: store() and refresh() test it beforehand, and updateCurve() does so through
// namedCurveID().
HUColorCurve VRTToolPanel::editingCurve() const
{
    Workspace& model = *model_;
    // The namespace is spelled out because this method has the same name and would hide the free
    // function.
    return cardenor::editingCurve(
        model.vrt().vrtLook(), [&](WidthLevel window) { return tissueColorCurve(model, window); },
        model.windowing().intensity(Pane::anatomy).windowWidthLevel());
}

// Opens the shared form for a preset (true) or for a filter curve (false). The choice is kept in
// savingMaterial_, which store() reads to decide what it builds and which list it joins. Title,
// placeholder, name and error are set anew, as the last use may have been of the other kind.
void VRTToolPanel::openSaveForm(bool material)
{
    savingMaterial_ = material;
    name_->clear();
    setSaveError(QString());
    formTitle_->setText(material ? QStringLiteral("Save Custom VRT Preset") : QStringLiteral("Save Filter Curve"));
    name_->setPlaceholderText(material ? QStringLiteral("Preset name") : QStringLiteral("Curve name"));
    form_->open();
    name_->setFocus();
}

void VRTToolPanel::save()
{
    // The name is fixed here, before the administrator is asked. One of blanks alone trims to
    // nothing and ends the save, with the form left open.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) return;
    // The change may run after an administrator's answer: it reads the
    // form, the look and the window then.
    QPointer<VRTToolPanel> panel(this);
    // The callback may come after the panel has been destroyed; the guarded pointer is null then
    // and nothing is stored.
    AdminAuthorizer::shared().authorizeChange(QStringLiteral("Save a custom VRT preset"), [panel, name] {
        if (panel) panel->store(name);
    });
}

// Carries out the save once it is authorized. The new entry goes into a copy of the configuration,
// which counts only when update() takes it. A refused name or a failed update returns early with
// its sentence in the form; the form closes only at the end of a completed save.
void VRTToolPanel::store(const QString& name)
{
    if (!model_ || !preferences_) return;
    StationConfiguration configuration = preferences_->configuration();
    const VRTLook look = model_->vrt().vrtLook();
    if (savingMaterial_) {
        if (const std::optional<QString> refusal = presetNameRefusal(name, configuration.customVRTTransfers))
            return setSaveError(*refusal);
        CustomVRTTransfer preset;
        preset.id = newID();
        preset.name = name;
        preset.base = rawValue(model_->vrt().tissue());
        // A look without a curve of its own stores the tissue's default curve, so the preset holds
        // a definite curve in either case.
        preset.curve = look.curve ? *look.curve : defaultCurve(model_->vrt().tissue());
        preset.opacity = look.tissueOpacity;
        preset.depth = look.depthShading;
        preset.window = model_->windowing().intensity(Pane::anatomy).windowWidthLevel();
        preset.colorCurve = editingCurve();
        configuration.customVRTTransfers.push_back(std::move(preset));
        // A store that failed keeps the form open with its sentence.
        if (const std::optional<QString> error = preferences_->update(configuration)) return setSaveError(*error);
    } else {
        if (const std::optional<QString> refusal = curveNameRefusal(name, configuration.savedFilterCurves))
            return setSaveError(*refusal);
        const VRTFilterCurve saved{newID(), name, editingCurve()};
        configuration.savedFilterCurves.push_back(saved);
        if (const std::optional<QString> error = preferences_->update(configuration)) return setSaveError(*error);
        // This waits until the store has succeeded, so the look does not refer to an id that was
        // not saved. A look with a curve of its own switches to the saved one and its id; a look
        // without one is left as it is, and the curve is merely added to the list.
        if (look.colorCurve || look.curve) model_->vrt().applyColorCurve(saved.curve, saved.id);
    }
    form_->close();
}

// The id of the saved curve that the look goes by, or nothing when there is none or the workspace
// or preferences are gone. Callers keep the id, not a position, because the list may change before
// their authorized change runs.
std::optional<QString> VRTToolPanel::namedCurveID() const
{
    if (!model_ || !preferences_) return std::nullopt;
    const std::optional<VRTFilterCurve> named =
        namedSavedCurve(model_->vrt().vrtLook(), preferences_->configuration().savedFilterCurves);
    return named ? std::optional<QString>(named->id) : std::nullopt;
}

void VRTToolPanel::updateCurve()
{
    const std::optional<QString> id = namedCurveID();
    if (!id) return;
    // The curve of the click, whenever the change runs.
    const HUColorCurve curve = editingCurve();
    // The callback captures the preferences and not the panel, so the update still goes through if
    // the panel closes while the administrator is asked.
    QPointer<StationPreferences> preferences = preferences_;
    AdminAuthorizer::shared().authorizeChange(QStringLiteral("Update a saved filter curve"), [preferences, id = *id, curve] {
        if (!preferences) return;
        // Read inside the callback, not before the question: a copy taken earlier would undo
        // whatever was stored in the meantime.
        StationConfiguration configuration = preferences->configuration();
        const auto saved = std::find_if(configuration.savedFilterCurves.begin(), configuration.savedFilterCurves.end(),
                                        [&](const VRTFilterCurve& c) { return c.id == id; });
        if (saved == configuration.savedFilterCurves.end()) return;  // deleted meanwhile
        // Only the curve is replaced; the entry keeps its id, its name and its place in the list.
        saved->curve = curve;
        if (const std::optional<QString> error = preferences->update(configuration))
            qCWarning(vrtPanelLog) << "The saved filter curve was not updated:" << *error;
    });
}

void VRTToolPanel::deleteCurve()
{
    const std::optional<QString> id = namedCurveID();
    if (!id) return;
    QPointer<StationPreferences> preferences = preferences_;
    QPointer<Workspace> model = model_;
    AdminAuthorizer::shared().authorizeChange(QStringLiteral("Delete a saved filter curve"), [preferences, model, id = *id] {
        if (!preferences) return;
        StationConfiguration configuration = preferences->configuration();
        // Matching by id makes this harmless when the entry has already gone: nothing is erased
        // then.
        std::erase_if(configuration.savedFilterCurves, [&](const VRTFilterCurve& c) { return c.id == id; });
        if (const std::optional<QString> error = preferences->update(configuration))
            qCWarning(vrtPanelLog) << "The saved filter curve was not deleted:" << *error;
        if (model) model->vrt().vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
    });
}

// A click checks the segment at once, before the change is authorized. The refresh() at the end
// moves the mark back to the engine in use, and the preferences' changed signal runs refresh()
// again when they change.
void VRTToolPanel::chooseEngine(const QAbstractButton* row)
{
    const std::optional<ComputeEngine> engine = fromRawValue<ComputeEngine>(pickerOptionValue(row).toString());
    QPointer<StationPreferences> preferences = preferences_;
    // The administrator may be asked in a nested loop, in which the panel may go.
    const QPointer<VRTToolPanel> self(this);
    if (engine && preferences) {
        // The reader's explicit pick, as the settings window stores it: a
        // software rasteriser then keeps the GPU too.
        AdminAuthorizer::shared().authorizeChange(QStringLiteral("Change the rendering engine"), [preferences, engine] {
            if (!preferences) return;
            if (const std::optional<QString> error = preferences->pickComputeEngine(*engine))
                qCWarning(vrtPanelLog) << "The rendering engine was not stored:" << *error;
        });
    }
    if (self) refresh();  // the engine in use until the change has run
}

void VRTToolPanel::fillFilterMenu()
{
    // clear() also deletes the actions that the menu owns, so the items and handlers of earlier
    // openings do not pile up.
    filters_->clear();
    if (!model_ || !preferences_) return;
    QPointer<Workspace> model = model_;
    // No curve and no id are passed on, which takes the look off any filter curve.
    filters_->addAction(QStringLiteral("Material Default"), this, [model] {
        if (model) model->vrt().applyColorCurve(std::nullopt, std::nullopt);
    });
    const auto addCurves = [&](const std::vector<VRTFilterCurve>& curves) {
        filters_->addSeparator();
        for (const VRTFilterCurve& curve : curves) {
            // The handler holds its own copy of the curve, because the list it came from is gone
            // by the time an item is chosen. With this panel as context, the connection ends when
            // the panel does.
            QAction* item = filters_->addAction(menuTitle(curve.name), this, [model, curve] {
                if (model) model->vrt().applyColorCurve(curve.curve, curve.id);
            });
            item->setData(curve.id);
        }
    };
    addCurves(VRTFilterCurve::builtIn());
    const std::vector<VRTFilterCurve> saved = preferences_->configuration().savedFilterCurves;
    // An empty list is skipped as a whole, otherwise the menu would end in a separator with
    // nothing under it.
    if (!saved.empty()) addCurves(saved);
}

void VRTToolPanel::fillPresetMenu()
{
    presets_->clear();
    // Added before the test below, so the menu has an item to show even when no preset can be
    // listed.
    presets_->addAction(QStringLiteral("Save as Custom Preset\u2026"), this, [this] { openSaveForm(true); });
    if (!model_ || !preferences_) return;
    QPointer<Workspace> model = model_;
    for (const CustomVRTTransfer& preset :
         applicablePresets(preferences_->configuration().customVRTTransfers, model_->anatomy().get()))
        presets_->addAction(menuTitle(preset.name), this, [model, preset] {
            if (model) model->vrt().applyCustomTransfer(preset);
        });
}

// Keeps one curve editor at most, made for one identity. The same identity keeps the editor and
// only feeds it new data, another one replaces it, and a view that needs no graph drops it.
// refresh() has already tested model_, which is dereferenced here.
void VRTToolPanel::refreshEditor()
{
    const Workspace& m = *model_;
    // Only a VRT view shows the panel: no histogram is counted for others.
    if (!m.isVRT() || !showsCTBlock(m.anatomy().get())) {
        if (editor_) editor_->retire();
        delete editor_;
        editor_ = nullptr;
        return;
    }
    // A look with a filter id goes by that id, any other by its tissue's name. Switching the
    // tissue of a look without a filter therefore changes the identity and brings a new graph.
    const QString identity = m.vrt().vrtLook().filterID.value_or(rawValue(m.vrt().tissue()));
    if (!editor_ || editor_->identity() != identity) {
        // A new curve: a new graph without the old one's selection. The old
        // editor may be the one whose edit runs now, so it goes later.
        if (editor_) {
            editor_->retire();
            // deleteLater() waits for the event loop; hidden now, the old graph does not stand
            // beside the new one until then.
            editor_->hide();
            editor_->deleteLater();
        }
        editor_ = new VRTCurveEditor(model_->vrt(), identity, ctBlock_);
        // Position 0 is the divider and 1 the filter row, so 2 puts the graph above the save
        // buttons. A widget added higher up in the block would shift this number.
        ctStack_->insertWidget(2, editor_);  // under the divider and the filter row
    }
    const WidthLevel window = m.windowing().intensity(Pane::anatomy).windowWidthLevel();
    // This runs for a kept editor too, so a change of the window, curve or anatomy reaches the
    // graph without a new one being made.
    editor_->setCurve(editingCurve(), editingNativeWindow(m.vrt().vrtLook(), window), m.anatomy());
}

// Sets the widgets from the workspace and the preferences, and leaves them as they are once either
// is gone. It runs at every change of both, so most texts, tips and marks are compared before they
// are written.
void VRTToolPanel::refresh()
{
    if (!model_ || !preferences_) return;
    const Workspace& m = *model_;
    const StationConfiguration configuration = preferences_->configuration();
    const VRTLook& look = m.vrt().vrtLook();

    // The engine that draws; why it is not the station's setting, when not.
    const ComputeEngine inUse = preferences_->projectionEngine();
    if (QAbstractButton* drawing = pickerOptionRowFor(*engine_, rawValue(inUse)))
        if (!drawing->isChecked()) drawing->setChecked(true);
    const QString engineNote = engineChoiceNote(configuration.computeEngine, inUse);
    for (QAbstractButton* segment : engine_->buttons())
        if (segment->toolTip() != engineNote) segment->setToolTip(engineNote);
    if (QAbstractButton* shown = pickerOptionRowFor(*projection_, rawValue(look.projection)))
        if (!shown->isChecked()) shown->setChecked(true);
    {
        // setChecked() emits toggled; blocked, this update does not come back through the handler
        // as if the user had pressed the button.
        const QSignalBlocker blocker(crop_);
        crop_->setChecked(m.vrt().vrtCrop().enabled);
    }
    resetCrop_->setVisible(showsResetCrop(m.vrt().vrtCrop()));

    ctBlock_->setVisible(showsCTBlock(m.anatomy().get()));
    refreshEditor();
    const QString title = filterCurveTitle(look, configuration.savedFilterCurves);
    // A long name is elided, with the whole of it in the tip: the row keeps
    // to the tool column.
    const QString shown = menuTitle(filterMenu_->fontMetrics().elidedText(title, Qt::ElideRight, filterTitleWidth));
    if (filterMenu_->text() != shown) filterMenu_->setText(shown);
    // Both sides are compared in their doubled form: a short "R&D" equals its own menuTitle() and
    // gets no tip, while an elided name differs and shows the plain title.
    const QString tip = shown == menuTitle(title) ? QString() : title;
    if (filterMenu_->toolTip() != tip) filterMenu_->setToolTip(tip);
    // Only the saved list is searched, so Update and Delete appear just when the look goes by a
    // curve found there.
    const bool named = namedSavedCurve(look, configuration.savedFilterCurves).has_value();
    updateCurve_->setVisible(named);
    deleteCurve_->setVisible(named);

    opacity_->setValue(look.tissueOpacity);
    depth_->setValue(look.depthShading);
    // The percentages come from the look, not from the sliders, so they also follow a change made
    // elsewhere, such as a preset chosen from the menu.
    setText(*opacityText_, percentText(look.tissueOpacity));
    setText(*depthText_, percentText(look.depthShading));
}

}  // namespace cardenor
