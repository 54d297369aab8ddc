#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/Vector.h"

// Secondary Capture objects that the workstation writes for what it renders:
// explicit VR little endian, 8-bit RGB pixels, UTF-8 text. This layer takes
// plain values; the export area adapts volumes, cameras, plans and images.
namespace cardenor {

// The source's patient and study texts, as stored in its DICOM files, and
// the body part and laterality of its series, which the derived series
// carries (each written only when the source has it).
struct CaptureTexts {
    std::string studyDate, studyTime, accession, referringPN, patientPN, patientID, birthDate, sex, age, studyID;
    std::string bodyPart, laterality;
};

// The identity of the derived series being written.
struct CaptureSeries {
    std::string seriesUID;
    std::int64_t seriesNumber = 0;
    std::string studyUID;
    std::string frameUID;  // empty when the images carry no patient geometry
    CaptureTexts texts;
    Date created;  // series and content date and time, written in the system's time zone
};

// Where the image lies in the patient: the patient point at the centre of
// its first (top-left) pixel, the row and column directions, and millimetres
// per pixel.
struct CaptureGeometry {
    Float3 position;
    Float3 right, down;
    float scale = 1;
};

// What the export plan says about the images of the series.
struct CapturePlan {
    bool projection = false;   // the target is the rotating MIP pane: no patient geometry
    std::string targetTitle;   // title of the exported pane, e.g. "Axial"
    float thickness = 0;       // slab thickness, mm
    bool burnedInOverlays = false;
    std::string seriesName;    // cut to its first 64 characters
    float angle = 0;           // rotation angle of this image, degrees (projections)
};

// Tightly packed RGB bytes, rows from the top.
struct CaptureImage {
    std::span<const std::uint8_t> rgb;
    int width = 0;
    int height = 0;
};

// The station's implementation class UID, written in every file's meta group.
inline constexpr const char* defaultImplementationClassUID = "2.25.41174917007369838505519985064805084896";

// "2.25." and the decimal digits of a new random UUID read as one 128-bit
// big-endian number.
std::string makeDerivedUID();
// The UID of the given 16 UUID bytes in that form.
std::string derivedUID(const std::uint8_t (&uuid)[16]);

// The bytes of one PS3.10 file for image `index` of the series, with a new
// SOP Instance UID. Throws ImportError "Unsupported DICOM image dimensions."
// for an empty or oversized image.
std::vector<std::uint8_t> encodeDerivedCapture(const CaptureSeries& series, const CaptureImage& image,
                                               const std::optional<CaptureGeometry>& geometry, int index,
                                               const CapturePlan& plan,
                                               const std::optional<std::string>& derivationDescription,
                                               const std::string& implementationClassUID = defaultImplementationClassUID);

}  // namespace cardenor
