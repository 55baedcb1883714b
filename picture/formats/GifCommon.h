#pragma once
// What the GIF still reader and the GIF frame source share: the byte source
// giflib reads from, the colour table as pixels, the interlaced row order and
// the bound on what LZW data can fill.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>

#include "base/ByteReader.h"
#include "picture/TBitmap32.h"

namespace lumaro {

// LZW codes are at most 12 bits wide and each gives at most 4096 pixels: no
// file of n bytes fills more than 2731 n pixels.
constexpr uint64_t kGifPixelsPerByte = 2731;

// Row of the frame that the n-th stored row of an interlaced frame goes to.
int GifInterlacedRow(int n, int height);

// The frame's colours (its own table, else the screen's); indices past the
// table are black, and without any table the indices are grey levels. The
// transparent index (-1: none) gets alpha 0.
void GifPalette(const ColorMapObject* map, int transparent, TColor32 (&palette)[256]);

// What a graphics control extension says of the frame after it.
struct TGifControl {
  int Disposal = 0;      // 0, 1 keep; 2 clear to transparent; 3 restore the earlier canvas
  int DelayMs = 0;
  int Transparent = -1;  // index, or -1
};
// ext as DGifGetExtension gives it (ext[0] the block's length).
TGifControl ReadGifControl(const GifByteType* ext);

}  // namespace lumaro
