/*
 * Forwards each call on a part to the workspace it refers to, so an observer of one part also
 * hears the changes announced by the other parts and by the workspace itself.
 */
#include "workspace/WorkspacePart.h"

#include "workspace/Workspace.h"

namespace cardenor {

void WorkspacePart::announceChange(const void* property)
{
    workspace_.announceChange(property);
}

QMetaObject::Connection WorkspacePart::observe(const QObject* context,
                                               std::function<void(const void* property)> onChange) const
{
    return QObject::connect(&workspace_, &Workspace::changed, context, std::move(onChange));
}

QPointer<QObject> WorkspacePart::owner() const
{
    return &workspace_;
}

const SettingsSource& WorkspacePart::settings() const
{
    return workspace_.settings;
}

}  // namespace cardenor
