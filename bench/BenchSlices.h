/*
 * Encodes a 64 x 64 CT image of 16-bit pixels into a byte vector that can be saved as it stands:
 * preamble, "DICM", the group 0002 elements, then the data set. The helpers prepare values and
 * leave the element encoding to appendElement. UIDs are derived from study, series and k, so
 * slices with equal study and series belong together, and a caller must vary k within a series to
 * get distinct instances.
 */
#pragma once

// Small CT slices written as PS3.10 files, for the programs that import a
// folder of them.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/ElementEncoder.h"

namespace cardenor::bench {

inline void text(std::vector<std::uint8_t>& out, Tag tag, std::string_view vr, const std::string& value)
{
    appendElement(out, tag, vr, value);
}

// Splits the value low byte first by hand, so the result does not depend on the byte order of the
// host: 512 becomes the bytes 0, 2.
inline void us(std::vector<std::uint8_t>& out, Tag tag, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {std::uint8_t(value & 0xFF), std::uint8_t(value >> 8)};
    appendElement(out, tag, "US", std::span<const std::uint8_t>(bytes, 2));
}

// One CT slice of `study` in explicit VR little endian, PS3.10 file form;
// its series is "<study>.<series>", described as "Series <series>" unless
// `description` is given.
inline std::vector<std::uint8_t> ctSlice(int series, int k, const std::string& study = "2.25.9000",
                                         const std::string& description = {})
{
    const std::string seriesUID = study + "." + std::to_string(series);
    const std::string sop = seriesUID + "." + std::to_string(k);
    const std::string sopClass = "1.2.840.10008.5.1.4.1.1.2";
    // Group 0002 is collected apart from the file because its length element comes first and needs
    // the size of what follows it.
    std::vector<std::uint8_t> meta;
    appendElement(meta, makeTag(0x0002, 0x0001), "OB", std::span<const std::uint8_t>((const std::uint8_t*)"\0\1", 2));
    text(meta, makeTag(0x0002, 0x0002), "UI", sopClass);
    text(meta, makeTag(0x0002, 0x0003), "UI", sop);
    text(meta, makeTag(0x0002, 0x0010), "UI", "1.2.840.10008.1.2.1");
    std::vector<std::uint8_t> file(132, 0);
    std::memcpy(file.data() + 128, "DICM", 4);
    // Counts the bytes after the length element, not that element itself; 300 is stored as 44, 1,
    // 0, 0.
    const std::uint32_t length = std::uint32_t(meta.size());
    const std::uint8_t lengthBytes[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                         std::uint8_t(length >> 24)};
    appendElement(file, makeTag(0x0002, 0x0000), "UL", std::span<const std::uint8_t>(lengthBytes, 4));
    file.insert(file.end(), meta.begin(), meta.end());

    // DICOM wants the elements of a data set in ascending tag order, so a new one belongs at its
    // place by tag, not at the end.
    text(file, makeTag(0x0008, 0x0016), "UI", sopClass);
    text(file, makeTag(0x0008, 0x0018), "UI", sop);
    text(file, makeTag(0x0008, 0x0020), "DA", "20240115");
    text(file, makeTag(0x0008, 0x0060), "CS", "CT");
    text(file, makeTag(0x0008, 0x1030), "LO", "Bench study");
    text(file, makeTag(0x0008, 0x103E), "LO", description.empty() ? "Series " + std::to_string(series) : description);
    text(file, makeTag(0x0010, 0x0010), "PN", "Bench^Phantom");
    text(file, makeTag(0x0010, 0x0020), "LO", "BENCH-1");
    text(file, makeTag(0x0020, 0x000D), "UI", study);
    text(file, makeTag(0x0020, 0x000E), "UI", seriesUID);
    text(file, makeTag(0x0020, 0x0011), "IS", std::to_string(series));
    text(file, makeTag(0x0020, 0x0013), "IS", std::to_string(k + 1));
    // Slices lie k mm along z; with the 1 mm pixel spacing below, the voxels are cubes.
    text(file, makeTag(0x0020, 0x0032), "DS", "0\\0\\" + std::to_string(k));
    text(file, makeTag(0x0020, 0x0037), "DS", "1\\0\\0\\0\\1\\0");
    us(file, makeTag(0x0028, 0x0002), 1);
    text(file, makeTag(0x0028, 0x0004), "CS", "MONOCHROME2");
    us(file, makeTag(0x0028, 0x0010), 64);
    us(file, makeTag(0x0028, 0x0011), 64);
    text(file, makeTag(0x0028, 0x0030), "DS", "1\\1");
    us(file, makeTag(0x0028, 0x0100), 16);
    us(file, makeTag(0x0028, 0x0101), 16);
    us(file, makeTag(0x0028, 0x0102), 15);
    us(file, makeTag(0x0028, 0x0103), 0);
    // The size must follow the rows, columns and bits allocated declared above.
    std::vector<std::uint8_t> pixels(64 * 64 * 2);
    // A byte ramp shifted by k, so neighbouring slices differ. For k = 0 the first pixel has the
    // bytes 0 and 7, which is 1792; the pattern repeats every 256 bytes, or two rows.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7 + std::size_t(k)) & 0xFF);
    appendElement(file, makeTag(0x7FE0, 0x0010), "OW", pixels);
    return file;
}

}  // namespace cardenor::bench
