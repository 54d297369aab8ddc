#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "planar/ReferenceSeries.h"

namespace cardenor::test {

// A planar NM frame of width × height counts (row by row) with a grey
// display image and its peak, as the decoder makes one.
inline ReferenceCapture countsCapture(int width, int height, std::vector<float> counts)
{
    ReferenceCapture capture;
    capture.image = QImage(width, height, QImage::Format_Grayscale8);
    capture.image.fill(0);
    float peak = 1;
    for (float c : counts)
        if (std::isfinite(c)) peak = std::max(peak, c);
    capture.peak = peak;
    capture.counts = std::make_shared<const std::vector<float>>(std::move(counts));
    return capture;
}

// A series of `frames` copies of one frame.
inline ReferenceSeries planarSeries(const ReferenceCapture& frame, int frames)
{
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.5");
    series.modality = QStringLiteral("NM");
    for (int i = 0; i < frames; ++i) {
        series.frames.push_back(frame);
        series.frames.back().frame = i;
    }
    return series;
}

}  // namespace cardenor::test
