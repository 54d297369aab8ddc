// GDCM's IJG 6b library at 16 bits per sample (symbols prefixed gdcmjpeg16).
#include <cstdio>
#include <cstdint>

extern "C" {
#include <gdcm-3.0/gdcmjpeg/16/jpeglib.h>
}

#include "dicom/CodecLibraries.h"

#define CARDENOR_JPEG_DECODER decodeJpegIjg16
#include "dicom/IjgDecode.inc"
