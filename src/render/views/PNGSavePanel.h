#pragma once

#include "render/gpu/ProjectionRenderer.h"

class QWidget;

namespace cardenor {

// The modal save dialog of the PNG snapshot command: PNG files only, the
// suggested name filled in; none when the reader cancels.
ImageSavePanel pngSavePanel(QWidget* parent);

}  // namespace cardenor
