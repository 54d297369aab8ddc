/*
 * Builds a complete Secondary Capture file in memory from plain values and RGB pixels.
 * encodeDerivedCapture checks the image, draws a new UID, fills one Writer with the file meta
 * group and another with the dataset, then joins them behind the preamble. The meta group is built
 * separately because its byte count must be known before the length element in front of it can be
 * written. Nothing sorts the elements: the order of the calls is their order in the file, so a new
 * element must be inserted at its ascending tag position.
 */
#include "dicom/DerivedCaptureEncoder.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <random>

#include "core/ImportError.h"
#include "core/NumberText.h"
#include "dicom/ElementEncoder.h"

namespace cardenor {

namespace {

constexpr const char* secondaryCaptureClass = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* explicitLittleEndian = "1.2.840.10008.1.2.1";
// Rows and Columns are written as 16-bit numbers, which sets this limit.
constexpr std::int64_t maximumSide = 65535;
// Three times this is 4294967292. One pixel more would give 0xFFFFFFFF, the value DICOM reserves
// for undefined length.
constexpr std::int64_t maximumPixels = 1431655764;  // × 3 bytes stays below 2^32

// "%.7g" in the C locale.
std::string decimalString(float value)
{
    // Seven significant digits need at most 13 characters for ordinary values, as in
    // "-1.234567e-05", within the 16 that a DS value allows.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 7);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Joins the numbers with backslashes, DICOM's separator for multiple values: {0.5, 2} gives
// "0.5\2".
std::string decimalStrings(std::initializer_list<float> values)
{
    std::string text;
    for (float value : values) {
        if (!text.empty()) text += '\\';
        text += decimalString(value);
    }
    return text;
}

// The first `count` code points of UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count)
{
    std::size_t end = 0, seen = 0;
    while (end < text.size() && seen < count) {
        // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so the cut never
        // splits a character: é is two bytes but counts once.
        ++end;
        while (end < text.size() && (std::uint8_t(text[end]) & 0xC0) == 0x80) ++end;
        ++seen;
    }
    return text.substr(0, end);
}

std::string formatCreated(Date created, const char* pattern)
{
    // floor rounds toward the earlier second before 1970 as well: -0.5 becomes -1, where a plain
    // cast would give 0.
    const std::time_t seconds = std::time_t(std::floor(created.unixSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[16];
    // strftime returns 0 when the text does not fit, which gives an empty string. The patterns
    // used here need 8 and 6 characters.
    const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, length);
}

class Writer {
public:
    void text(Tag tag, const char* vr, std::string_view value)
    {
        if (!appendElement(bytes, tag, vr, value))
            throw ImportError("A DICOM text value is too long to be written.");
    }
    void us(Tag tag, std::uint16_t value)
    {
        // Low byte first, as the declared little-endian syntax requires: 512 becomes 00 02.
        const std::uint8_t data[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        appendElement(bytes, tag, "US", std::span<const std::uint8_t>(data, 2));
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::string derivedUID(const std::uint8_t (&uuid)[16])
{
    // The 128-bit number as four 32-bit limbs, most significant first;
    // divide by 10 repeatedly for the decimal digits.
    std::uint32_t limbs[4];
    for (int i = 0; i < 4; ++i)
        limbs[i] = std::uint32_t(uuid[4 * i]) << 24 | std::uint32_t(uuid[4 * i + 1]) << 16 |
                   std::uint32_t(uuid[4 * i + 2]) << 8 | uuid[4 * i + 3];
    std::string digits;
    for (;;) {
        std::uint64_t remainder = 0;
        bool nonZero = false;
        for (std::uint32_t& limb : limbs) {
            // The remainder of the higher limb is carried down as the upper 32 bits. It is at most
            // 9, so the quotient always fits back into one limb.
            const std::uint64_t current = remainder << 32 | limb;
            limb = std::uint32_t(current / 10);
            remainder = current % 10;
            nonZero |= limb != 0;
        }
        // Digits emerge lowest first and are therefore put in front. The check for zero comes
        // afterwards, so an all-zero number still yields "0".
        digits.insert(digits.begin(), char('0' + remainder));
        if (!nonZero) break;
    }
    return "2.25." + digits;
}

std::string makeDerivedUID()
{
    // Each thread has its own engine, seeded once from two random draws, so concurrent callers
    // need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32)};
    std::uint8_t uuid[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t word = engine();
        for (int k = 0; k < 8; ++k) uuid[i + k] = std::uint8_t(word >> (8 * k));
    }
    // Sets the UUID's version nibble to 4 and, in byte 8, the top two bits to binary 10: 0xAB
    // becomes 0x4B, and 0xFF becomes 0xBF.
    uuid[6] = std::uint8_t((uuid[6] & 0x0F) | 0x40);
    uuid[8] = std::uint8_t((uuid[8] & 0x3F) | 0x80);
    return derivedUID(uuid);
}

std::vector<std::uint8_t> encodeDerivedCapture(const CaptureSeries& series, const CaptureImage& image,
                                               const std::optional<CaptureGeometry>& geometry, int index,
                                               const CapturePlan& plan,
                                               const std::optional<std::string>& derivationDescription,
                                               const std::string& implementationClassUID)
{
    // Widened to 64 bits because the product can exceed an int: two sides of 65535 pass the side
    // limit but give 4294836225 pixels, which the pixel limit refuses.
    const std::int64_t width = image.width, height = image.height;
    if (width < 1 || height < 1 || width > maximumSide || height > maximumSide || width * height > maximumPixels)
        throw ImportError("Unsupported DICOM image dimensions.");
    // The size must match exactly, so rows with padding are refused.
    if (image.rgb.size() != std::size_t(width * height * 3)) throw ImportError("Cannot encode DICOM pixels.");

    // Drawn once and written in both the meta group and the dataset, where the two must agree.
    const std::string sopUID = makeDerivedUID();
    // One flag governs thickness, position, orientation, frame of reference and pixel spacing, so
    // they appear together or not at all.
    const bool withGeometry = geometry && !plan.projection;

    Writer meta;
    meta.bytes.reserve(256);
    const std::uint8_t version[2] = {0x00, 0x01};
    appendElement(meta.bytes, makeTag(0x0002, 0x0001), "OB", std::span<const std::uint8_t>(version, 2));
    meta.text(makeTag(0x0002, 0x0002), "UI", secondaryCaptureClass);
    meta.text(makeTag(0x0002, 0x0003), "UI", sopUID);
    meta.text(makeTag(0x0002, 0x0010), "UI", explicitLittleEndian);
    meta.text(makeTag(0x0002, 0x0012), "UI", implementationClassUID);

    std::string derivation;
    // A supplied description wins even when it is empty; the generated sentences serve only when
    // none is given.
    if (derivationDescription) {
        derivation = *derivationDescription;
    } else if (plan.projection) {
        derivation = "Rendered maximum intensity projection, angle " + shortestText(plan.angle) + " degrees.";
    } else {
        derivation = "Rendered " + plan.targetTitle + " average slab.";
    }

    Writer d;
    d.bytes.reserve(std::size_t(width * height * 3) + 2048);
    const CaptureTexts& t = series.texts;
    // Date and time come from the series, not from the moment of encoding, so its images share
    // them.
    const std::string day = formatCreated(series.created, "%Y%m%d");
    const std::string time = formatCreated(series.created, "%H%M%S");
    // Declares the text values as UTF-8.
    d.text(makeTag(0x0008, 0x0005), "CS", "ISO_IR 192");
    d.text(makeTag(0x0008, 0x0008), "CS", "DERIVED\\SECONDARY");
    d.text(makeTag(0x0008, 0x0016), "UI", secondaryCaptureClass);
    d.text(makeTag(0x0008, 0x0018), "UI", sopUID);
    // Written even when empty, as are the other patient and study texts; age, body part and
    // laterality are left out instead.
    d.text(makeTag(0x0008, 0x0020), "DA", t.studyDate);
    d.text(makeTag(0x0008, 0x0021), "DA", day);
    d.text(makeTag(0x0008, 0x0023), "DA", day);
    d.text(makeTag(0x0008, 0x0030), "TM", t.studyTime);
    d.text(makeTag(0x0008, 0x0031), "TM", time);
    d.text(makeTag(0x0008, 0x0033), "TM", time);
    d.text(makeTag(0x0008, 0x0050), "SH", t.accession);
    d.text(makeTag(0x0008, 0x0060), "CS", "OT");
    d.text(makeTag(0x0008, 0x0064), "CS", "WSD");
    d.text(makeTag(0x0008, 0x0070), "LO", "Cardenor");
    d.text(makeTag(0x0008, 0x0090), "PN", t.referringPN);
    d.text(makeTag(0x0008, 0x103E), "LO", leadingCharacters(plan.seriesName, 64));
    d.text(makeTag(0x0008, 0x2111), "ST", derivation);
    d.text(makeTag(0x0010, 0x0010), "PN", t.patientPN);
    d.text(makeTag(0x0010, 0x0020), "LO", t.patientID);
    d.text(makeTag(0x0010, 0x0030), "DA", t.birthDate);
    d.text(makeTag(0x0010, 0x0040), "CS", t.sex);
    if (!t.age.empty()) d.text(makeTag(0x0010, 0x1010), "AS", t.age);
    // The source series' body part and laterality (General Series), which a
    // validator asks of a derived object as of its source.
    if (!t.bodyPart.empty()) d.text(makeTag(0x0018, 0x0015), "CS", t.bodyPart);
    if (withGeometry) {
        d.text(makeTag(0x0018, 0x0050), "DS", decimalString(plan.thickness));
        // Spacing between slices is given the slab thickness too.
        d.text(makeTag(0x0018, 0x0088), "DS", decimalString(plan.thickness));
    }
    d.text(makeTag(0x0020, 0x000D), "UI", series.studyUID);
    d.text(makeTag(0x0020, 0x000E), "UI", series.seriesUID);
    d.text(makeTag(0x0020, 0x0010), "SH", t.studyID);
    d.text(makeTag(0x0020, 0x0011), "IS", std::to_string(series.seriesNumber));
    // index counts from 0 and the instance number from 1; widening first keeps the largest int
    // from overflowing.
    d.text(makeTag(0x0020, 0x0013), "IS", std::to_string(std::int64_t(index) + 1));
    d.text(makeTag(0x0020, 0x0020), "CS", "");
    if (withGeometry) {
        const CaptureGeometry& g = *geometry;
        d.text(makeTag(0x0020, 0x0032), "DS", decimalStrings({g.position.x, g.position.y, g.position.z}));
        // Row direction first, then column direction; swapping them would transpose the image in
        // the patient.
        d.text(makeTag(0x0020, 0x0037), "DS",
               decimalStrings({g.right.x, g.right.y, g.right.z, g.down.x, g.down.y, g.down.z}));
        d.text(makeTag(0x0020, 0x0052), "UI", series.frameUID);
    }
    if (!t.laterality.empty()) d.text(makeTag(0x0020, 0x0060), "CS", t.laterality);
    if (withGeometry) d.text(makeTag(0x0020, 0x1040), "LO", "");
    d.us(makeTag(0x0028, 0x0002), 3);
    d.text(makeTag(0x0028, 0x0004), "CS", "RGB");
    // Zero means the colours are interleaved pixel by pixel, the layout of image.rgb.
    d.us(makeTag(0x0028, 0x0006), 0);
    // Height goes into Rows and width into Columns. The side check above makes both casts
    // lossless.
    d.us(makeTag(0x0028, 0x0010), std::uint16_t(height));
    d.us(makeTag(0x0028, 0x0011), std::uint16_t(width));
    if (withGeometry) d.text(makeTag(0x0028, 0x0030), "DS", decimalStrings({geometry->scale, geometry->scale}));
    // Eight bits allocated, eight stored, highest bit 7, unsigned: one byte per colour sample.
    d.us(makeTag(0x0028, 0x0100), 8);
    d.us(makeTag(0x0028, 0x0101), 8);
    d.us(makeTag(0x0028, 0x0102), 7);
    d.us(makeTag(0x0028, 0x0103), 0);
    d.text(makeTag(0x0028, 0x0301), "CS", plan.burnedInOverlays ? "YES" : "NO");
    appendElement(d.bytes, makeTag(0x7FE0, 0x0010), "OB", image.rgb);

    // The preamble is 128 zero bytes, followed by the DICM mark.
    std::vector<std::uint8_t> file(128, 0);
    file.reserve(128 + 4 + 12 + meta.bytes.size() + d.bytes.size());
    file.insert(file.end(), {'D', 'I', 'C', 'M'});
    // Counts the bytes after the group length element, not the element's own 12 (tag 4, VR 2,
    // length 2, value 4).
    const std::uint32_t groupLength = std::uint32_t(meta.bytes.size());
    const std::uint8_t lengthBytes[4] = {std::uint8_t(groupLength), std::uint8_t(groupLength >> 8),
                                         std::uint8_t(groupLength >> 16), std::uint8_t(groupLength >> 24)};
    appendElement(file, makeTag(0x0002, 0x0000), "UL", std::span<const std::uint8_t>(lengthBytes, 4));
    file.insert(file.end(), meta.bytes.begin(), meta.bytes.end());
    file.insert(file.end(), d.bytes.begin(), d.bytes.end());
    return file;
}

}  // namespace cardenor
