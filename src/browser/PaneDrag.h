#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cardenor {

// The drag payload of a pane dragged by its swap handle: the window it
// started in and its grid position.
//
// On a drag it travels as JSON under the MIME type `dragType`:
//   {"session": "<UUID>", "paneID": 2}
// Both members are required (the session a UUID in either case, the pane an
// integer); unknown members are ignored.
struct PaneDrag {
    static inline const QString dragType = QStringLiteral("local.nerith.viewer.pane");

    QString session;  // the browserSession of the workspace the drag started in
    int paneID = 0;   // the slot index of the dragged pane

    QByteArray json() const;
    static std::optional<PaneDrag> fromJSON(const QByteArray& json, QString* error = nullptr);

    friend bool operator==(const PaneDrag&, const PaneDrag&) = default;
};

}  // namespace cardenor
