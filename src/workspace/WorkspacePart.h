#pragma once

#include <QMetaObject>
#include <QPointer>

#include <functional>

class QObject;

namespace cardenor {

class SettingsSource;
class Workspace;

// What every part of a workspace shares: the workspace it belongs to, the
// announcement of its properties through the workspace's `changed`, and
// what a view that is handed only the part needs to watch it.
//
// Parts are made and owned by their workspace and die with it.
class WorkspacePart {
public:
    WorkspacePart(const WorkspacePart&) = delete;
    WorkspacePart& operator=(const WorkspacePart&) = delete;

    // Forwards to the workspace, with the property's own address.
    void announceChange(const void* property);
    // Runs `onChange` after every change the workspace announces (with the
    // written property, or none for the workspace as a whole) for as long
    // as `context` lives.
    QMetaObject::Connection observe(const QObject* context,
                                    std::function<void(const void* property)> onChange) const;
    // The workspace as an object: a view that keeps a part keeps this too,
    // and finds it empty once the workspace, and the part with it, is gone.
    QPointer<QObject> owner() const;
    // Where the workspace reads its settings.
    const SettingsSource& settings() const;

protected:
    explicit WorkspacePart(Workspace& workspace) : workspace_(workspace) {}
    ~WorkspacePart() = default;

    Workspace& workspace_;
};

}  // namespace cardenor
