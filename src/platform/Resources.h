#pragma once

#include <QString>

#include <optional>

namespace cardenor {

// The data files the workstation reads at run time (colour tables, shader
// sources, the manual, pictures). They are looked up first in the folder
// named by the environment variable CARDENOR_RESOURCES, then in the
// resources folder of the source tree the program was built from.
namespace Resources {

inline constexpr const char* overrideVariable = "CARDENOR_RESOURCES";

// The path of the regular file `name` + "." + `type` (just `name` when
// `type` is empty); `name` may hold a sub-folder ("swatches/swatch-BW").
// Nothing when no folder holds it.
std::optional<QString> path(const QString& name, const QString& type);

// The built-in folder: the source tree's resources folder.
QString builtInFolder();

}  // namespace Resources

}  // namespace cardenor
