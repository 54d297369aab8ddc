#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cardenor {

// A new random (version 4) UUID in its canonical 36-character upper-case text.
std::string makeUuidText();

// The canonical upper-case form of a UUID text given in either case, or
// nothing when the text is not a canonical 8-4-4-4-12 hexadecimal UUID.
std::optional<std::string> canonicalUuidText(std::string_view text);

}  // namespace cardenor
