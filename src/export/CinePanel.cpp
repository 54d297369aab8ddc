/*
 * Turns station settings into the starting orbit and file format of the cine panel, and an orbit
 * into slider limits, labels and progress totals; the functions keep no state and work from their
 * arguments alone.
 */
#include "export/CinePanel.h"

#include <algorithm>
#include <climits>

#include "preferences/StationConfiguration.h"

namespace cardenor::CinePanel {

namespace {

constexpr int maxFrames = 3600;

}  // namespace

CineOrbit initialOrbit(const StationConfiguration& settings)
{
    CineOrbit orbit;
    orbit.full = true;
    orbit.vertical = false;
    orbit.start = 0;
    orbit.end = 180;
    orbit.frames = 360;
    // The rate is handled as 64-bit, so clamping keeps the cast from wrapping. A rate outside 1 …
    // 120 passes through here and makes isValid() false later.
    orbit.fps = int(std::clamp<std::int64_t>(settings.fps, INT_MIN, INT_MAX));
    // Comes last because it reads `full` and replaces `frames`: a step of 7 gives 360 / 7 = 51.4,
    // so 51 frames.
    orbit.setStep(settings.cineStep);
    return orbit;
}

CineFormat format(const QString& setting)
{
    if (setting == u"PNG") return CineFormat::png;
    if (setting == u"JPEG") return CineFormat::jpeg;
    if (setting == u"DICOM") return CineFormat::dicom;
    return CineFormat::mp4;
}

int lastFrame(const CineOrbit& orbit) { return std::min(std::max(orbit.frames - 1, 1), maxFrames - 1); }

QString previewLine(const CineOrbit& orbit, int frame)
{
    const int shown = std::min(frame, lastFrame(orbit));
    return QStringLiteral("Preview frame %1 · ").arg(shown + 1) + QString::asprintf("%.1f°", orbit.angle(shown));
}

int frameWithin(int frame, const CineOrbit& orbit)
{
    // Unlike lastFrame(), this goes down to 0 for an orbit of a single frame.
    return std::min(frame, std::max(std::min(orbit.frames, maxFrames) - 1, 0));
}

QString viewportTitle(Pane pane, const QString& anatomyModality)
{
    if (pane == Pane::anatomy) return (anatomyModality.isEmpty() ? QStringLiteral("CT") : anatomyModality) + " VRT";
    if (pane == Pane::emission) return QStringLiteral("PET / SPECT MIP");
    return QStringLiteral("Fused VRT / MIP");
}

bool canExport(const CineOrbit& orbit, const QString& name) { return orbit.isValid() && !name.trimmed().isEmpty(); }

int progressTotal(const CineOrbit& orbit) { return orbit.frames < 2 ? 1 : orbit.frames; }

QString exportedMessage(std::int64_t frames, const QString& path)
{
    return QStringLiteral("Exported %1 frames to %2").arg(frames).arg(path);
}

}  // namespace cardenor::CinePanel
