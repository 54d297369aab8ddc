// libjpeg-turbo (8-bit lossy JPEG, baseline and extended).
#include <cstdio>
#include <cstdint>

extern "C" {
#include <jpeglib.h>
}

#include "dicom/CodecLibraries.h"

#define CARDENOR_JPEG_DECODER decodeJpegTurbo
#include "dicom/IjgDecode.inc"
