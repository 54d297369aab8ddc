#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the tracer strip of a window shows, as plain rules: the tracer rows
// of the emission series on screen with the dose in the configured unit,
// and the volume whose administration the reader may correct.
namespace cardenor {

class Volume;
struct BrowserAcquisition;
struct BrowserStudy;
struct TracerAdministration;

// The panes on screen as the strip sees them.
struct TracerScene {
    bool referenceShown = false;      // a reference series is on screen
    std::shared_ptr<Volume> nuclear;  // the emission volume of the panes
    std::shared_ptr<Volume> anatomy;  // the anatomical volume of the panes
    const std::vector<BrowserStudy>* studies = nullptr;  // the window's browser studies
};

namespace TracerStripContent {

// The first acquisition of the browser that holds the anatomy (same id);
// none without one.
const BrowserAcquisition* anatomyAcquisition(const TracerScene& scene);

// The rows of the emission volume on screen; for an anatomy alone, the rows
// its acquisition's emission volumes all share. Each row rewritten for the
// dose unit.
QStringList rows(const TracerScene& scene, const QString& doseUnit);

// "Dose a MBq / b mCi" becomes "Dose a MBq" for the unit "MBq" and
// "Dose b mCi" for any other; the other parts stay.
QString rowForDoseUnit(const QString& row, const QString& doseUnit);

// The volume whose administration can be edited: the emission volume on
// screen, or for an anatomy alone the first emission volume of its
// acquisition when every emission volume there was calibrated from the same
// documented administration; none otherwise.
std::shared_ptr<Volume> tracerSource(const TracerScene& scene);

// The tracer and radionuclide names of a row list's first row, joined by
// " · ".
QString tracerNames(const QStringList& rows);

// "Uptake %.1f min" of the administration's injection-to-acquisition time.
QString uptakeText(const TracerAdministration& administration);

}  // namespace TracerStripContent

}  // namespace cardenor
