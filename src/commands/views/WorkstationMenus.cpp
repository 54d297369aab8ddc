#include "commands/views/WorkstationMenus.h"

#include <QApplication>

#include <algorithm>

#include "app/WorkstationKeys.h"

namespace cardenor {

WorkstationMenus& WorkstationMenus::shared()
{
    static WorkstationMenus* instance = new WorkstationMenus;
    return *instance;
}

void WorkstationMenus::registerHost(WorkstationKeys* host)
{
    hosts_.erase(std::remove(hosts_.begin(), hosts_.end(), nullptr), hosts_.end());
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) hosts_.emplace_back(host);
}

void WorkstationMenus::unregisterHost(WorkstationKeys* host)
{
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(),
                                [&](const QPointer<WorkstationKeys>& each) { return !each || each == host; }),
                 hosts_.end());
}

WorkstationKeys* WorkstationMenus::hostOf(const QWidget* widget) const
{
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    for (const QPointer<WorkstationKeys>& host : hosts_)
        if (host && host->window() == window && host->isVisibleTo(host->window())) return host;
    return nullptr;
}

WorkstationKeys* WorkstationMenus::current() const { return hostOf(QApplication::activeWindow()); }

void WorkstationMenus::install() {}

void WorkstationMenus::closeStudy(WorkstationKeys* host)
{
    if (host && host->closeStudy) host->closeStudy();
}

}  // namespace cardenor
