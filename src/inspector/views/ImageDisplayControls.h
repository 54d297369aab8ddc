#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace cardenor {

class CTWindowLibrary;
class AnatomicalWindowSelector;
class CommandIcon;
class DeauvillePanel;
class FloatSlider;
class MARControls;
class PaletteSelector;
class PatientNotes;
class PlainButton;
class SUVNormalizationPicker;
class Volume;
class StationPreferences;
class UserDefaults;
class VRTGalleryButton;
class VRTSculptControls;
class VRTToolPanel;
class Workspace;

// The content of the inspector's "Image Display" section, top to bottom:
// the three view toggles, the anatomical window selector, the MAR block,
// a divider, the colour table, the SUV normalisation group, the Deauville
// panel, the CT ↔ PET balance, the volume-rendering group and the pairing
// notice. Each control works on its one workspace of `library`, `owner`
// and `m` (see `Inspector`); a member whose condition fails is hidden. The
// widgets stay and are refilled in place on every published change; only
// the MAR block and the Deauville panel are made again, when their volume
// is another.
class ImageDisplayControls : public QWidget {
    Q_OBJECT
public:
    enum Toggle { windowLevel, hideText, hidePatientData };

    ImageDisplayControls(Workspace& library, Workspace& owner, Workspace& m, std::shared_ptr<PatientNotes> notes,
                         CTWindowLibrary& windows, StationPreferences& preferences, UserDefaults& defaults,
                         QWidget* parent = nullptr);

    void refresh();

    PlainButton& toggle(Toggle which) const { return *toggles_[which]; }
    CommandIcon& toggleIcon(Toggle which) const { return *icons_[which]; }
    AnatomicalWindowSelector& windowSelector() const { return *windowSelector_; }
    MARControls* marControls() const { return mar_; }
    PaletteSelector& paletteSelector() const { return *palette_; }
    QWidget& suvGroup() const { return *suvGroup_; }
    SUVNormalizationPicker& suvPicker() const { return *suvPicker_; }
    QLabel& suvNoticeLabel() const { return *suvNotice_; }
    DeauvillePanel* deauvillePanel() const { return deauville_; }
    QLabel& balancePercent() const { return *balancePercent_; }
    FloatSlider& balanceSlider() const { return *balance_; }
    VRTGalleryButton& galleryButton() const { return *gallery_; }
    VRTSculptControls& sculptControls() const { return *sculpt_; }
    VRTToolPanel& vrtToolPanel() const { return *vrtPanel_; }
    QWidget& contourRow() const { return *contourRow_; }
    QComboBox& contourPicker() const { return *contour_; }
    QLabel& lumenHintLabel() const { return *lumenHint_; }
    QWidget& hotspotBlock() const { return *hotspotBlock_; }
    QLabel& hotspotValue() const { return *hotspotValue_; }
    FloatSlider& hotspotSlider() const { return *hotspot_; }
    QWidget& boneRow() const { return *boneRow_; }
    FloatSlider& boneSlider() const { return *bone_; }
    QLabel& bonePercent() const { return *bonePercent_; }
    QPushButton& hardwareWell() const { return *hardwareWell_; }
    QLabel& pairingNoticeLabel() const { return *pairingNotice_; }

    // A colour the hardware well's dialog reports.
    void pickHardwareColor(const QColor& color);

private:
    void openHardwareDialog();

    QPointer<Workspace> library_;
    QPointer<Workspace> owner_;
    QPointer<Workspace> m_;
    std::shared_ptr<PatientNotes> notes_;
    StationPreferences& preferences_;
    UserDefaults& defaults_;
    std::array<PlainButton*, 3> toggles_{};
    std::array<CommandIcon*, 3> icons_{};
    AnatomicalWindowSelector* windowSelector_;
    QWidget* marSlot_;
    MARControls* mar_ = nullptr;
    PaletteSelector* palette_;
    QWidget* suvGroup_;
    SUVNormalizationPicker* suvPicker_;
    QLabel* suvNotice_;
    QWidget* deauvilleSlot_;
    DeauvillePanel* deauville_ = nullptr;
    std::shared_ptr<Volume> deauvilleSource_;
    QLabel* balancePercent_;
    FloatSlider* balance_;
    VRTGalleryButton* gallery_ = nullptr;
    VRTSculptControls* sculpt_ = nullptr;
    VRTToolPanel* vrtPanel_ = nullptr;
    QWidget* contourRow_;
    QComboBox* contour_;
    QLabel* lumenHint_;
    QWidget* hotspotBlock_;
    QLabel* hotspotValue_;
    FloatSlider* hotspot_;
    QWidget* boneRow_;
    FloatSlider* bone_;
    QLabel* bonePercent_;
    QPushButton* hardwareWell_;
    QLabel* pairingNotice_;
};

}  // namespace cardenor
