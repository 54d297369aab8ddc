#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dicom/Tag.h"

namespace cardenor {

// How elements are written: byte order and whether the VR is written.
struct ElementForm {
    bool bigEndian = false;
    bool explicitVR = true;
};

// Appends one element: tag, (VR and) length, and the value bytes padded to
// an even length (0x00 after UI and OB values, a space after any other).
// OB, OW, OF, OD, OL, OV, SQ, UC, UN, UR and UT take the long explicit form.
// Returns false, appending nothing, when the padded value does not fit the
// length field (65,535 bytes in the short explicit form).
bool appendElement(std::vector<std::uint8_t>& out, Tag tag, std::string_view vr,
                   std::span<const std::uint8_t> value, ElementForm form = {});

inline bool appendElement(std::vector<std::uint8_t>& out, Tag tag, std::string_view vr, std::string_view text,
                          ElementForm form = {})
{
    return appendElement(out, tag, vr,
                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), form);
}

}  // namespace cardenor
