// The imaging pages: Display, CT & MR, PET & SPECT and 3D & VRT.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/views/ColumnWheel.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/SettingsTables.h"
#include "preferences/SoftwareRenderer.h"
#include "preferences/StationPreferences.h"
#include "settings/SettingsPageRules.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/SUVNormalizationPicker.h"

namespace cardenor {

namespace {

// A labelled slider row: the label above its slider.
void addSliderRow(QFormLayout* rows, QLabel* label, QSlider* slider)
{
    // A single widget in addRow() spans both columns, so the slider gets the full width of the
    // section beneath its label.
    rows->addRow(label);
    rows->addRow(slider);
}

}  // namespace

void PreferencesView::buildDisplayPage(QVBoxLayout* column)
{
    QFormLayout* layout = addSection(column, QStringLiteral("Startup layout"));
    for (const QString& group : startupGridGroups()) {
        // Grids are kept in a map by group, so each list has its own pair of functions. The group
        // is captured by value, since they outlive the loop. startupGrid() supplies a title even
        // for a group with no entry of its own.
        QComboBox* grid = optionList(gridTitles(), {[this, group] { return startupGrid(prefs_.configuration().grids, group); },
                                                    [this, group](const QString& title) { setStartupGrid(title, group); }});
        grid->setObjectName(QStringLiteral("grid:") + group);
        // Picking the "2×2" a group without an entry shows stores it.
        connect(grid, &QComboBox::activated, this, [this, grid, group](int index) {
            // currentIndexChanged stays silent when the user picks the row already shown, whereas
            // activated fires for that pick too. When the row did change, optionList() has stored
            // it first, so the entry is found and nothing is written twice.
            if (index >= 0 && !prefs_.configuration().grids.count(group)) setStartupGrid(grid->itemText(index), group);
        });
        layout->addRow(group, grid);
    }

    QFormLayout* overlays = addSection(column, QStringLiteral("Corner overlays"));
    for (const QString& item : overlayItems()) {
        // The record lists the hidden overlays while the box says shown, so membership() is
        // inverted: ticking the box takes the item out of hiddenOverlays, and clearing it puts the
        // item in.
        QCheckBox* shown = toggle(item, membership(&StationConfiguration::hiddenOverlays, item, true));
        shown->setObjectName(QStringLiteral("overlay:") + item);
        overlays->addRow(shown);
    }
    QComboBox* size = optionList({QStringLiteral("Small"), QStringLiteral("Medium")},
                                 binding(&StationConfiguration::overlaySize));
    size->setObjectName(QStringLiteral("overlaySize"));
    overlays->addRow(QStringLiteral("Text size"), size);

    QFormLayout* strokes = addSection(column, QStringLiteral("Crosshairs and measurements"));
    auto* colour = new QLabel;
    colour->setObjectName(QStringLiteral("crosshairColor"));
    strokes->addRow(QStringLiteral("Crosshair color"), colour);
    addRefresher(colour, [this, colour] { colour->setText(crosshairColorText(prefs_.configuration())); });
    auto* gapText = new QLabel;
    // slider() also takes over the label: its refresher writes the text from the stored value
    // through gapLabel, so the label needs no refresher of its own.
    QSlider* gap = slider(gapScale, binding(&StationConfiguration::gap), gapText, gapLabel);
    gap->setObjectName(QStringLiteral("gap"));
    gapText->setObjectName(QStringLiteral("gapLabel"));
    addSliderRow(strokes, gapText, gap);
    auto* strokeText = new QLabel;
    QSlider* stroke = slider(strokeScale, binding(&StationConfiguration::lineWidth), strokeText, strokeLabel);
    stroke->setObjectName(QStringLiteral("lineWidth"));
    strokeText->setObjectName(QStringLiteral("lineWidthLabel"));
    addSliderRow(strokes, strokeText, stroke);
}

void PreferencesView::setStartupGrid(const QString& title, const QString& group)
{
    // The subscript creates the entry for a group that has none, which is what ends the fallback
    // for that group.
    write([&](StationConfiguration& record) { record.grids[group] = title; });
}

void PreferencesView::buildCTMRPage(QVBoxLayout* column)
{
    QFormLayout* ct = addSection(column, QStringLiteral("CT"));
    ct->addRow(toggle(QStringLiteral("Prefer thin slices (≤ 1.5 mm) for MPR/VRT"), binding(&StationConfiguration::thinCT)));
    ct->addRow(toggle(QStringLiteral("Prefer a smooth soft-tissue kernel for 3D VRT"),
                      binding(&StationConfiguration::smoothVRT)));
    // The titles are read once, when the page is built; a refresh moves only the selection. A
    // stored window whose title is not in the list leaves the box with no selection.
    QComboBox* startup = optionList(ctStartupWindows(), binding(&StationConfiguration::ctStartup));
    startup->setObjectName(QStringLiteral("ctStartup"));
    keepWheelFromChoice(*startup);
    ct->addRow(QStringLiteral("Startup window"), startup);

    QFormLayout* mr = addSection(column, QStringLiteral("MR"));
    mr->addRow(toggle(QStringLiteral("Auto-load multi-sequence comparison grid"), binding(&StationConfiguration::mrGrid)));
    mr->addRow(toggle(QStringLiteral("Auto-contrast on load (2nd–98th percentile)"),
                      binding(&StationConfiguration::mrContrast)));
    mr->addRow(toggle(QStringLiteral("Auto-sync multi-sequence slice position"), binding(&StationConfiguration::mrSync)));
    QComboBox* adc = optionList(adcColorMaps(), binding(&StationConfiguration::adcColor));
    adc->setObjectName(QStringLiteral("adcColor"));
    mr->addRow(QStringLiteral("ADC map colormap"), adc);
}

void PreferencesView::buildPetPage(QVBoxLayout* column)
{
    QFormLayout* activity = addSection(column, QStringLiteral("Activity and quantification"));
    QComboBox* dose = optionList({QStringLiteral("MBq"), QStringLiteral("mCi")}, binding(&StationConfiguration::doseUnit));
    dose->setObjectName(QStringLiteral("doseUnit"));
    keepWheelFromChoice(*dose);
    activity->addRow(QStringLiteral("Injected activity"), dose);
    auto* normalization = new SUVNormalizationPicker(prefs_);
    activity->addRow(SUVNormalizationPicker::labelText, normalization);
    activity->addRow(toggle(QStringLiteral("Auto-Select Attenuation-Corrected (AC) Series"),
                            binding(&StationConfiguration::corrected)));
    // A boolean shown as two titles: the first option stands for false and the second for true, so
    // the order in thresholdOptions() decides what is stored.
    QComboBox* threshold = switchList(thresholdOptions(), &StationConfiguration::fixedThreshold);
    threshold->setObjectName(QStringLiteral("fixedThreshold"));
    keepWheelFromChoice(*threshold);
    activity->addRow(QStringLiteral("PET threshold"), threshold);

    QFormLayout* display = addSection(column, QStringLiteral("PET/SPECT display"));
    // The title shown and the text stored can differ here, so the list goes by tags where
    // optionList() would store the title itself. The options are asked for again at each refresh.
    QComboBox* lut = taggedList(
        [] {
            TaggedOptions options;
            for (const LabelledOption& option : lutOptions()) options.emplace_back(option.title, option.stored);
            return options;
        },
        {[this] { return QVariant(prefs_.configuration().lut); },
         [this](const QVariant& stored) { binding(&StationConfiguration::lut).set(stored.toString()); }});
    lut->setObjectName(QStringLiteral("lut"));
    display->addRow(QStringLiteral("Default LUT"), lut);
    // The number passes through setDefaultSUVMinimum() and not a plain binding, so that it is
    // checked against the maximum. When it is refused, numberField() shows the stored number
    // again.
    QLineEdit* minimum = numberField({[this] { return prefs_.configuration().suvMin; },
                                      [this](const double& value) { setDefaultSUVMinimum(value); }});
    minimum->setObjectName(QStringLiteral("suvMin"));
    display->addRow(QStringLiteral("Default SUV minimum"), minimum);
    QLineEdit* maximum = numberField({[this] { return prefs_.configuration().suvMax; },
                                      [this](const double& value) { setDefaultSUVMaximum(value); }});
    maximum->setObjectName(QStringLiteral("suvMax"));
    display->addRow(QStringLiteral("Default SUV maximum"), maximum);

    QFormLayout* fusion = addSection(column, QStringLiteral("Fusion"));
    auto* balanceText = new QLabel;
    balanceText->setObjectName(QStringLiteral("balanceLabel"));
    QSlider* balance = slider(balanceScale, binding(&StationConfiguration::balance), balanceText, balanceLabel);
    balance->setObjectName(QStringLiteral("balance"));
    addSliderRow(fusion, balanceText, balance);
}

void PreferencesView::setDefaultSUVMinimum(double value)
{
    // The field to write comes first and the bound it is held against second; swapping them would
    // overwrite the wrong one and still compile.
    setBound(value, &StationConfiguration::suvMin, &StationConfiguration::suvMax, acceptsSUVMinimum);
}

void PreferencesView::setDefaultSUVMaximum(double value)
{
    // The mirror case: the new maximum is tested against the minimum stored at that moment, not
    // against text still being typed in the other field.
    setBound(value, &StationConfiguration::suvMax, &StationConfiguration::suvMin, acceptsSUVMaximum);
}

void PreferencesView::buildVRTPage(QVBoxLayout* column)
{
    QFormLayout* rendering = addSection(column, QStringLiteral("Volume rendering"));
    QComboBox* preset = optionList(vrtPresetNames(), binding(&StationConfiguration::tissuePreset));
    preset->setObjectName(QStringLiteral("tissuePreset"));
    rendering->addRow(QStringLiteral("Default VRT preset"), preset);

    // The engine: the same two segments as the VRT tool panel's picker.
    auto* engineRow = new QWidget;
    engineRow->setObjectName(QStringLiteral("computeEngine"));
    auto* segments = new QHBoxLayout(engineRow);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* engines = new QButtonGroup(engineRow);
    // The engine's integer value is the tag of its segment, used to read the choice on a click and
    // to find the segment on a refresh.
    for (const ComputeEngine engine : allCases<ComputeEngine>())
        segments->addWidget(pickerOptionRow(*engines, rawValue(engine), int(engine), engineRow));
    segments->addStretch(1);
    // This picks the ComputeEngine specialisation of binding(), which ignores the field it is
    // given: reading yields the engine that draws, and setting goes through pickComputeEngine().
    const Binding<ComputeEngine> engine = binding(&StationConfiguration::computeEngine);
    connect(engines, &QButtonGroup::buttonClicked, this, [engine](QAbstractButton* row) {
        const ComputeEngine chosen = ComputeEngine(pickerOptionValue(row).toInt());
        // A click on the segment already lit is dropped. The test is against the engine that
        // draws, so if the stored choice is the GPU while the CPU draws, picking the GPU still
        // goes through and picking the CPU does nothing.
        if (chosen != engine()) engine.set(chosen);
    });
    addRefresher(engineRow, [this, engineRow, engines, engine] {
        if (QAbstractButton* row = pickerOptionRowFor(*engines, int(engine()))) {
            const QSignalBlocker quiet(engines);
            row->setChecked(true);
        }
        // The note is given both the stored choice and the engine that draws, as the two can
        // differ.
        engineRow->setToolTip(engineChoiceNote(prefs_.configuration().computeEngine, engine()));
    });
    rendering->addRow(QStringLiteral("Compute Engine"), engineRow);

    QComboBox* quality = optionList(renderQualities(), binding(&StationConfiguration::quality));
    quality->setObjectName(QStringLiteral("quality"));
    rendering->addRow(QStringLiteral("Ray-casting quality"), quality);
    rendering->addRow(toggle(QStringLiteral("Automatic table suppression"), binding(&StationConfiguration::tableSuppression)));
    rendering->addRow(
        toggle(QStringLiteral("Zero Dark Veil · transparent below cutoff"), binding(&StationConfiguration::zeroVeil)));

    QFormLayout* rotation = addSection(column, QStringLiteral("Rotation"));
    auto* trackballText = new QLabel;
    trackballText->setObjectName(QStringLiteral("rotationSensitivityLabel"));
    QSlider* trackball =
        slider(rotationScale, binding(&StationConfiguration::rotationSensitivity), trackballText, trackballLabel);
    trackball->setObjectName(QStringLiteral("rotationSensitivity"));
    addSliderRow(rotation, trackballText, trackball);

    auto* stepText = new QLabel;
    stepText->setObjectName(QStringLiteral("cineStepLabel"));
    auto* step = new QDoubleSpinBox;
    step->setObjectName(QStringLiteral("cineStep"));
    step->setRange(0.5, 30);
    step->setSingleStep(0.5);
    step->setDecimals(1);
    const Binding<double> cineStep = binding(&StationConfiguration::cineStep);
    connect(step, &QDoubleSpinBox::valueChanged, this, [cineStep](double value) { cineStep.set(value); });
    // Signals are blocked because a value the box has to clamp or round would otherwise be written
    // back just by opening the page. A stored 45, for example, shows as 30.0 in the box while the
    // record keeps 45, and the label is made from the 45.
    addRefresher(step, [step, stepText, cineStep] {
        const double stored = cineStep();
        const QSignalBlocker quiet(step);
        step->setValue(stored);
        stepText->setText(cineStepLabel(stored));
    });
    rotation->addRow(stepText, step);
}

}  // namespace cardenor
