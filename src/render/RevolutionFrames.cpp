/*
 * Shrinks frames to 8-bit grey or 24-bit colour and counts the bytes of every cache against one
 * shared bound; a cache compacts first, then reserves that size.
 */
#include "render/RevolutionFrames.h"

#include <algorithm>

namespace cardenor::revolution {

namespace {

std::size_t held = 0;

bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel) || qAlpha(pixel) != 255) return false;
        }
    }
    return true;
}

}  // namespace

std::size_t bytesHeld() { return held; }

QImage compactFrame(const QImage& frame)
{
    // The grey test casts scan lines to QRgb, so it needs 32-bit pixels.
    const QImage rgb = frame.convertToFormat(QImage::Format_ARGB32);
    QImage compact = isGrey(rgb) ? rgb.convertToFormat(QImage::Format_Grayscale8)
                                 : rgb.convertToFormat(QImage::Format_RGB888);
    compact.setDevicePixelRatio(frame.devicePixelRatio());
    return compact;
}

bool reserve(std::size_t bytes)
{
    // Since held never exceeds byteBound, this subtraction cannot wrap; held + bytes could.
    if (bytes > byteBound - held) return false;
    held += bytes;
    return true;
}

void release(std::size_t bytes) { held -= std::min(bytes, held); }

}  // namespace cardenor::revolution
