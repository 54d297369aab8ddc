#pragma once

#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/views/Viewport.h"
#include "workspace/Workspace.h"

namespace cardenor::test {

// What a window hands its panes, filled in where `environment` leaves it
// empty: a CT window library, the settings store and the user defaults of
// the test process.
inline Viewport::Environment stationEnvironment(Viewport::Environment environment = {})
{
    static CTWindowLibrary* windows = new CTWindowLibrary(UserDefaults::standard(), StationPreferences::shared());
    if (!environment.windows) environment.windows = windows;
    if (!environment.settings) environment.settings = &StationPreferences::shared();
    if (!environment.defaults) environment.defaults = &UserDefaults::standard();
    return environment;
}

// A window's workspace as the shell makes it: over the settings store and
// the user defaults of the test process.
template <template <typename...> class Holder = std::unique_ptr>
Holder<Workspace> windowWorkspace()
{
    Holder<Workspace> w(new Workspace(SettingsSource(StationPreferences::shared())));
    w->defaults = &UserDefaults::standard();
    return w;
}

}  // namespace cardenor::test
