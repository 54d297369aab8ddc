/*
 * Builds small DICOM slices in memory and reads them back through DICOMReader, so that tests work
 * on parsed frames. `slice` writes the attributes and samples, `petSlice` adds dose, patient and
 * correction data to such a slice, `parse` turns the encoded bytes into a Dataset, and `framesOf`
 * does so for a list of files. Each builder returns its file by value, so a test can add
 * attributes before parsing it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "dicom/ImageFrame.h"
#include "dicom/Tag.h"
#include "support/ImageFile.h"

// Image slices for the stack and folder tests.
namespace cardenor::test {

inline std::uint32_t tag32(Tag tag) { return std::uint32_t(tag); }

// Writes a number as short decimal text: std::to_string gives six decimals, then trailing zeros
// go. 3.0 passes through "3.000000" and "3." to "3". Anything finer than a millionth is rounded
// away, and the float 70.1 comes out as "70.099998".
inline std::string decimal(double value)
{
    // The decimal point ends the loop, so zeros before it survive: 10 becomes "10", not "1".
    std::string text = std::to_string(value);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// A 16-bit monochrome slice of rows × columns samples at (x, y, z) with an
// axial orientation and 1 mm pixels, in study 1.2.3, series `series`.
inline ImageFile slice(const std::string& modality, const std::string& sop, double z, const std::vector<int>& samples,
                       int rows = 2, int columns = 2, const std::string& series = "1.2.3.1", double x = 0,
                       double y = 0)
{
    ImageFile file;
    // Only "PT" gets the PET storage class; any other modality is written as CT. Samples are
    // unsigned, with all 16 bits in use, and no rescale is written. `samples` should hold rows ×
    // columns values, as nothing here checks the count.
    file.text(tag32(tags::sopClassUID), modality == "PT" ? "1.2.840.10008.5.1.4.1.1.128" : "1.2.840.10008.5.1.4.1.1.2")
        .text(tag32(tags::sopInstanceUID), sop)
        .text(tag32(tags::modality), modality)
        .text(tag32(tags::studyInstanceUID), "1.2.3")
        .text(tag32(tags::seriesInstanceUID), series)
        .text(tag32(tags::frameOfReferenceUID), "1.2.3.9")
        .text(tag32(tags::imagePositionPatient), decimal(x) + "\\" + decimal(y) + "\\" + decimal(z))
        .text(tag32(tags::imageOrientationPatient), "1\\0\\0\\0\\1\\0")
        .text(tag32(tags::pixelSpacing), "1\\1")
        .us(tag32(tags::samplesPerPixel), {1})
        .text(tag32(tags::photometricInterpretation), "MONOCHROME2")
        .us(tag32(tags::rows), {std::uint16_t(rows)})
        .us(tag32(tags::columns), {std::uint16_t(columns)})
        .us(tag32(tags::bitsAllocated), {16})
        .us(tag32(tags::bitsStored), {16})
        .us(tag32(tags::highBit), {15})
        .us(tag32(tags::pixelRepresentation), {0})
        .samples16(samples);
    return file;
}

inline std::shared_ptr<const Dataset> parse(const ImageFile& file)
{
    return std::make_shared<const Dataset>(DICOMReader(file.bytes()).readDataset());
}

// The frames of the files, in order.
inline std::vector<ImageFrame> framesOf(const std::vector<ImageFile>& files)
{
    std::vector<ImageFrame> frames;
    // A file with several frames adds them all before the next file's.
    for (const ImageFile& file : files)
        for (ImageFrame& frame : ImageFrame::frames(parse(file))) frames.push_back(std::move(frame));
    return frames;
}

// A PET slice k (3 mm apart) in Bq/ml, with one FDG
// administration of 370 MBq an hour before the scan, decay corrected to its start.
inline ImageFile petSlice(int k, float weight, const std::string& method = "", const std::string& series = "1.2.3.1")
{
    // Nested items are built from the inside out: `code` goes into `item`, and `item` into the
    // file below. From 08:30 to 09:30 is 3600 s, which at this half-life leaves about 0.685 of the
    // dose, some 253 MBq.
    ImageFile item;
    item.text(tag32(tags::radiopharmaceutical), "Fluorodeoxyglucose")
        .text(tag32(tags::radionuclideTotalDose), "370000000")
        .text(tag32(tags::radiopharmaceuticalStartDateTime), "20240115083000")
        .text(tag32(tags::radionuclideHalfLife), "6586.2");
    ImageFile code;
    code.text(tag32(tags::codeMeaning), "Fluorodeoxyglucose F^18^");
    item.items(tag32(tags::radiopharmaceuticalCodeSequence), {code});
    // k sets both the position and the instance UID: k = 2 lies at z = 6 with UID "1.2.3.1.2", so
    // k must differ within a series. With the slope of 0.5 below, the samples stand for 50, 100,
    // 150 and 200 Bq/ml.
    ImageFile file = slice("PT", series + "." + std::to_string(k), 3.0 * k, {100, 200, 300, 400}, 2, 2, series);
    file.text(tag32(tags::units), "BQML")
        .text(tag32(tags::decayCorrection), "START")
        .text(tag32(tags::acquisitionDate), "20240115")
        .text(tag32(tags::acquisitionTime), "093000")
        .text(tag32(tags::patientWeight), decimal(weight))
        .text(tag32(tags::patientSize), "1.7")
        .text(tag32(tags::patientSex), "F")
        .text(tag32(tags::rescaleSlope), "0.5")
        .text(tag32(tags::correctedImage), "DECY")
        .text(tag32(tags::imageType), "ORIGINAL\\PRIMARY")
        .items(tag32(tags::radiopharmaceuticalInformationSequence), {item});
    // An empty method leaves the attribute out altogether, rather than writing it with an empty
    // value.
    if (!method.empty()) file.text(tag32(tags::attenuationCorrectionMethod), method);
    return file;
}

}  // namespace cardenor::test
