/*
 * Builds one column of display controls in the constructor and leaves their state to refresh(),
 * which reads the workspaces, the defaults and the preferences and pushes the result into the
 * widgets. Presses and slider moves go the other way: each handler writes one value to the
 * library, the owner, `m` or the defaults and touches no widget itself. Groups that don't apply
 * are hidden rather than removed, so the column keeps its order. The MAR and Deauville panels are
 * tied to a volume, so refresh() deletes and rebuilds them inside fixed slots when that volume
 * changes. The three workspace pointers are tested before each use after construction.
 */
#include "inspector/views/ImageDisplayControls.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "display/views/AnatomicalWindowSelector.h"
#include "display/views/DisplaySelector.h"
#include "display/views/PaletteSelector.h"
#include "inspector/InspectorRules.h"
#include "inspector/views/MARControls.h"
#include "measure/PatientNotes.h"
#include "measure/views/DeauvillePanel.h"
#include "platform/UserDefaults.h"
#include "platform/views/Accessible.h"
#include "platform/views/CommandIcon.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/PaletteFollow.h"
#include "platform/views/PlainButton.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/StationaryToolbarTip.h"
#include "preferences/StationPreferences.h"
#include "settings/views/SUVNormalizationPicker.h"
#include "theme/WorkstationTheme.h"
#include "volume/DICOMCornerText.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "vrt/views/VRTGallery.h"
#include "vrt/views/VRTSculptControls.h"
#include "vrt/views/VRTToolPanel.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// With a host the layout installs itself on that widget; without one it has no parent until the
// caller passes it to addLayout(), which takes ownership. Margins are zeroed because Qt would
// otherwise add the style's own around nested rows.
QHBoxLayout* row(QWidget* host = nullptr)
{
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The workstation family's digits are all of one width.
QFont monospacedDigits(QFont font) { return font; }

// Secondary text takes its colour from a palette role instead of a fixed colour, so it follows a
// palette change.
QLabel* caption(const QString& text, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(workstationCaptionFont());
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Writes only on a difference, so a repeated refresh() with unchanged state leaves the label
// alone.
void setText(QLabel& label, const QString& text)
{
    if (label.text() != text) label.setText(text);
}

// The pixmap is cleared first because a new QPixmap has undefined content. The square spans 1 to
// 13 of 14 pixels, which leaves room for the half of the 0.75 outline that falls outside it, and
// the translucent black edge keeps pale colours visible on a light button.
QIcon swatch(const QColor& colour)
{
    QPixmap picture(14, 14);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 0.75));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    return QIcon(picture);
}

}  // namespace

// Child widgets are created in the order they appear, since the stack shows them in that order.
// Everything refresh() dereferences must exist before the call at the end. The preferences and
// defaults are held for later handlers, so both must outlive this widget.
ImageDisplayControls::ImageDisplayControls(Workspace& library, Workspace& owner, Workspace& m,
                                           std::shared_ptr<PatientNotes> notes, CTWindowLibrary& windows,
                                           StationPreferences& preferences, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      library_(&library),
      owner_(&owner),
      m_(&m),
      notes_(std::move(notes)),
      preferences_(preferences),
      defaults_(defaults)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    // 1. The view toggles.
    auto* grid = new SidebarIconGrid(this);
    struct ToggleFace {
        const char* asset;
        const char* label;
        const char* tip;
    };
    // A face's position is its index in `icons_` and `toggles_`, and the `selected` array in
    // refresh() uses the same order: window tool, text hidden, patient data hidden. Reordering one
    // means reordering them all.
    static constexpr std::array<ToggleFace, 3> faces{{
        {"tool-window", "Window / Level", "Window / Level — Drag to adjust image contrast and brightness (W)"},
        {"tool-hideText", "Hide Text", "Hide Text — Hide or show all viewport overlays"},
        {"tool-hidePatientData", "Hide Patient Data", "Hide Patient Data — Toggle identifying overlay fields"},
    }};
    for (std::size_t i = 0; i < faces.size(); ++i) {
        auto* button = new PlainButton(grid);
        auto* face = row(button);
        icons_[i] = new CommandIcon(QString::fromUtf8(faces[i].asset), false, button);
        face->addWidget(icons_[i]);
        button->setFixedSize(CommandIcon::tileSize);
        accessible::setLabel(*button, QString::fromUtf8(faces[i].label));
        new StationaryToolbarTip(button, QString::fromUtf8(faces[i].tip), true);
        grid->add(button);
        toggles_[i] = button;
    }
    // Sets the tool rather than toggling it, so a second press keeps the window tool chosen.
    connect(toggles_[windowLevel], &QAbstractButton::clicked, this, [this] {
        if (owner_) owner_->tools().tool.set(DrawTool::window);
    });
    // The flag lives on the library, not the owner, and stores visibility. The button says "Hide",
    // so refresh() shows it selected when the flag is false.
    connect(toggles_[hideText], &QAbstractButton::clicked, this, [this] {
        if (library_) library_->viewportTextVisible.set(!library_->viewportTextVisible());
    });
    // Stored in the defaults rather than in a workspace; a press reads the current value under the
    // key and writes its opposite.
    connect(toggles_[hidePatientData], &QAbstractButton::clicked, this, [this] {
        defaults_.set(DICOMCornerText::hidePatientDataKey,
                      PlistValue(!defaults_.boolean(DICOMCornerText::hidePatientDataKey)));
    });
    stack->addWidget(grid);

    // 2. The anatomical window; 3. the MAR block (made for its volume).
    windowSelector_ = new AnatomicalWindowSelector(m, windows, this);
    stack->addWidget(windowSelector_);
    // An empty slot holds the block's place in the column. A rebuilt panel goes into the slot's
    // layout; added to the stack directly, it would land below the last control.
    marSlot_ = new QWidget(this);
    new QVBoxLayout(marSlot_);
    marSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(marSlot_);

    // 4. A divider; 5. the colour table.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    stack->addWidget(divider);
    // The binding is made once for `m`, but the title depends on the image shown, so refresh()
    // sets it again.
    palette_ = new PaletteSelector(paletteBinding(m), paletteTitle(m), preferences, this);
    stack->addWidget(palette_);

    // 6. The SUV normalisation group.
    suvGroup_ = new QWidget(this);
    auto* suv = new QVBoxLayout(suvGroup_);
    suv->setContentsMargins(0, 0, 0, 0);
    suvPicker_ = new SUVNormalizationPicker(preferences, suvGroup_);
    suvPicker_->setFont(workstationCaptionFont());
    suv->addWidget(suvPicker_);
    suvNotice_ = caption(suvNotice, suvGroup_, true);
    suvNotice_->setWordWrap(true);
    suv->addWidget(suvNotice_);
    stack->addWidget(suvGroup_);

    // 7. The Deauville panel (made for its PET volume).
    deauvilleSlot_ = new QWidget(this);
    new QVBoxLayout(deauvilleSlot_);
    deauvilleSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(deauvilleSlot_);

    // 8. The CT ↔ PET balance.
    auto* balanceBlock = new QWidget(this);
    balanceBlock->setFont(workstationCaptionFont());
    auto* balance = new QVBoxLayout(balanceBlock);
    balance->setContentsMargins(0, 0, 0, 0);
    balance->setSpacing(5);
    auto* title = row();
    title->addWidget(caption(QStringLiteral("CT ↔ PET Balance"), balanceBlock));
    title->addStretch(1);
    balancePercent_ = caption(QString(), balanceBlock);
    balancePercent_->setFont(monospacedDigits(workstationCaptionFont()));
    title->addWidget(balancePercent_);
    balance->addLayout(title);
    balance_ = new FloatSlider(0, 1, 0.01, balanceBlock);
    accessible::setLabel(*balance_, QStringLiteral("CT ↔ PET Balance"));
    // Writes the blend itself. The shown position comes from balanceValue(), which gives 0 while
    // the fusion is cleared, so slider and stored blend can differ.
    balance_->moved = [this](double value) {
        if (m_) m_->windowing().alpha.set(float(value));
    };
    balance->addWidget(balance_);
    auto* legend = row();
    legend->addWidget(caption(QStringLiteral("CT"), balanceBlock, true));
    legend->addStretch(1);
    legend->addWidget(caption(QStringLiteral("Balanced"), balanceBlock, true));
    legend->addStretch(1);
    legend->addWidget(caption(QStringLiteral("PET"), balanceBlock, true));
    balance->addLayout(legend);
    stack->addWidget(balanceBlock);

    // 9. The volume-rendering group, on the owner: the preset gallery
    // button first, then the tool panel, the sculpting controls last.
    gallery_ = new VRTGalleryButton(owner, this);
    stack->addWidget(gallery_);
    vrtPanel_ = new VRTToolPanel(owner, preferences_, this);
    stack->addWidget(vrtPanel_);
    contourRow_ = new QWidget(this);
    auto* contour = row(contourRow_);
    contour->addWidget(new QLabel(QStringLiteral("Contour"), contourRow_));
    contour_ = new QComboBox(contourRow_);
    contour_->setAccessibleName(QStringLiteral("Contour"));
    contour->addWidget(contour_, 1);
    // `activated` fires only for a user's choice, so selections made by refresh() never write a
    // lesion. The item data carries the lesion's id, which keeps lesions with equal labels apart.
    connect(contour_, &QComboBox::activated, this, [this](int index) {
        if (owner_ && index >= 0) owner_->vrt().vrtLesionID.set(contour_->itemData(index).toString());
    });
    stack->addWidget(contourRow_);

    lumenHint_ = caption(lumenHint, this, true);
    lumenHint_->setWordWrap(true);
    stack->addWidget(lumenHint_);

    hotspotBlock_ = new QWidget(this);
    hotspotBlock_->setFont(workstationCaptionFont());
    auto* hotspot = new QVBoxLayout(hotspotBlock_);
    hotspot->setContentsMargins(0, 0, 0, 0);
    hotspot->setSpacing(4);
    auto* hotspotTitle = row();
    hotspotTitle->addWidget(caption(QStringLiteral("Hotspot radius"), hotspotBlock_));
    hotspotTitle->addStretch(1);
    hotspotValue_ = caption(QString(), hotspotBlock_);
    hotspotValue_->setFont(monospacedDigits(workstationCaptionFont()));
    hotspotTitle->addWidget(hotspotValue_);
    hotspot->addLayout(hotspotTitle);
    hotspot_ = new FloatSlider(WorkspaceVRT::hotspotRadiusRange.lowerBound, WorkspaceVRT::hotspotRadiusRange.upperBound, 1,
                               hotspotBlock_);
    accessible::setLabel(*hotspot_, QStringLiteral("Hotspot radius"));
    hotspot_->moved = [this](double value) {
        if (owner_) owner_->vrt().hotspotRadiusMM.set(float(value));
    };
    hotspot->addWidget(hotspot_);
    stack->addWidget(hotspotBlock_);

    boneRow_ = new QWidget(this);
    auto* bone = row(boneRow_);
    bone->addWidget(new QLabel(QStringLiteral("Bone opacity"), boneRow_));
    bone_ = new FloatSlider(0, 1, 0, boneRow_);
    accessible::setLabel(*bone_, QStringLiteral("Bone opacity"));
    bone_->moved = [this](double value) {
        if (owner_) owner_->vrt().boneOpacity.set(float(value));
    };
    bone->addWidget(bone_, 1);
    bonePercent_ = new QLabel(boneRow_);
    bonePercent_->setFont(monospacedDigits(font()));
    bone->addWidget(bonePercent_);
    stack->addWidget(boneRow_);

    hardwareWell_ = new QPushButton(QStringLiteral("Hardware color"), this);
    accessible::setLabel(*hardwareWell_, QStringLiteral("Hardware color"));
    connect(hardwareWell_, &QPushButton::clicked, this, &ImageDisplayControls::openHardwareDialog);
    // The alignment keeps the button at its own width; without it the layout would stretch it
    // across the column.
    stack->addWidget(hardwareWell_, 0, Qt::AlignLeft);

    sculpt_ = new VRTSculptControls(owner, this);
    stack->addWidget(sculpt_);

    // 10. The pairing notice.
    pairingNotice_ = caption(QString(), this);
    pairingNotice_->setWordWrap(true);
    followTextHue(*pairingNotice_, QColor(255, 149, 0));
    stack->addWidget(pairingNotice_);
    stack->addStretch(1);  // the top, as in the inspector

    // Gives each group its first visibility and fills the texts left empty above.
    refresh();
}

// Can be called repeatedly: texts, icons, lists and panels are replaced only when they differ from
// what is shown. If a workspace is gone it returns at once and the widgets keep their last state.
void ImageDisplayControls::refresh()
{
    if (!library_ || !owner_ || !m_) return;
    Workspace& library = *library_;
    Workspace& owner = *owner_;
    Workspace& m = *m_;

    // Disabling the column disables its children too, so the setEnabled(true) calls further down
    // have no effect until the column itself is enabled again.
    setEnabled(!m.referenceSeries());

    const std::array<bool, 3> selected{owner.tools().tool() == DrawTool::window, !library.viewportTextVisible(),
                                       defaults_.boolean(DICOMCornerText::hidePatientDataKey)};
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (icons_[i]->isSelected() != selected[i]) icons_[i]->setSelected(selected[i]);
        accessible::setSelected(*toggles_[i], selected[i]);
    }
    // The value describes hiding, not the text: visible text reads "Off".
    accessible::setValue(*toggles_[hideText], library.viewportTextVisible() ? QStringLiteral("Off") : QStringLiteral("On"));

    const Workspace::VolumePtr marVolume = m.marLink().marVolume();
    // Compares the panel's volume with the current one; with neither a panel nor a volume both
    // sides are null and nothing happens. Deleting the old panel also takes it out of the slot's
    // layout, and `mar_` is reassigned straight away so it never dangles.
    if ((mar_ ? mar_->source() : nullptr) != marVolume) {
        delete mar_;
        mar_ = marVolume ? new MARControls(marVolume, m.settings, marSlot_) : nullptr;
        if (mar_) marSlot_->layout()->addWidget(mar_);
    }
    marSlot_->setVisible(mar_ != nullptr);

    const QString title = paletteTitle(m);
    if (palette_->selector()->title() != title) palette_->selector()->setTitle(title);
    palette_->refresh();

    // The notice is a child of this group, so it appears only when both conditions hold.
    suvGroup_->setVisible(showsSUVGroup(m));
    suvNotice_->setVisible(showsSUVNotice(m.windowing().suvUnit(), preferences_.configuration().normalization));

    const Workspace::VolumePtr pet = m.marks().petVolume();
    // The volume is remembered here so that an unchanged one keeps its panel. `notes_` is not
    // moved from, because the panel for a later volume needs it again.
    if (pet != deauvilleSource_) {
        delete deauville_;
        deauville_ = pet ? new DeauvillePanel(&m.marks(), notes_, pet, deauvilleSlot_) : nullptr;
        deauvilleSource_ = pet;
        if (deauville_) deauvilleSlot_->layout()->addWidget(deauville_);
    }
    deauvilleSlot_->setVisible(deauville_ != nullptr);

    // Label and slider share one reading so they agree: 0.37 gives "37%" and a slider at 0.37.
    const float shownBalance = balanceValue(m);
    setText(*balancePercent_, balanceText(shownBalance));
    balance_->setValue(shownBalance);
    balance_->setEnabled(balanceEnabled(m));

    const bool vrt = owner.isVRT();
    const Tissue tissue = owner.vrt().tissue();
    gallery_->setVisible(vrt);
    vrtPanel_->setVisible(vrt);
    sculpt_->setVisible(vrt);
    // The list stays empty outside volume rendering and for other tissues, so its emptiness alone
    // decides whether the row shows.
    const std::vector<ImageMeasurement> lesions =
        vrt && tissue == Tissue::lesion ? owner.vrt().vrtLesions() : std::vector<ImageMeasurement>();
    contourRow_->setVisible(!lesions.empty());
    if (!lesions.empty()) {
        // Compares ids and labels in order, so a renamed lesion with the same id still rebuilds
        // the list. The count is checked first, which keeps the index within `lesions`; an
        // unchanged list is not cleared under the user.
        bool same = contour_->count() == int(lesions.size());
        for (int i = 0; same && i < contour_->count(); ++i)
            same = contour_->itemData(i).toString() == lesions[std::size_t(i)].id &&
                   contour_->itemText(i) == lesions[std::size_t(i)].label();
        if (!same) {
            const QSignalBlocker quiet(contour_);
            contour_->clear();
            for (const ImageMeasurement& lesion : lesions) contour_->addItem(lesion.label(), lesion.id);
        }
        // With no listed choice this falls back to the first lesion, for display only:
        // `vrtLesionID` is not written.
        const std::optional<QString> chosen = contourSelection(lesions, owner.vrt().vrtLesionID());
        const int index = chosen ? contour_->findData(*chosen) : -1;
        if (contour_->currentIndex() != index) {
            const QSignalBlocker quiet(contour_);
            contour_->setCurrentIndex(index);
        }
    }
    // The tissue is tested first, so the anatomy is sampled only for an endoluminal preset.
    lumenHint_->setVisible(vrt && isEndoluminal(tissue) && showsLumenHint(owner));

    hotspotBlock_->setVisible(vrt && tissue == Tissue::uptakeWindow);
    // isHidden() reports the block's own flag. isVisible() would also be false while a parent is
    // not yet shown, as during the constructor's call, and the values would be skipped.
    if (!hotspotBlock_->isHidden()) {
        hotspotBlock_->setEnabled(owner.nuclear() != nullptr);
        // The text truncates while the slider keeps the fraction: 12.7 reads "12 mm".
        setText(*hotspotValue_, hotspotText(owner.vrt().hotspotRadiusMM()));
        hotspot_->setValue(owner.vrt().hotspotRadiusMM());
        accessible::setValue(*hotspot_, hotspotSpokenText(owner.vrt().hotspotRadiusMM()));
    }
    boneRow_->setVisible(vrt && tissue == Tissue::transparent);
    if (!boneRow_->isHidden()) {
        bone_->setValue(owner.vrt().boneOpacity());
        setText(*bonePercent_, opacityText(owner.vrt().boneOpacity()));
    }
    hardwareWell_->setVisible(vrt && (tissue == Tissue::metal || tissue == Tissue::prosthesis));
    if (!hardwareWell_->isHidden()) {
        const QColor well = hardwareWellColor(owner.vrt().hardwareColor());
        // The last painted colour is kept as a property on the button. Before the first paint it
        // reads as an invalid colour, which differs from the opaque well colour, so the icon gets
        // drawn.
        if (hardwareWell_->property("well").value<QColor>() != well) {
            hardwareWell_->setProperty("well", well);
            hardwareWell_->setIcon(swatch(well));
        }
    }

    setText(*pairingNotice_, m.loading().pairingNotice());
    pairingNotice_->setVisible(!m.loading().pairingNotice().isEmpty());
}

// Receives both the dialog's running changes and its final choice. An invalid colour yields no
// value and leaves the stored one as it is.
void ImageDisplayControls::pickHardwareColor(const QColor& color)
{
    if (!owner_) return;
    if (const std::optional<Float4> stored = pickedHardwareColor(color)) owner_->vrt().hardwareColor.set(*stored);
}

// open() returns immediately, so the dialog deletes itself on close. Its parent is the window, not
// this widget; naming `this` as receiver drops the connections if the controls are destroyed
// first. They are made after the initial colour is set, so opening the dialog writes nothing.
// Alpha is not offered because the stored fourth component is always 1.
void ImageDisplayControls::openHardwareDialog()
{
    if (!owner_) return;
    auto* dialog = new QColorDialog(hardwareWellColor(owner_->vrt().hardwareColor()), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Hardware color"));
    connect(dialog, &QColorDialog::currentColorChanged, this, &ImageDisplayControls::pickHardwareColor);
    connect(dialog, &QColorDialog::colorSelected, this, &ImageDisplayControls::pickHardwareColor);
    dialog->open();
}

}  // namespace cardenor
