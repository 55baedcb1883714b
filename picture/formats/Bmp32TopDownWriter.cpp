#include "picture/formats/Bmp32TopDownWriter.h"

#include "base/FileIO.h"

namespace lumaro {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeBmp32TopDown(const TBitmap32& bitmap) {
  if (bitmap.Empty()) throw EImageError("BMP: the picture is empty");
  constexpr uint32_t kHeaders = 14 + 40;
  // CheckImageSize caps a bitmap at 1 GiB of pixels, so the sizes fit 32 bits.
  const uint64_t pixelBytes = uint64_t(bitmap.PixelCount()) * 4;
  std::vector<uint8_t> out;
  out.reserve(size_t(kHeaders + pixelBytes));
  out.push_back('B');
  out.push_back('M');
  Put32(out, uint32_t(kHeaders + pixelBytes));
  Put32(out, 0);  // reserved
  Put32(out, kHeaders);
  Put32(out, 40);
  Put32(out, uint32_t(bitmap.Width()));
  Put32(out, uint32_t(-bitmap.Height()));  // negative: the first row is the top one
  Put16(out, 1);                            // planes
  Put16(out, 32);
  Put32(out, 0);  // no compression
  Put32(out, uint32_t(pixelBytes));
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // Rows of 32-bit pixels need no padding; each word goes out little-endian,
  // which is the file's blue, green, red, alpha byte order.
  for (int y = 0; y < bitmap.Height(); ++y) {
    const TColor32* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) Put32(out, row[x]);
  }
  return out;
}

void WriteBmp32TopDown(const TBitmap32& bitmap, const std::string& path) {
  const std::vector<uint8_t> bytes = EncodeBmp32TopDown(bitmap);
  WriteFileAtomic(path, bytes);
}

}  // namespace lumaro
