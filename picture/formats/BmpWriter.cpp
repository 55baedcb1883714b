/*
 * Saves a bitmap as an uncompressed BMP of 24 or 32 bits per pixel. WriteBmp checks the layout and
 * picture and works out the row stride; BmpHeaders then builds the header bytes before the file is
 * opened, so an oversized picture throws before any writing. Pixel rows follow through one reused
 * buffer, in the order that the sign of the header's height announces.
 */
#include "picture/formats/BmpWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The file header and the info header; v4 adds the masks of the bit fields,
// alpha included.
std::vector<uint8_t> BmpHeaders(int w, int h, int bitsPerPixel, bool topDown, bool v4, uint64_t imageBytes) {
  const uint32_t infoSize = v4 ? 108 : 40;
  const uint32_t offset = 14 + infoSize;
  // The 64-bit imageBytes widens the sum, so it cannot wrap before the test; the size fields below
  // hold only 32 bits.
  if (offset + imageBytes > 0xFFFFFFFFu) throw EImageError("BMP: the picture is too large for a bitmap file");
  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, uint32_t(offset + imageBytes));
  Put32(head, 0);
  Put32(head, offset);
  Put32(head, infoSize);
  Put32(head, uint32_t(w));
  Put32(head, topDown ? uint32_t(-h) : uint32_t(h));  // negative: the first row is the top one
  Put16(head, 1);
  Put16(head, uint32_t(bitsPerPixel));
  Put32(head, v4 ? 3 : 0);  // bit fields carry the alpha mask
  Put32(head, uint32_t(imageBytes));
  Put32(head, 2835);  // 72 dpi
  Put32(head, 2835);
  Put32(head, 0);
  Put32(head, 0);
  if (v4) {
    Put32(head, 0x00FF0000u);
    Put32(head, 0x0000FF00u);
    Put32(head, 0x000000FFu);
    Put32(head, 0xFF000000u);
    Put32(head, 0x73524742u);  // 'sRGB'
    // The fields so far end at byte 74; 48 zero bytes extend the header to offset 122, where the
    // pixels start.
    head.resize(offset, 0);    // end points and gamma unused
  }
  return head;
}

}  // namespace

void WriteBmp(const TBitmap32& bitmap, const std::string& path, const TBmpLayout& layout) {
  const int bits = layout.BitsPerPixel;
  if (bits != 32 && bits != 24)
    throw EImageError("BMP: " + std::to_string(bits) + " bits per pixel cannot be written");
  if (bitmap.Empty()) throw EImageError("BMP: the picture is empty");
  const int w = bitmap.Width(), h = bitmap.Height();
  const bool v4 = bits == 32 && !layout.TopDown && HasTransparency(bitmap);
  const uint64_t stride = ((uint64_t(w) * bits + 31) / 32) * 4;
  const std::vector<uint8_t> head = BmpHeaders(w, h, bits, layout.TopDown, v4, stride * uint64_t(h));

  WriteFileAtomic(path, [&](int fd) {
    WriteAll(fd, head.data(), head.size(), path);
    // Blocks hold up to 4 MiB: a stride of 7680 gives 546 rows. The minimum of 1 keeps the loop
    // advancing when a single row is larger.
    const int rowsPerBlock = int(std::max<uint64_t>(1, (uint64_t(4) << 20) / stride));
    // Zeroed once, since 24-bit rows never touch their padding: at width 5, 15 pixel bytes sit in
    // a stride of 16.
    std::vector<uint8_t> block(size_t(stride) * size_t(std::min(rowsPerBlock, h)), 0);
    for (int done = 0; done < h;) {
      const int rows = std::min(rowsPerBlock, h - done);
      for (int i = 0; i < rows; ++i) {
        const TColor32* s = bitmap.ScanLine(layout.TopDown ? done + i : h - 1 - (done + i));
        uint8_t* d = block.data() + size_t(stride) * size_t(i);
        if (bits == 32) {
          std::memcpy(d, s, size_t(w) * 4);  // each word little-endian: blue, green, red, alpha
        } else {
          for (int x = 0; x < w; ++x, d += 3) {
            d[0] = BlueOf(s[x]);
            d[1] = GreenOf(s[x]);
            d[2] = RedOf(s[x]);
          }
        }
      }
      WriteAll(fd, block.data(), size_t(stride) * size_t(rows), path);
      done += rows;
    }
  });
}

}  // namespace lumaro
