#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

#include "core/Uuid.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "platform/RegionPasteboard.h"
#include "platform/ValueCoding.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

Workspace::Workspace(QObject* parent) : Workspace(SettingsSource(), parent) {}

Workspace::Workspace(SettingsSource source, QObject* parent) : Workspace(source, *source.current(), parent) {}

// The defaults that come from the settings are read once here; later
// changes of the settings reach an existing workspace only through the
// preference-change operation.
Workspace::Workspace(SettingsSource source, const StationConfiguration& settings, QObject* parent)
    : QObject(parent),
      settings(std::move(source)),
      palettes(this, PanePalettes{fromRawValue<Palette>(settings.lut).value_or(Palette::metal), {}}),
      batchPreferences(std::make_shared<BatchPreferences>(BatchPreferences::fromSettings(settings))),
      batchPlan(std::make_shared<BatchPlan>()),
      patientNotes(makePatientNotes()),
      regionPasteboard(RegionPasteboard::system()),
      tissue(this, fromRawValue<Tissue>(settings.tissuePreset).value_or(Tissue::bone), &Workspace::tissueDidSet),
      suppressTable(this, settings.tableSuppression),
      browserSession(QString::fromStdString(makeUuidText())),
      windowing_(std::make_unique<WorkspaceWindows>(*this, settings))
{
}

std::shared_ptr<Workspace> Workspace::makeChild() const
{
    auto child = std::make_shared<Workspace>(settings);
    child->defaults = defaults;
    return child;
}

// Teardown cancels nothing: running tasks are only dropped, and children
// held nowhere else go with their parent.
Workspace::~Workspace() = default;

const std::vector<int>& Workspace::defaultPaneOrder()
{
    static const std::vector<int> order = [] {
        int count = 0;
        for (const PaneGridPreset& preset : PaneGridPreset::presets()) count = std::max(count, preset.paneCount());
        if (PaneGridPreset::presets().empty()) count = 4;
        std::vector<int> indexes(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) indexes[static_cast<std::size_t>(i)] = i;
        return indexes;
    }();
    return order;
}

QString Workspace::frameKey(const Volume& volume)
{
    return volume.frame().isEmpty() ? volume.id() : volume.frame();
}

void Workspace::announceChange(const void* property)
{
    ++changeCount_;
    emit changed(property);
}

Workspace& Workspace::root()
{
    return primaryOwner ? *primaryOwner : *this;
}

const Workspace& Workspace::root() const
{
    return primaryOwner ? *primaryOwner : *this;
}

void Workspace::toggleStudyExpanded(const QString& studyID)
{
    const auto& studies = browserStudies();
    const auto study = std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy& s) { return s.id == studyID; });
    if (study == studies.end()) return;
    const auto index = std::size_t(study - studies.begin());
    browserStudies.modify([&](std::vector<BrowserStudy>& rows) { rows[index].expanded = !rows[index].expanded; });
}

void Workspace::toggleAcquisitionExpanded(const QString& acquisitionID, const QString& studyID)
{
    const auto& studies = browserStudies();
    const auto study = std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy& s) { return s.id == studyID; });
    if (study == studies.end()) return;
    const auto& acquisitions = study->acquisitions;
    const auto acquisition = std::find_if(acquisitions.begin(), acquisitions.end(),
                                          [&](const BrowserAcquisition& a) { return a.id == acquisitionID; });
    if (acquisition == acquisitions.end()) return;
    const auto s = std::size_t(study - studies.begin());
    const auto a = std::size_t(acquisition - acquisitions.begin());
    browserStudies.modify([&](std::vector<BrowserStudy>& rows) {
        rows[s].acquisitions[a].expanded = !rows[s].acquisitions[a].expanded;
    });
}

// ---- Patient cursor coding ----------------------------------------------

PlistValue Workspace::PatientCursor::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("point", toPlist(point));
    encoder.encode("sourceFrame", sourceFrame);
    return std::move(encoder).finish();
}

Workspace::PatientCursor Workspace::PatientCursor::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<Float3>("point"), decoder.decode<QString>("sourceFrame")};
}

// ---- Observers of published properties ------------------------------------

void Workspace::referenceSeriesDidSet(const std::optional<ReferenceSeries>& previous)
{
    const std::optional<QString> before = previous ? std::optional(previous->id) : std::nullopt;
    const std::optional<QString> after = referenceSeries() ? std::optional(referenceSeries()->id) : std::nullopt;
    if (before != after) referenceFrame.set(0);
}

void Workspace::referenceLinesDidSet(const bool&)
{
    // Slots of slots follow through their own observer.
    const bool on = referenceLines();
    for (const auto& [index, slot] : assignedPanes())
        if (slot) slot->setReferenceLines(on);
}

void Workspace::focusedPaneDidSet(const Pane&)
{
    if (activeAssignment()) activeAssignment.set(std::nullopt);
    if (didFocus) didFocus();
}

void Workspace::tissueDidSet(const Tissue& previous)
{
    tissueDidChange(previous);
}

void Workspace::paneFlipsDidSet(const PaneMap<Float2>&)
{
    if (isBatchPreview && batchPlan) batchPlan->flips.set(paneFlips());
}

void Workspace::paneRollDidSet(const PaneMap<float>&)
{
    if (isBatchPreview && batchPlan) batchPlan->roll.set(paneRoll());
}

void Workspace::toolDidSet(const DrawTool& previous)
{
    toolDidChange(previous);
}

// A mark no longer dragged shows no live maximum.
void Workspace::measurementDragDidSet(const std::optional<MeasurementDrag>& previous)
{
    if (!previous) return;
    const QString& id = previous->mark.id;
    if (measurementDrag() && measurementDrag()->mark.id == id) return;
    if (patientNotes->liveMaxima().contains(id))
        patientNotes->liveMaxima.modify([&](auto& maxima) { maxima.erase(id); });
}

// Nor does a mark no longer previewed in a group move.
void Workspace::groupPreviewsDidSet(const std::map<QString, ImageMeasurement>& previous)
{
    std::vector<QString> gone;
    for (const auto& [id, mark] : previous)
        if (!groupPreviews().contains(id) && patientNotes->liveMaxima().contains(id)) gone.push_back(id);
    if (gone.empty()) return;
    patientNotes->liveMaxima.modify([&](auto& maxima) {
        for (const QString& id : gone) maxima.erase(id);
    });
}

// ---- Computed values ------------------------------------------------------

std::vector<ImageMeasurement> Workspace::vrtLesions() const
{
    std::vector<ImageMeasurement> result;
    const VolumePtr& volume = anatomy();
    if (!volume) return result;
    std::vector<const PatientNotes::Entry*> entries;
    for (const auto& [id, entry] : patientNotes->entries()) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PatientNotes::Entry* a, const PatientNotes::Entry* b) { return a->order < b->order; });
    for (const PatientNotes::Entry* entry : entries) {
        const auto& mask = entry->mark.segmentation;
        if (mask && mask->source == volume && !mask->isEmpty()) result.push_back(entry->mark);
    }
    return result;
}

std::shared_ptr<LesionMask> Workspace::vrtLesion() const
{
    const std::vector<ImageMeasurement> lesions = vrtLesions();
    if (lesions.empty()) return nullptr;
    if (vrtLesionID())
        for (const ImageMeasurement& mark : lesions)
            if (mark.id == *vrtLesionID()) return mark.segmentation;
    return lesions.front().segmentation;
}

float Workspace::displayedActivityPeak() const
{
    if (!nuclear()) return sourceActivityPeak;
    return sourceActivityPeak * windowing().suvDisplay(*nuclear()).factor;
}

}  // namespace cardenor
