/*
 * Packs DICOM group and element numbers into single integer keys at compile time and names the
 * ones the program looks up, so a tag can be compared, ordered or used as a switch label without
 * run-time work. Each constant is built by the same function, so numeric order is by group and
 * then by element, the order elements take in a DICOM data set. The inner namespace is reopened
 * several times but stays one scope, so a name already declared in an earlier block cannot be
 * declared again in a later one.
 */
#pragma once

#include <cstdint>

namespace cardenor {

// A tag key: group × 65536 + element, compared as a plain integer.
using Tag = std::int64_t;

// The group is widened to 64 bits before the shift; as a plain 32-bit int, 0xFFFE shifted by 16
// would not fit. The shift binds tighter than the bitwise or, and the 16-bit element fills just
// the low bits it frees. For (0028,0010) the result is 40 × 65536 + 16 = 2621456.
constexpr Tag makeTag(std::uint16_t group, std::uint16_t element) { return Tag(group) << 16 | element; }

// The tags the dicom layer itself reads.
namespace tags {
// Group 0002 is the file meta group, written in explicit little endian whatever the data set uses,
// so this value can be read before the encoding of the rest is known.
inline constexpr Tag transferSyntaxUID = makeTag(0x0002, 0x0010);
inline constexpr Tag imageType = makeTag(0x0008, 0x0008);
inline constexpr Tag modality = makeTag(0x0008, 0x0060);
inline constexpr Tag sliceThickness = makeTag(0x0018, 0x0050);
inline constexpr Tag spacingBetweenSlices = makeTag(0x0018, 0x0088);
inline constexpr Tag imagePositionPatient = makeTag(0x0020, 0x0032);
// Six direction cosines, the row direction first and then the column direction; their cross
// product gives the slice normal.
inline constexpr Tag imageOrientationPatient = makeTag(0x0020, 0x0037);
inline constexpr Tag temporalPositionIdentifier = makeTag(0x0020, 0x0100);
inline constexpr Tag stackID = makeTag(0x0020, 0x9056);
inline constexpr Tag temporalPositionIndex = makeTag(0x0020, 0x9128);
inline constexpr Tag samplesPerPixel = makeTag(0x0028, 0x0002);
inline constexpr Tag photometricInterpretation = makeTag(0x0028, 0x0004);
inline constexpr Tag numberOfFrames = makeTag(0x0028, 0x0008);
inline constexpr Tag rows = makeTag(0x0028, 0x0010);
inline constexpr Tag columns = makeTag(0x0028, 0x0011);
// Two values: the distance between rows comes first, then the distance between columns, so the
// vertical step precedes the horizontal one.
inline constexpr Tag pixelSpacing = makeTag(0x0028, 0x0030);
inline constexpr Tag bitsAllocated = makeTag(0x0028, 0x0100);
inline constexpr Tag bitsStored = makeTag(0x0028, 0x0101);
// Normally one less than the bits stored: 12 stored bits at the low end of a 16-bit word have
// their high bit at 11.
inline constexpr Tag highBit = makeTag(0x0028, 0x0102);
// 0 means unsigned samples and 1 two's complement, whose sign bit is the high bit and not the top
// of the allocated word.
inline constexpr Tag pixelRepresentation = makeTag(0x0028, 0x0103);
inline constexpr Tag rescaleIntercept = makeTag(0x0028, 0x1052);
// Applied before the intercept: stored × slope + intercept, so a stored 600 with slope 2 and
// intercept -1000 becomes 200.
inline constexpr Tag rescaleSlope = makeTag(0x0028, 0x1053);
inline constexpr Tag sliceVector = makeTag(0x0054, 0x0080);
inline constexpr Tag numberOfSlices = makeTag(0x0054, 0x0081);
// Holds 64-bit frame offsets for encapsulated pixel data, for streams beyond the reach of the
// 32-bit basic offset table.
inline constexpr Tag extendedOffsetTable = makeTag(0x7FE0, 0x0001);
// Its high group places it after the group 0028 attributes in an ascending data set, so the size
// and sample format are known by the time the pixels arrive.
inline constexpr Tag pixelData = makeTag(0x7FE0, 0x0010);

// Patient, study, acquisition and tracer attributes read by the model areas.
inline constexpr Tag specificCharacterSet = makeTag(0x0008, 0x0005);
inline constexpr Tag sopClassUID = makeTag(0x0008, 0x0016);
inline constexpr Tag studyDate = makeTag(0x0008, 0x0020);
inline constexpr Tag seriesDate = makeTag(0x0008, 0x0021);
inline constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
inline constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
inline constexpr Tag studyTime = makeTag(0x0008, 0x0030);
inline constexpr Tag seriesTime = makeTag(0x0008, 0x0031);
inline constexpr Tag acquisitionTime = makeTag(0x0008, 0x0032);
inline constexpr Tag accessionNumber = makeTag(0x0008, 0x0050);
inline constexpr Tag institutionName = makeTag(0x0008, 0x0080);
inline constexpr Tag referringPhysicianName = makeTag(0x0008, 0x0090);
inline constexpr Tag codeValue = makeTag(0x0008, 0x0100);
inline constexpr Tag codeMeaning = makeTag(0x0008, 0x0104);
inline constexpr Tag timezoneOffsetFromUTC = makeTag(0x0008, 0x0201);
inline constexpr Tag seriesDescription = makeTag(0x0008, 0x103E);
inline constexpr Tag patientName = makeTag(0x0010, 0x0010);
inline constexpr Tag patientID = makeTag(0x0010, 0x0020);
inline constexpr Tag patientBirthDate = makeTag(0x0010, 0x0030);
inline constexpr Tag patientSex = makeTag(0x0010, 0x0040);
inline constexpr Tag patientAge = makeTag(0x0010, 0x1010);
inline constexpr Tag patientSize = makeTag(0x0010, 0x1020);
inline constexpr Tag patientWeight = makeTag(0x0010, 0x1030);
inline constexpr Tag clinicalTrialTimePointID = makeTag(0x0012, 0x0050);
inline constexpr Tag clinicalTrialTimePointDescription = makeTag(0x0012, 0x0051);
inline constexpr Tag bodyPartExamined = makeTag(0x0018, 0x0015);
inline constexpr Tag radiopharmaceutical = makeTag(0x0018, 0x0031);
inline constexpr Tag protocolName = makeTag(0x0018, 0x1030);
inline constexpr Tag radiopharmaceuticalStartTime = makeTag(0x0018, 0x1072);
inline constexpr Tag radionuclideTotalDose = makeTag(0x0018, 0x1074);
// In seconds. Activity falls by half in each such span: with a half-life of 6000, a quarter is
// left after 12000.
inline constexpr Tag radionuclideHalfLife = makeTag(0x0018, 0x1075);
// Carries the date too, unlike the bare start time (0018,1072), which is ambiguous when injection
// and scan lie on either side of midnight.
inline constexpr Tag radiopharmaceuticalStartDateTime = makeTag(0x0018, 0x1078);
inline constexpr Tag frameAcquisitionDateTime = makeTag(0x0018, 0x9074);
inline constexpr Tag studyID = makeTag(0x0020, 0x0010);
inline constexpr Tag laterality = makeTag(0x0020, 0x0060);
inline constexpr Tag units = makeTag(0x0054, 0x1001);
inline constexpr Tag suvType = makeTag(0x0054, 0x1006);
inline constexpr Tag decayCorrection = makeTag(0x0054, 0x1102);

// Sequences whose items the reader keeps.
inline constexpr Tag radiopharmaceuticalInformationSequence = makeTag(0x0054, 0x0016);
inline constexpr Tag detectorInformationSequence = makeTag(0x0054, 0x0022);
inline constexpr Tag phaseInformationSequence = makeTag(0x0054, 0x0032);
inline constexpr Tag viewCodeSequence = makeTag(0x0054, 0x0220);
inline constexpr Tag radionuclideCodeSequence = makeTag(0x0054, 0x0300);
inline constexpr Tag radiopharmaceuticalCodeSequence = makeTag(0x0054, 0x0304);
inline constexpr Tag sharedFunctionalGroupsSequence = makeTag(0x5200, 0x9229);
// One item per frame, in frame order. Attributes equal for all frames sit in the shared sequence
// instead, so finding a value for a frame can take a look in both.
inline constexpr Tag perFrameFunctionalGroupsSequence = makeTag(0x5200, 0x9230);
inline constexpr Tag frameContentSequence = makeTag(0x0020, 0x9111);
inline constexpr Tag planePositionSequence = makeTag(0x0020, 0x9113);
inline constexpr Tag planeOrientationSequence = makeTag(0x0020, 0x9116);
inline constexpr Tag pixelMeasuresSequence = makeTag(0x0028, 0x9110);
inline constexpr Tag pixelValueTransformationSequence = makeTag(0x0028, 0x9145);

// Items and delimiters.
inline constexpr Tag item = makeTag(0xFFFE, 0xE000);
// Ends an item of undefined length. The key is 4294893581, beyond a signed 32-bit integer, so it
// must stay in a Tag to compare equal.
inline constexpr Tag itemDelimitation = makeTag(0xFFFE, 0xE00D);
// Ends a sequence of undefined length, and also the fragment list of encapsulated pixel data.
inline constexpr Tag sequenceDelimitation = makeTag(0xFFFE, 0xE0DD);
}  // namespace tags

// Study, series and instance identity and the study header the catalogue reads and corrects.
namespace tags {
inline constexpr Tag sopInstanceUID = makeTag(0x0008, 0x0018);
inline constexpr Tag modalitiesInStudy = makeTag(0x0008, 0x0061);
inline constexpr Tag studyDescription = makeTag(0x0008, 0x1030);
inline constexpr Tag studyInstanceUID = makeTag(0x0020, 0x000D);
inline constexpr Tag seriesInstanceUID = makeTag(0x0020, 0x000E);
inline constexpr Tag seriesNumber = makeTag(0x0020, 0x0011);
inline constexpr Tag instanceNumber = makeTag(0x0020, 0x0013);
inline constexpr Tag studyComments = makeTag(0x0032, 0x4000);
}  // namespace tags

// Stack building, reference images and planar NM timing.
namespace tags {
// Matters when there is more than one sample per pixel: 0 interleaves them (RGBRGB), 1 stores one
// whole colour plane after another.
inline constexpr Tag planarConfiguration = makeTag(0x0028, 0x0006);
inline constexpr Tag correctedImage = makeTag(0x0028, 0x0051);
inline constexpr Tag windowCenter = makeTag(0x0028, 0x1050);
inline constexpr Tag windowWidth = makeTag(0x0028, 0x1051);
inline constexpr Tag issuerOfPatientID = makeTag(0x0010, 0x0021);
inline constexpr Tag sequenceName = makeTag(0x0018, 0x0024);
inline constexpr Tag echoNumbers = makeTag(0x0018, 0x0086);
inline constexpr Tag frameTime = makeTag(0x0018, 0x1063);
// Millisecond steps between frames, so a frame's start is the running sum: 0, 500, 500 puts the
// third frame at 1000.
inline constexpr Tag frameTimeVector = makeTag(0x0018, 0x1065);
inline constexpr Tag convolutionKernel = makeTag(0x0018, 0x1210);
inline constexpr Tag actualFrameDuration = makeTag(0x0018, 0x1242);
inline constexpr Tag viewPosition = makeTag(0x0018, 0x5101);
inline constexpr Tag frameOfReferenceUID = makeTag(0x0020, 0x0052);
inline constexpr Tag detectorVector = makeTag(0x0054, 0x0020);
inline constexpr Tag phaseVector = makeTag(0x0054, 0x0030);
inline constexpr Tag numberOfFramesInPhase = makeTag(0x0054, 0x0033);
inline constexpr Tag phaseDelay = makeTag(0x0054, 0x0036);
inline constexpr Tag pauseBetweenFrames = makeTag(0x0054, 0x0038);
inline constexpr Tag timeSliceVector = makeTag(0x0054, 0x0100);
inline constexpr Tag attenuationCorrectionMethod = makeTag(0x0054, 0x1101);
}  // namespace tags

}  // namespace cardenor
