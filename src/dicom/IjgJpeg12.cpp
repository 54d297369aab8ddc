// GDCM's IJG 6b library at 12 bits per sample (symbols prefixed gdcmjpeg12).
#include <cstdio>
#include <cstdint>

extern "C" {
#include <gdcm-3.0/gdcmjpeg/12/jpeglib.h>
}

#include "dicom/CodecLibraries.h"

#define CARDENOR_JPEG_DECODER decodeJpegIjg12
#include "dicom/IjgDecode.inc"
