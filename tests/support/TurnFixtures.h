#pragma once
// Fixtures of the lossless turn tests: a camera's JPEG with its EXIF block,
// and how far two decoded pictures lie apart.
#include <cstdint>
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro::test {

// A photo of w x h at quality 92 (16 x 16 pixel blocks) with the sample
// camera's EXIF block (maker note, GPS, a thumbnail) right behind SOI, its
// orientation as given.
std::string CameraJpeg(int w, int h, uint16_t orientation, bool motorola = false);

// The largest difference of one colour channel between two pictures of the
// same size; 1000 when their sizes differ.
int MaxChannelDiff(const TBitmap32& a, const TBitmap32& b);

}  // namespace lumaro::test
