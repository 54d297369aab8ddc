#pragma once

#include <QImage>
#include <QSize>

#include <memory>

#include "render/GPUParameters.h"

namespace cardenor {

class Volume;

// The picture of a slice pane (render mode 0) drawn on the CPU from the
// same parameter record as the GPU slice pass, sample for sample: the same
// pixel positions, slab sampling, depth remap, trilinear values, windows,
// fusion and colour table, so that the two differ by at most one level of
// a colour channel (the rounding of the last float operations). A live
// pane shows it while its volume textures are still being made.
// `anatomy` and `emission` are the volumes the pass would sample (none for
// absent); `depthsOf` the anatomy whose depth table the pass binds.
// Format_ARGB32_Premultiplied, opaque; null for an empty size.
QImage drawSliceOnCPU(const GPUParameters& params, const std::shared_ptr<const Volume>& anatomy,
                      const std::shared_ptr<const Volume>& emission, const std::shared_ptr<const Volume>& depthsOf,
                      QSize size);

}  // namespace cardenor
