// GDCM's IJG 6b library at 8 bits per sample (symbols prefixed gdcmjpeg8).
#include <cstdio>
#include <cstdint>

extern "C" {
#include <gdcm-3.0/gdcmjpeg/8/jpeglib.h>
}

#include "dicom/CodecLibraries.h"

#define CARDENOR_JPEG_DECODER decodeJpegIjg8
#include "dicom/IjgDecode.inc"
