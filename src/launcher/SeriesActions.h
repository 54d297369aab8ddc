#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "core/Cancellation.h"
#include "database/SeriesIndex.h"
#include "dicom/Dataset.h"
#include "dicom/TransferSyntax.h"

namespace cardenor {

// The four actions of a series card's menu, in menu order.
enum class SeriesPreviewAction { open, dicom, images, tags };

inline constexpr std::array<SeriesPreviewAction, 4> allSeriesPreviewActions{
    SeriesPreviewAction::open, SeriesPreviewAction::dicom, SeriesPreviewAction::images, SeriesPreviewAction::tags};

// The menu title of an action; the titles end in the ellipsis character.
QString seriesPreviewActionTitle(SeriesPreviewAction action);
// The action whose title is exactly the text, or nothing.
std::optional<SeriesPreviewAction> seriesPreviewAction(const QString& title);

// One source file of a series, read whole, with the syntax the reader read
// it with.
struct SeriesSource {
    std::shared_ptr<const Dataset> dataset;
    TransferSyntax syntax;
};

// Reads one indexed file of a series and checks that it still belongs to
// that series: a file replaced since indexing must not pass for it. Throws
// Failure; any thread.
SeriesSource readSeriesSource(const QString& file, const QString& seriesID);

// Makes the UUID text that names an export's folders; tests inject one.
using UuidSource = std::function<std::string()>;

// Writes every frame of a series as "Image 00001.png" (or ".jpg") onwards
// into a new folder "Series Images <first 8 of a UUID>" inside `folder`,
// which must exist, and returns the new folder's path. The images are
// written into a hidden staging folder (makeStagingFolder) that is put in
// place whole at the end, never replacing anything; on any failure it is
// removed and nothing remains. Throws Failure, and CancellationError before
// the next source file once `stop` is cancelled (nothing remains then
// either); runs on the calling thread.
QString exportSeriesImages(const SeriesIndex& series, const QString& folder, bool png, const UuidSource& uuid = {},
                           const CancellationToken& stop = {});

}  // namespace cardenor
