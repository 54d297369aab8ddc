#pragma once

#include <QCollator>

namespace cardenor {

// The order of names shown to the user: the collation of the user's
// locale, letter case ignored, runs of digits compared by their value
// ("Custom 2" before "Custom 10"). Under the C locale, which Qt collates
// byte by byte, the root collation of Unicode applies instead.
QCollator localizedStandardCollator();

}  // namespace cardenor
