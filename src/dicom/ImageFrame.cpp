/*
 * Builds one ImageFrame per frame of a dataset, with its pixel format, patient geometry, rescale
 * and grouping keys. The pixel format and, for NM, the frame organization are checked once for the
 * dataset; geometry is then resolved frame by frame. Functional group values are looked up in the
 * frame's own item, then in the shared one, with the top-level dataset as fallback for most
 * values. Any failure throws, so a caller never receives part of a dataset. No pixels are decoded
 * here; each frame keeps a shared pointer to the dataset instead.
 */
#include "dicom/ImageFrame.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/ImportError.h"

namespace cardenor {

namespace {

// Turns raw value bytes into text, so that a binary temporal index can serve as a string key.
std::string base64(ByteSpan bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) text.push_back(alphabet[v >> shift & 63]);
    }
    // One or two leftover bytes are padded with zero bits and the text is filled up with equals
    // signs: the single byte 01 becomes AQ==.
    if (const std::size_t rest = bytes.size() - i) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text.push_back(alphabet[v >> 18 & 63]);
        text.push_back(alphabet[v >> 12 & 63]);
        text.push_back(rest == 2 ? alphabet[v >> 6 & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// The first item of a sequence in a dataset, when it has one.
const Dataset* firstItem(const Dataset* holder, Tag sequence)
{
    if (!holder) return nullptr;
    const std::vector<Dataset>* items = holder->items(sequence);
    // The pointer refers into the parent dataset, so it is valid only as long as that dataset
    // lives unchanged.
    return items && !items->empty() ? &items->front() : nullptr;
}

// The functional group item of a frame: its own, else the shared one.
const Dataset* groupItem(const Dataset* perFrame, const Dataset* shared, Tag sequence)
{
    if (const Dataset* own = firstItem(perFrame, sequence)) return own;
    return firstItem(shared, sequence);
}

// floats of the tag in the first dataset that holds it.
std::vector<float> firstHolder(Tag tag, std::initializer_list<const Dataset*> datasets)
{
    for (const Dataset* dataset : datasets)
        if (dataset && dataset->contains(tag)) return dataset->floats(tag);
    return {};
}

// Unlike firstHolder, a tag that yields no number in the item falls through to the top-level
// dataset, and then to the fallback.
float scalar(const Dataset& top, const Dataset* item, Tag tag, float fallback)
{
    if (item)
        if (auto value = item->floatValue(tag)) return *value;
    if (auto value = top.floatValue(tag)) return *value;
    return fallback;
}

// Compares whole backslash-separated components, so RECON TOMO is found in DERIVED\RECON TOMO but
// not in RECON TOMOGRAPHY.
bool hasComponent(const std::string& text, std::string_view wanted)
{
    std::string_view rest = text;
    for (;;) {
        const std::size_t separator = rest.find('\\');
        // Without a separator, find gives npos and substr takes all that is left, so the last
        // component is compared too.
        if (rest.substr(0, separator) == wanted) return true;
        if (separator == std::string_view::npos) return false;
        rest.remove_prefix(separator + 1);
    }
}

struct PixelFormat {
    int width, height, bits, stored, high;
    bool isSigned;
};

PixelFormat pixelFormat(const Dataset& ds)
{
    const auto columns = ds.uint16(tags::columns), rows = ds.uint16(tags::rows);
    const auto samples = ds.uint16(tags::samplesPerPixel);
    const std::string photometric = ds.string(tags::photometricInterpretation);
    const auto bits = ds.uint16(tags::bitsAllocated), stored = ds.uint16(tags::bitsStored);
    const auto high = ds.uint16(tags::highBit), representation = ds.uint16(tags::pixelRepresentation);
    // Each presence test stands before its dereference. The stored bits must fit below the high
    // bit: 12 stored bits need a high bit of at least 11, and one below the allocated width at
    // most.
    const bool valid = columns && *columns >= 1 && *columns <= 2048 && rows && *rows >= 1 && *rows <= 2048 &&
                       samples == 1 && (photometric == "MONOCHROME1" || photometric == "MONOCHROME2") && bits &&
                       (*bits == 8 || *bits == 16 || *bits == 32) && stored && *stored >= 1 && *stored <= *bits &&
                       high && *high + 1 >= *stored && *high < *bits && representation && *representation <= 1;
    if (!valid) throw ImportError("Invalid monochrome pixel format");
    return {*columns, *rows, *bits, *stored, *high, *representation == 1};
}

}  // namespace

std::vector<ImageFrame> ImageFrame::frames(const Dataset& dataset)
{
    // The copy gives the frames a dataset of their own to share, independent of the caller's
    // object.
    return frames(std::make_shared<const Dataset>(dataset));
}

std::vector<ImageFrame> ImageFrame::frames(std::shared_ptr<const Dataset> dataset)
{
    const Dataset& ds = *dataset;
    const int n = ds.frameCount();
    const PixelFormat format = pixelFormat(ds);

    const std::vector<Dataset>* perFrame = ds.items(tags::perFrameFunctionalGroupsSequence);
    // The per-frame sequence is indexed by frame number below, so its size must match exactly.
    if (perFrame && perFrame->size() != std::size_t(n)) throw ImportError("Frame metadata count mismatch");
    const Dataset* shared = firstItem(&ds, tags::sharedFunctionalGroupsSequence);
    const Dataset* detector = firstItem(&ds, tags::detectorInformationSequence);

    const bool nm = ds.string(tags::modality) == "NM";
    std::vector<std::uint16_t> sliceVector;
    if (nm) {
        const std::vector<Dataset>* detectors = ds.items(tags::detectorInformationSequence);
        if (!hasComponent(ds.string(tags::imageType), "RECON TOMO") || (detectors && detectors->size() > 1))
            throw ImportError("Requires reconstructed static SPECT");
        sliceVector = ds.uint16s(tags::sliceVector);
        if (n >= 2 && !perFrame) {
            // Without per-frame groups, the frames must be the slices of one volume. A slice
            // vector, if present, has to be a permutation of 1 to n: 4, 3, 2, 1 passes for four
            // frames, while 1, 1, 2, 3 does not.
            bool organized = ds.uint16(tags::numberOfSlices) == n;
            if (organized && !sliceVector.empty()) {
                std::vector<std::uint16_t> sorted = sliceVector;
                std::sort(sorted.begin(), sorted.end());
                organized = sorted.size() == std::size_t(n);
                for (int k = 0; organized && k < n; ++k) organized = sorted[std::size_t(k)] == k + 1;
            }
            if (!organized) throw ImportError("Unsupported NM frame organization");
        }
    }

    std::vector<ImageFrame> frames;
    frames.reserve(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        const Dataset* own = perFrame ? &(*perFrame)[std::size_t(k)] : nullptr;
        const Dataset* pm = groupItem(own, shared, tags::pixelMeasuresSequence);
        const Dataset* pp = groupItem(own, shared, tags::planePositionSequence);
        const Dataset* po = groupItem(own, shared, tags::planeOrientationSequence);
        const Dataset* pvt = groupItem(own, shared, tags::pixelValueTransformationSequence);
        const Dataset* fc = groupItem(own, shared, tags::frameContentSequence);

        // The detector item comes before the top level because NM objects carry their orientation
        // and position there.
        const std::vector<float> orientation = firstHolder(tags::imageOrientationPatient, {po, detector, &ds});
        const std::vector<float> position = firstHolder(tags::imagePositionPatient, {pp, detector, &ds});
        const std::vector<float> pixelSpacing = firstHolder(tags::pixelSpacing, {pm, &ds});
        // Written as negated comparisons so that NaN spacings are refused as well.
        if (orientation.size() != 6 || position.size() != 3 || pixelSpacing.size() != 2 || !(pixelSpacing[0] > 0) ||
            !(pixelSpacing[1] > 0))
            throw ImportError("Missing patient position, orientation or pixel spacing");

        const Float3 row{orientation[0], orientation[1], orientation[2]};
        const Float3 column{orientation[3], orientation[4], orientation[5]};
        const double rowDot = double(row.x) * column.x + double(row.y) * column.y + double(row.z) * column.z;
        // Allows a small rounding error in length and angle; the axes are made exact further down.
        // NaN components fail these tests too.
        if (!(std::fabs(double(length(row)) - 1) < 0.001) || !(std::fabs(double(length(column)) - 1) < 0.001) ||
            !(std::fabs(rowDot) < 0.001))
            throw ImportError("Invalid patient orientation");
        const Float3 normal = normalize(cross(row, column));

        const float sbs = scalar(ds, pm, tags::spacingBetweenSlices, 0);
        Float3 origin{position[0], position[1], position[2]};
        // Only the frame's own position item counts here. A shared or top-level position would put
        // every frame in the same place, so NM frames are stepped along the normal instead.
        if (n > 1 && !firstItem(own, tags::planePositionSequence)) {
            if (!(nm && sbs != 0)) throw ImportError("Missing per-frame patient position");
            // A slice vector shorter than the frames cannot place them; count frames instead.
            const float d = sliceVector.size() >= std::size_t(n)
                                ? float(int(sliceVector[std::size_t(k)]) - int(sliceVector[0]))
                                : float(k);
            // The given position belongs to the first frame. With slice vector 3, 2, 1 and a
            // spacing of 4 mm, the frames lie at 0, -4 and -8 mm along the normal. The sign of the
            // spacing is kept, as it sets the stacking direction.
            origin = origin + normal * (d * sbs);
        }

        ImageFrame frame;
        frame.ds = dataset;
        frame.index = k;
        frame.width = format.width;
        frame.height = format.height;
        frame.bits = format.bits;
        frame.stored = format.stored;
        frame.high = format.high;
        frame.isSigned = format.isSigned;
        frame.origin = origin;
        frame.x = normalize(row);
        // Normal × row points along the column direction with any tilt towards the row removed,
        // which keeps the axes perpendicular.
        frame.y = normalize(cross(normal, row));
        // DICOM gives the distance between rows first, so the values are exchanged: 0.5\0.8
        // becomes x = 0.8 and y = 0.5.
        frame.spacing = {pixelSpacing[1], pixelSpacing[0]};
        // A signed spacing loses its sign here, and a slice thickness of zero or less is raised to
        // 0.001, so the slab keeps a positive depth.
        frame.thickness = sbs != 0 ? std::fabs(sbs) : std::max(scalar(ds, pm, tags::sliceThickness, 1.0f), 0.001f);
        frame.slope = scalar(ds, pvt, tags::rescaleSlope, 1.0f);
        frame.intercept = scalar(ds, pvt, tags::rescaleIntercept, 0.0f);
        if (fc) frame.stack = fc->string(tags::stackID);
        if (fc && fc->contains(tags::temporalPositionIndex)) frame.phase = base64(*fc->value(tags::temporalPositionIndex));
        else frame.phase = ds.string(tags::temporalPositionIdentifier);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace cardenor
