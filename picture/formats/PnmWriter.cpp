#include "picture/formats/PnmWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

// Writes the header and h rows of w pixels; packRow(y, out) puts row y's
// red, green, blue bytes at out, and may write one byte beyond them.
template <class TPackRow>
void WritePpmRows(int w, int h, const std::string& path, TPackRow packRow) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  // Rows go out in blocks of about 4 MB: few system calls, and a buffer small
  // enough to stay warm instead of a fresh picture-sized one to fault in.
  const size_t rowBytes = size_t(w) * 3;
  const int rowsPerBlock = int(std::max<size_t>(1, (size_t(4) << 20) / rowBytes));
  std::vector<uint8_t> block(header.size() + rowBytes * size_t(std::min(rowsPerBlock, h)) + 1);
  std::memcpy(block.data(), header.data(), header.size());
  WritePictureFile(path, "PPM", [&](int fd) {
    size_t used = header.size();
    for (int y0 = 0; y0 < h; y0 += rowsPerBlock) {
      const int y1 = std::min(h, y0 + rowsPerBlock);
      uint8_t* d = block.data() + used;
      for (int y = y0; y < y1; ++y, d += rowBytes) packRow(y, d);
      WriteAllBytes(fd, block.data(), size_t(d - block.data()), path, "PPM");
      used = 0;
    }
  });
}

}  // namespace

void WritePpm(const TBitmap32& bitmap, const std::string& path) {
  if (bitmap.Empty()) throw EImageError("PPM: the picture is empty");
  const int w = bitmap.Width();
  WritePpmRows(w, bitmap.Height(), path, [&](int y, uint8_t* d) {
    const TColor32* s = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x, d += 3) {
      // 0xAARRGGBB byte-swapped and shifted is R, G, B, 0 in memory; the
      // next pixel overwrites the 0 (the block has one spare byte).
      const uint32_t rgb = __builtin_bswap32(s[x]) >> 8;
      std::memcpy(d, &rgb, 4);
    }
  });
}

void WritePpm(const TPackedBitmap& packed, const std::string& path) {
  if (packed.Empty()) throw EImageError("PPM: the picture is empty");
  const int w = packed.Width();
  WritePpmRows(w, packed.Height(), path, [&](int y, uint8_t* d) {
    const uint8_t* s = packed.ScanLine(y);
    for (int x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  });
}

}  // namespace lumaro
