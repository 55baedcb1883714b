/*
 * Stateless steps for drawing GIF frames; the transparent index read from a control block feeds
 * the palette.
 */
#include "picture/formats/GifCommon.h"

namespace lumaro {

int GifInterlacedRow(int n, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // Rounds up to count a partial last step: at height 10, n = 3 skips passes of 2 and 1 rows,
    // giving row 2.
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return -1;
}

void GifPalette(const ColorMapObject* map, int transparent, TColor32 (&palette)[256]) {
  for (int i = 0; i < 256; ++i) {
    palette[i] = Color32(uint8_t(i), uint8_t(i), uint8_t(i));
    if (map && i < map->ColorCount) {
      const GifColorType& c = map->Colors[i];
      palette[i] = Color32(c.Red, c.Green, c.Blue);
    } else if (map) {
      palette[i] = Color32(0, 0, 0);
    }
  }
  // Comes last, or the table's colour would overwrite it.
  if (transparent >= 0 && transparent < 256) palette[transparent] = 0;
}

TGifControl ReadGifControl(const GifByteType* ext) {
  TGifControl control;
  if (!ext || ext[0] < 4) return control;
  control.Disposal = (ext[1] >> 2) & 7;
  // Little-endian hundredths of a second: bytes 44, 1 give 300, so 3000 ms.
  control.DelayMs = (ext[2] | (ext[3] << 8)) * 10;
  control.Transparent = (ext[1] & 1) ? ext[4] : -1;
  return control;
}

}  // namespace lumaro
