#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace cardenor {

// The system clipboard as the region clipboard of a window uses it: one
// private format written whole, and a change count that moves whenever
// anything else may have been copied since.
//
// The desktop clipboard has no change count of its own. Ours counts the
// clipboard's change signals and our own writes, and also moves when the
// clipboard no longer holds exactly the bytes written last: on X11 the
// change signal may come late, on Wayland only while the window has the
// focus.
class RegionPasteboard {
public:
    // The MIME format of copied regions.
    static const QString regionFormat;

    virtual ~RegionPasteboard() = default;

    // Clears the clipboard and puts `payload` under `format` as its only
    // content; false when the clipboard did not take it.
    virtual bool write(const QString& format, const QByteArray& payload) = 0;
    // The current change count (main thread).
    virtual std::int64_t changeCount() const = 0;

    // The application's clipboard; none without a GUI application.
    static std::shared_ptr<RegionPasteboard> system();
};

}  // namespace cardenor
