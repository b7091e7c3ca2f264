// Decoding of PNG, JPEG and BMP files into 24-bit blue-green-red bitmaps. Shared by the
// file companion and its test double.
#pragma once

#include "pxproc/kernel.h"

namespace pxcodec {

// Larger pictures are refused before anything is allocated for them.
constexpr uint64_t kMaxPixels = 1ull << 28;
constexpr uint64_t kMaxFileBytes = 1ull << 30;

// Decodes the file into a new bitmap (orientation 1, colour order 1) written to bitmap
// only on success. 1, or RES_FILE_OPEN_FAILED, RES_FILE_READ_FAILED, RES_NO_MEMORY,
// RES_FAILURE (not a picture, malformed or truncated) or RES_PARAMETER_OUT_OF_RANGE
// (too large).
int32_t LoadImageFile(const char16_t *path, BitmapDescriptor *bitmap);

// The same from bytes in memory.
int32_t DecodeImage(const uint8_t *bytes, size_t size, BitmapDescriptor *bitmap);

} // namespace pxcodec
