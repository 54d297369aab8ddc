#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Vector.h"
#include "dicom/Dataset.h"

namespace cardenor {

// One monochrome frame of a dataset: what the decoder needs, its patient
// geometry, rescale and grouping keys.
struct ImageFrame {
    std::shared_ptr<const Dataset> ds;  // shared by every frame of the dataset
    int index = 0;                      // frame number within the dataset, from 0
    int width = 0;                      // Columns
    int height = 0;                     // Rows
    int bits = 0;                       // Bits Allocated
    int stored = 0;                     // Bits Stored
    int high = 0;                       // High Bit
    bool isSigned = false;              // Pixel Representation 1
    Float3 origin;                      // centre of the first transmitted pixel, mm
    Float3 x;                           // unit vector along a row
    Float3 y;                           // unit vector down a column, perpendicular to x
    Float2 spacing;                     // x: between columns, y: between rows, mm
    float thickness = 1;                // slab thickness or slice step, mm
    float slope = 1;
    float intercept = 0;
    std::string stack;                  // Stack ID of an enhanced object
    std::string phase;                  // temporal position key

    // One frame per frame of the dataset, in order; throws ImportError for
    // the whole dataset (colour images, bad geometry, unsupported NM).
    static std::vector<ImageFrame> frames(std::shared_ptr<const Dataset> dataset);
    static std::vector<ImageFrame> frames(const Dataset& dataset);
};

}  // namespace cardenor
