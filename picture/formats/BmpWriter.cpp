#include "picture/formats/BmpWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

}  // namespace

void WriteBmp(const TBitmap32& bitmap, const std::string& path, int bitsPerPixel) {
  if (bitsPerPixel != 32 && bitsPerPixel != 24)
    throw EImageError("BMP: " + std::to_string(bitsPerPixel) + " bits per pixel cannot be written");
  if (bitmap.Empty()) throw EImageError("BMP: the picture is empty");
  const int w = bitmap.Width(), h = bitmap.Height();
  const bool v4 = bitsPerPixel == 32 && HasTransparency(bitmap);
  const uint32_t infoSize = v4 ? 108 : 40;
  const uint64_t stride = ((uint64_t(w) * bitsPerPixel + 31) / 32) * 4;
  const uint64_t imageBytes = stride * uint64_t(h);
  const uint64_t offset = 14 + infoSize;
  if (offset + imageBytes > 0xFFFFFFFFu) throw EImageError("BMP: the picture is too large for a bitmap file");

  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, uint32_t(offset + imageBytes));
  Put32(head, 0);
  Put32(head, uint32_t(offset));
  Put32(head, infoSize);
  Put32(head, uint32_t(w));
  Put32(head, uint32_t(h));  // positive: bottom-up, the form every reader knows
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
    head.resize(14 + infoSize, 0);  // end points and gamma unused
  }

  WritePictureFile(path, "BMP", [&](int fd) {
    WriteAllBytes(fd, head.data(), head.size(), path, "BMP");
    const int rowsPerBlock = int(std::max<uint64_t>(1, (uint64_t(4) << 20) / stride));
    std::vector<uint8_t> block(size_t(stride) * size_t(std::min(rowsPerBlock, h)), 0);
    for (int done = 0; done < h;) {
      const int rows = std::min(rowsPerBlock, h - done);
      for (int i = 0; i < rows; ++i) {
        const TColor32* s = bitmap.ScanLine(h - 1 - (done + i));
        uint8_t* d = block.data() + size_t(stride) * size_t(i);
        if (bitsPerPixel == 32) {
          std::memcpy(d, s, size_t(w) * 4);
        } else {
          for (int x = 0; x < w; ++x, d += 3) {
            d[0] = BlueOf(s[x]);
            d[1] = GreenOf(s[x]);
            d[2] = RedOf(s[x]);
          }
        }
      }
      WriteAllBytes(fd, block.data(), size_t(stride) * size_t(rows), path, "BMP");
      done += rows;
    }
  });
}

}  // namespace lumaro
