#pragma once
// Writes the working bitmap as an uncompressed Windows bitmap, in one of the
// two layouts the program saves.
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

struct TBmpLayout {
  int BitsPerPixel = 32;  // 32 or 24; 24 drops alpha
  // false: rows from the bottom, the form every reader knows; 32 bits get a
  // version 4 header with an alpha mask when a pixel is less than opaque, so
  // that readers keep the transparency.
  // true: rows from the top (negative height) under the plain 40-byte header
  // whatever the alpha, each 32-bit pixel the bitmap's own word: the save
  // dialog's BMP.
  bool TopDown = false;
};

// Throws EImageError("BMP: <reason>") for a picture it cannot write, and
// EFileError when the file cannot be written. The file is replaced only when
// written whole (WriteFileAtomic): on failure the old one stays as it was.
void WriteBmp(const TBitmap32& bitmap, const std::string& path, const TBmpLayout& layout = {});

}  // namespace lumaro
