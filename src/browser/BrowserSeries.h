#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cardenor {

// The drag payload of one series of the series browser: which window's
// browser it came from, which series, and whether the reader asked to fuse
// it onto the target pane rather than load it (the alternative drag).
//
// On a drag it travels as JSON under the MIME type `dragType`:
//   {"session": "<UUID>", "series": {"volume": {"_0": "<UUID>"}}, "fusionOnly": false}
//   {"session": "<UUID>", "series": {"reference": {"_0": "<series id>"}}, "fusionOnly": true}
// UUIDs are written in upper case and read in either case. Every member is
// required; unknown members are ignored; "series" holds exactly one of
// "volume" and "reference".
struct BrowserSeries {
    // Whether `series` names a volume or a reference series.
    enum class Kind { volume, reference };

    static inline const QString dragType = QStringLiteral("local.nerith.viewer.series");

    QString session;  // the browserSession of the workspace the drag started in
    Kind kind = Kind::volume;
    QString series;   // a volume id (UUID text) or a reference series id
    bool fusionOnly = false;

    // The same series with `fusionOnly` set: what the alternative drag carries.
    BrowserSeries fusing() const
    {
        BrowserSeries copy = *this;
        copy.fusionOnly = true;
        return copy;
    }

    // The JSON bytes (compact).
    QByteArray json() const;
    // The payload of JSON bytes; none, with the reason in `error` when asked
    // for, when they do not hold one.
    static std::optional<BrowserSeries> fromJSON(const QByteArray& json, QString* error = nullptr);

    friend bool operator==(const BrowserSeries&, const BrowserSeries&) = default;
};

}  // namespace cardenor
