/*
 * Stores the window's three workspaces, which the header's guarded pointers drop to null on
 * destruction.
 */
#include "app/Inspector.h"

#include "workspace/Workspace.h"

namespace cardenor {

Inspector::Inspector(Workspace& library, Workspace& owner, Workspace& m, QWidget* parent)
    : QWidget(parent), library_(&library), owner_(&owner), m_(&m)
{
}

}  // namespace cardenor
