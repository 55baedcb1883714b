// The device-dependent bitmap that the oldest blit records carry: a 10-byte
// header (type, width, height, bytes per row, planes, bits per pixel) and the
// rows from the top. No palette travels with it: the colours are those of the
// device it was recorded on, so indexed pixels take the standard 16-colour
// set, and monochrome ones the destination's text and background colours.
#include <array>

#include "picture/metafile/Players.h"

namespace lumaro::metafile {

namespace {

constexpr std::array<QRgb, 16> kVga16 = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

// An 8-bit device's palette is unknown; the 16 standard colours then a 3-3-2
// cube keep the picture recognisable.
QRgb Indexed8(uint8_t i) {
  if (i < 16) return kVga16[i];
  return qRgb((i >> 5) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 255 / 3);
}

}  // namespace

QImage DecodeBitmap16(TGdiCanvas& canvas, TByteReader& r, QColor zero, QColor one) {
  r.U16LE();  // type
  const int width = int16_t(r.U16LE()), height = int16_t(r.U16LE());
  const int rowBytes = int16_t(r.U16LE());
  const int planes = r.U8(), bits = r.U8();
  if (width <= 0 || height <= 0 || rowBytes <= 0 || planes != 1) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
  if (uint64_t(width) * uint64_t(bits) > uint64_t(rowBytes) * 8) return {};
  const uint64_t size = uint64_t(rowBytes) * uint64_t(height);
  // Some writers keep the in-memory structure's 4-byte bits pointer.
  if (r.Remaining() == size + 4) r.Skip(4);
  if (!r.Has(size)) return {};
  const TByteSpan data = r.Take(size);
  if (!canvas.TakeBitmapPixels(uint64_t(width) * uint64_t(height))) return {};
  canvas.Charge(double(width) * height);
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const QRgb c0 = zero.rgb(), c1 = one.rgb();
  for (int y = 0; y < height; ++y) {
    const TByteSpan row = data.subspan(size_t(y) * size_t(rowBytes), size_t(rowBytes));
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const size_t ux = size_t(x);
      switch (bits) {
        case 1: out[x] = (row[ux / 8] >> (7 - ux % 8)) & 1 ? c1 : c0; break;
        case 4: out[x] = kVga16[(row[ux / 2] >> (ux % 2 ? 0 : 4)) & 0xF]; break;
        case 8: out[x] = Indexed8(row[ux]); break;
        case 16: {
          const unsigned v = row[ux * 2] | (row[ux * 2 + 1] << 8);
          out[x] = qRgb(int(((v >> 10) & 31) * 255 / 31), int(((v >> 5) & 31) * 255 / 31), int((v & 31) * 255 / 31));
          break;
        }
        default: {  // 24 and 32: blue, green, red
          const size_t at = ux * size_t(bits / 8);
          out[x] = qRgb(row[at + 2], row[at + 1], row[at]);
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace lumaro::metafile
