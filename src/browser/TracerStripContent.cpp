/*
 * Derives the tracer strip's text and its editable volume from the scene alone, keeping no state
 * between calls. A shown reference series empties both, a nuclear volume on screen comes next, and
 * an anatomy by itself is traced through the browser studies to its acquisition, whose emission
 * volumes must agree before they speak for it. Rows are rewritten for the dose unit last, after
 * that agreement is tested on the unaltered text.
 */
#include "browser/TracerStripContent.h"

#include "browser/BrowserStudy.h"
#include "core/NumberText.h"
#include "volume/TracerCalibration.h"
#include "volume/TracerFooter.h"
#include "volume/Volume.h"

namespace cardenor::TracerStripContent {

namespace {

const QString separator = QString::fromUtf8(TracerFooter::separator);

// Keeps the acquisition's order, so front() in the callers is its first emission volume; null
// entries are skipped.
std::vector<std::shared_ptr<Volume>> emissionVolumes(const BrowserAcquisition& acquisition)
{
    std::vector<std::shared_ptr<Volume>> found;
    for (const auto& volume : acquisition.volumes)
        if (volume && volume->isEmission()) found.push_back(volume);
    return found;
}

QStringList unitRows(const TracerScene& scene)
{
    if (scene.referenceShown) return {};
    if (scene.nuclear) return scene.nuclear->tracerRows();
    if (!scene.anatomy) return {};
    const BrowserAcquisition* acquisition = anatomyAcquisition(scene);
    if (!acquisition) return {};
    const auto emission = emissionVolumes(*acquisition);
    if (emission.empty()) return {};
    // One differing volume empties the strip, since no single set of rows would be true for the
    // whole acquisition.
    for (const auto& volume : emission)
        if (volume->tracerRows() != emission.front()->tracerRows()) return {};
    return emission.front()->tracerRows();
}

}  // namespace

const BrowserAcquisition* anatomyAcquisition(const TracerScene& scene)
{
    if (!scene.anatomy || !scene.studies) return nullptr;
    for (const BrowserStudy& study : *scene.studies)
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            for (const auto& volume : acquisition.volumes)
                if (volume && volume->id() == scene.anatomy->id()) return &acquisition;
    return nullptr;
}

QString rowForDoseUnit(const QString& row, const QString& doseUnit)
{
    QStringList parts = row.split(separator);
    for (QString& part : parts) {
        if (!part.startsWith(u"Dose ")) continue;
        const QStringList pieces = part.split(QStringLiteral(" / "));
        // A dose without exactly two amounts, such as one already rewritten, is left as it is.
        if (pieces.size() != 2) continue;
        // "Dose 370 MBq / 10 mCi" splits into "Dose 370 MBq" and "10 mCi"; the second half has
        // lost its prefix, so it is put back.
        part = doseUnit == u"MBq" ? pieces[0] : QStringLiteral("Dose ") + pieces[1];
    }
    return parts.join(separator);
}

QStringList rows(const TracerScene& scene, const QString& doseUnit)
{
    QStringList shown = unitRows(scene);
    for (QString& row : shown) row = rowForDoseUnit(row, doseUnit);
    return shown;
}

std::shared_ptr<Volume> tracerSource(const TracerScene& scene)
{
    if (scene.referenceShown) return nullptr;
    if (scene.nuclear) return scene.nuclear;
    if (!scene.anatomy) return nullptr;
    const BrowserAcquisition* acquisition = anatomyAcquisition(scene);
    if (!acquisition) return nullptr;
    const auto emission = emissionVolumes(*acquisition);
    // The first volume's calibration is checked before it is dereferenced as the yardstick for the
    // others.
    if (emission.empty() || !emission.front()->tracerCalibration()) return nullptr;
    const TracerAdministration& original = emission.front()->tracerCalibration()->original;
    for (const auto& volume : emission)
        if (!volume->tracerCalibration() || !(volume->tracerCalibration()->original == original)) return nullptr;
    return emission.front();
}

QString tracerNames(const QStringList& rows)
{
    if (rows.isEmpty()) return {};
    QStringList names;
    // What remains after dropping the dose, injection, acquisition and uptake parts is taken as
    // names, so a new kind of part in the rows would show up here unless its prefix is added.
    for (const QString& part : rows.front().split(separator))
        if (!part.startsWith(u"Dose ") && !part.startsWith(u"Injected ") && !part.startsWith(u"Acquired ") &&
            !part.startsWith(u"Uptake "))
            names.append(part);
    return names.join(QStringLiteral(" \u00B7 "));
}

QString uptakeText(const TracerAdministration& administration)
{
    // The times are in seconds: a difference of 5400 gives "Uptake 90.0 min".
    const double minutes = (administration.acquisition - administration.injection) / 60;
    return QStringLiteral("Uptake ") + QString::fromStdString(fixedText(minutes, 1)) + QStringLiteral(" min");
}

}  // namespace cardenor::TracerStripContent
