#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/StudyFilters.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherRow.h"

namespace cardenor {

class LauncherState;

// The launcher window's geometry, in points.
namespace LauncherMetrics {
inline constexpr int minimumWidth = 865;
inline constexpr int minimumHeight = 520;
inline constexpr int tileSpacing = 7;
inline constexpr int stripInnerPadding = 8;
inline constexpr int stripRadius = 16;
inline constexpr int stripOuterHorizontal = 15;
inline constexpr int stripOuterVertical = 9;
inline constexpr int headerSpacing = 10;
inline constexpr int headerPadding = 14;
inline constexpr int footerPadding = 14;
inline constexpr int footerMinimumHeight = 30;
inline constexpr int dividerWidth = 7;  // a 1-point line, 3 of padding either side
inline constexpr double previewMinimumWidth = 100;
inline constexpr double previewStep = 24;
inline constexpr double stackedPreviewShare = 0.3;
inline constexpr double stackedPreviewMaximum = 180;
inline constexpr double defaultPreviewWidth = 240;
inline constexpr int tileWidth = 73;
inline constexpr int tileHeight = 65;
inline constexpr int tilePicture = 25;
inline constexpr int tileLabelSpacing = 6;
}  // namespace LauncherMetrics

// The window's minimum size while the launcher shows.
int launcherMinimumWidth(double minimumStudyTableWidth);

// A stored preview width the layout can use: anything but a finite number
// counts as the default 240.
double usablePreviewWidth(double stored);

// How the content area is shared between the study table and the preview.
struct LauncherSplit {
    bool sideBySide = false;
    double available = 0;       // width left for the preview beside the table
    double tableWidth = 0;      // side by side: W − P − 7; stacked: W
    double previewWidth = 0;    // side by side: P; stacked: W
    double previewHeight = 0;   // stacked: min(0.3 × H, 180); side by side: H
};
LauncherSplit launcherSplit(double width, double height, double minimumTableWidth, double previewWidth);

// The preview width while the divider is dragged `translation` points to
// the right from a drag that began at `start`.
double dividerDragWidth(double start, double translation, double available);
// The preview width after the divider's adjustable action: +24 widens,
// −24 narrows, within 100 and the available width.
double dividerStepWidth(double current, double delta, double available);

// The study the preview shows: the selected study named by the focus,
// else the first selected study, else none.
const StudyRecord* previewedStudy(const std::vector<const StudyRecord*>& selectedStudies,
                                  const std::optional<QString>& focusedStudy);

// The Delete key: asks to remove the series chosen in the preview of the
// one selected study, else to delete the selected studies, else nothing.
void requestLauncherDeletion(LauncherState& state);

// Which of the toolbar's selection tiles are enabled.
struct LauncherTileEnabling {
    bool exportStudies = false;
    bool launch = false;
    bool edit = false;
    bool deleteStudies = false;
};
LauncherTileEnabling launcherTileEnabling(const std::vector<LauncherRow>& selectedRows, std::size_t selectedStudies);

// The status names of the filter popover: the four built-ins, then the
// other names carried by the worklist or the current filter, each once, in
// localised standard order.
std::vector<QString> filterStatusNames(const std::vector<StudyRecord>& worklist, const StudyFilters& filters);

// The texts of an alert.
struct LauncherAlertText {
    QString title;
    QString message;
    QString cancel = QStringLiteral("Cancel");
    QString confirm;
};
LauncherAlertText deleteAlbumAlert(const QString& albumName);
LauncherAlertText removeSeriesAlert(const QString& seriesName);
LauncherAlertText deleteStudiesAlert(std::size_t count);
LauncherAlertText mergeStudiesAlert(const std::vector<StudyRecord>& studies);

}  // namespace cardenor
