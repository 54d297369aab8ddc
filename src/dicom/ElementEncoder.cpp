/*
 * Writes one DICOM element to the end of a byte vector, in either byte order and with or without
 * its VR. The size and VR checks run before the first byte is appended, so a refused element
 * leaves the vector as it was.
 */
#include "dicom/ElementEncoder.h"

#include <array>

namespace cardenor {

namespace {

bool hasLongForm(std::string_view vr)
{
    static constexpr std::array<std::string_view, 11> longForms{"OB", "OW", "OF", "OD", "OL", "OV",
                                                                 "SQ", "UC", "UN", "UR", "UT"};
    for (std::string_view candidate : longForms)
        if (vr == candidate) return true;
    return false;
}

void appendInteger(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        // For 0x0102 in two bytes, big-endian shifts by 8 then 0 and gives 01 02; little-endian
        // gives 02 01.
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out.push_back(std::uint8_t(value >> shift));
    }
}

}  // namespace

bool appendElement(std::vector<std::uint8_t>& out, Tag tag, std::string_view vr, std::span<const std::uint8_t> value,
                   ElementForm form)
{
    const bool pad = value.size() % 2 != 0;
    const std::size_t length = value.size() + (pad ? 1 : 0);
    const bool longForm = !form.explicitVR || hasLongForm(vr);
    // The padded length is tested: 65,535 bytes grow to 65,536 and fail the short form. 0xFFFFFFFF
    // stays out because DICOM reserves it for undefined length.
    if (length > (longForm ? 0xFFFFFFFEu : 0xFFFFu) || vr.size() != 2) return false;

    appendInteger(out, std::uint32_t(tag >> 16) & 0xFFFF, 2, form.bigEndian);
    appendInteger(out, std::uint32_t(tag) & 0xFFFF, 2, form.bigEndian);
    if (form.explicitVR) {
        out.push_back(std::uint8_t(vr[0]));
        out.push_back(std::uint8_t(vr[1]));
        if (longForm) {
            out.push_back(0);
            out.push_back(0);
        }
    }
    appendInteger(out, std::uint32_t(length), longForm ? 4 : 2, form.bigEndian);
    out.insert(out.end(), value.begin(), value.end());
    if (pad) out.push_back(vr == "UI" || vr == "OB" ? 0x00 : 0x20);
    return true;
}

}  // namespace cardenor
