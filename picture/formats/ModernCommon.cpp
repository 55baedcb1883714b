/*
 * Guards and finishes a codec library's decode: one function refuses sizes the file's bytes cannot
 * plausibly fill, the other turns the decoded pixels upright.
 */
#include "picture/formats/ModernCommon.h"

#include <string>
#include <utility>

namespace lumaro {

void CheckCodecBudget(int64_t width, int64_t height, uint64_t bytes, const char* format) {
  CheckImageSize(width, height, format);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // The division rounds down, so 100 bytes allow just under 101 x 262144 pixels. Zero bytes needs
  // its own test, as a smaller picture divides to 0 and would pass.
  if (bytes == 0 || pixels / kCodecExpansion > bytes)
    throw EImageError(std::string(format) + ": the file is too small for a picture of " + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels");
}

void ApplyOrientation(TBitmap32& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const bool swap = orientation >= 5;
  TBitmap32 out(swap ? h : w, swap ? w : h);
  for (int y = 0; y < h; ++y) {
    const TColor32* src = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      int dx = x, dy = y;
      switch (orientation) {
        case 2: dx = w - 1 - x; break;                    // mirrored
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;    // upside down
        case 4: dy = h - 1 - y; break;                    // mirrored upside down
        case 5: dx = y; dy = x; break;                    // transposed
        // With w = 3 and h = 2, the top row's (0,0) and (2,0) land on (1,0) and (1,2), the right
        // column.
        case 6: dx = h - 1 - y; dy = x; break;            // turn right
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;    // transversed
        default: dx = y; dy = w - 1 - x; break;           // turn left
      }
      // Each mapping is one to one, so every pixel of out gets written without clearing it first.
      out.ScanLine(dy)[dx] = src[x];
    }
  }
  bitmap.Swap(out);
  bitmap.Changed();
}

}  // namespace lumaro
