#include "picture/formats/PsdReader.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace lumaro {

namespace {

constexpr const char* kFormat = "PSD";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

enum TPsdMode { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

// PackBits rows can grow a two-byte run into 128 bytes.
constexpr uint64_t kRleExpansion = 128;

void CheckStop(const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_relaxed)) throw EDecodeStopped(std::string(kFormat) + ": stopped");
}

// Channels that carry the colour of a mode; duotone and multichannel pictures
// are shown as the grey of their first channel.
int ColourPlanes(int mode) {
  switch (mode) {
    case kRgb:
    case kLab: return 3;
    case kCmyk: return 4;
    default: return 1;
  }
}

// Section lengths are 32 bits in a psd and 64 bits in a large document.
uint64_t SectionLength(TByteReader& r, int version) {
  if (version == 1) return r.U32BE();
  const uint64_t high = r.U32BE();
  return (high << 32) | r.U32BE();
}

// The "Transparency Index" resource of an indexed picture, or -1.
int FindTransparentIndex(TByteSpan resources) {
  TByteReader r(resources, kFormat);
  while (r.Remaining() >= 12) {
    r.Skip(4);  // signature, "8BIM" in practice
    const uint16_t id = r.U16BE();
    const uint8_t nameLength = r.U8();
    r.Skip(nameLength + ((nameLength + 1) & 1));  // Pascal string padded to even
    const uint32_t size = r.U32BE();
    if (!r.Has(size)) break;
    if (id == 1047 && size >= 2) return r.U16BE();
    const uint64_t padded = uint64_t(size) + (size & 1);
    if (!r.Has(padded)) break;
    r.Skip(padded);
  }
  return -1;
}

// One row of big-endian samples of depth bits to bytes 0..255.
void RowTo8Bits(const uint8_t* src, int depth, int width, uint8_t* dst) {
  switch (depth) {
    case 1:  // a set bit is black
      for (int x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      break;
    case 8:
      std::memcpy(dst, src, size_t(width));
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        const uint32_t v = (uint32_t(src[2 * x]) << 8) | src[2 * x + 1];
        dst[x] = uint8_t((v * 255 + 32767) / 65535);
      }
      break;
    default: {  // 32-bit float, 0..1
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * size_t(x);
        const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        const float f = std::bit_cast<float>(bits);
        dst[x] = !(f > 0.0f) ? 0 : f >= 1.0f ? 255 : uint8_t(f * 255.0f + 0.5f);
      }
    }
  }
}

// Expands one PackBits row; false when the data ends before the row is full.
bool UnpackBitsRow(TByteSpan src, uint8_t* dst, size_t rowBytes) {
  size_t in = 0, out = 0;
  while (out < rowBytes) {
    if (in >= src.size()) return false;
    const int n = int8_t(src[in++]);
    if (n >= 0) {
      const size_t count = size_t(n) + 1;
      if (count > src.size() - in || count > rowBytes - out) return false;
      std::memcpy(dst + out, src.data() + in, count);
      in += count;
      out += count;
    } else if (n != -128) {
      const size_t count = size_t(1 - n);
      if (in >= src.size() || count > rowBytes - out) return false;
      std::memset(dst + out, src[in++], count);
      out += count;
    }
  }
  return true;
}

struct TPlanes {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> data;  // 8-bit samples, one vector per channel read
  int rowsOfFirst = 0;                     // rows of the first channel decoded
};

void ReadRawPlanes(TByteReader& r, const TPsdHeader& h, uint64_t rowBytes, TPlanes& planes,
                   const std::atomic<bool>* stop) {
  for (auto& plane : planes.data) {
    for (int y = 0; y < h.height; ++y) {
      CheckStop(stop);
      RowTo8Bits(r.Take(rowBytes).data(), h.depth, h.width, plane.data() + size_t(y) * size_t(h.width));
    }
  }
  planes.rowsOfFirst = h.height;
}

void ReadRlePlanes(TByteReader& r, const TPsdHeader& h, uint64_t rowBytes, TPlanes& planes,
                   const std::atomic<bool>* stop) {
  // Byte counts of every row of every channel come first, then the rows.
  const uint64_t rows = uint64_t(h.height) * uint64_t(h.channels);
  const uint64_t countSize = h.version == 1 ? 2 : 4;
  if (rows * countSize > r.Remaining()) Fail("the file ends in the table of row lengths");
  std::vector<uint32_t> counts(rows);
  for (auto& c : counts) c = h.version == 1 ? r.U16BE() : r.U32BE();
  std::vector<uint8_t> row(rowBytes);
  const TByteSpan bytes = r.Bytes();
  uint64_t pos = r.Pos();
  size_t index = 0;
  for (size_t c = 0; c < planes.data.size(); ++c) {
    for (int y = 0; y < h.height; ++y, ++index) {
      CheckStop(stop);
      const uint64_t end = pos + counts[index];
      if (end > bytes.size() ||
          !UnpackBitsRow(bytes.subspan(size_t(pos), size_t(counts[index])), row.data(), rowBytes))
        return;  // truncated: the planes keep what decoded
      pos = end;
      RowTo8Bits(row.data(), h.depth, h.width, planes.data[c].data() + size_t(y) * size_t(h.width));
      if (c == 0) planes.rowsOfFirst = y + 1;
    }
  }
}

// zlib's largest expansion: 1032 bytes out of one byte in.
constexpr uint64_t kZipExpansion = 1032;

// Undoes the row prediction of compression 3: each sample holds its
// difference to the one before it in the row, 16-bit samples as big-endian
// words, and the bytes of 32-bit samples split into four runs (all first
// bytes, then all second bytes...) and differenced as one byte row.
void UndoPrediction(uint8_t* row, int depth, int width, std::vector<uint8_t>& scratch) {
  const size_t n = size_t(width);
  if (depth == 8) {
    for (size_t x = 1; x < n; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
  } else if (depth == 16) {
    uint16_t prev = 0;
    for (size_t x = 0; x < n; ++x) {
      const uint16_t v = uint16_t(((row[2 * x] << 8) | row[2 * x + 1]) + prev);
      row[2 * x] = uint8_t(v >> 8), row[2 * x + 1] = uint8_t(v);
      prev = v;
    }
  } else if (depth == 32) {
    for (size_t i = 1; i < 4 * n; ++i) row[i] = uint8_t(row[i] + row[i - 1]);
    scratch.assign(row, row + 4 * n);
    for (size_t x = 0; x < n; ++x)
      for (size_t b = 0; b < 4; ++b) row[4 * x + b] = scratch[b * n + x];
  }
  // 1-bit rows carry no prediction
}

// Inflates all planes in one go (the composite is one zlib stream); rows the
// stream does not reach stay as they were.
void ReadZipPlanes(TByteReader& r, const TPsdHeader& h, uint64_t rowBytes, bool predicted, TPlanes& planes,
                   const std::atomic<bool>* stop) {
  const TByteSpan src = r.Take(r.Remaining());
  std::vector<uint8_t> row(rowBytes), scratch;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Fail("zlib could not start");
  struct TEnd {
    z_stream& z;
    ~TEnd() { inflateEnd(&z); }
  } end{z};
  z.next_in = const_cast<Bytef*>(src.data());
  z.avail_in = uInt(std::min<size_t>(src.size(), UINT_MAX));
  for (size_t c = 0; c < planes.data.size(); ++c) {
    for (int y = 0; y < h.height; ++y) {
      CheckStop(stop);
      z.next_out = row.data();
      z.avail_out = uInt(rowBytes);
      while (z.avail_out > 0) {
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK) break;  // end of stream, damage or no more input
      }
      if (z.avail_out > 0) return;  // truncated or damaged: the planes keep what decoded
      if (predicted) UndoPrediction(row.data(), h.depth, h.width, scratch);
      RowTo8Bits(row.data(), h.depth, h.width, planes.data[c].data() + size_t(y) * size_t(h.width));
      if (c == 0) planes.rowsOfFirst = y + 1;
    }
  }
}

// CIE L*a*b* against the D50 white to sRGB, through XYZ and the sRGB matrix
// adapted to D50 (Bradford), as colour-managed software shows Lab.
void LabToSrgb(uint8_t l8, uint8_t a8, uint8_t b8, uint8_t& r, uint8_t& g, uint8_t& b) {
  const double L = l8 * 100.0 / 255.0, A = a8 - 128.0, B = b8 - 128.0;
  const double fy = (L + 16.0) / 116.0, fx = fy + A / 500.0, fz = fy - B / 200.0;
  auto finv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
  const double X = 0.96422 * finv(fx), Y = finv(fy), Z = 0.82521 * finv(fz);
  const double lin[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                         -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                         0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
  uint8_t* out[3] = {&r, &g, &b};
  for (int i = 0; i < 3; ++i) {
    const double v = std::clamp(lin[i], 0.0, 1.0);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    *out[i] = uint8_t(e * 255.0 + 0.5);
  }
}

// Photoshop mattes the merged colours of a transparent document against white;
// take the white back out so that the alpha applies to the true colours.
uint8_t UnblendWhite(uint8_t c, uint8_t a) {
  if (a == 0 || a == 255) return c;
  const int v = (int(c) - (255 - a)) * 255 / a;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint8_t Unmatte(uint8_t c, uint8_t a, int white) {
  if (a == 0 || a == 255) return c;
  const int v = (int(c) - white * (255 - a) / 255) * 255 / a;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void ComposePixels(const TPsdHeader& h, const TPlanes& planes, int alphaPlane, TByteSpan palette,
                   int transparentIndex, TBitmap32& bitmap) {
  const size_t n = size_t(h.width) * size_t(h.height);
  TColor32* out = bitmap.Bits();
  const auto& p = planes.data;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = alphaPlane >= 0 ? p[size_t(alphaPlane)][i] : 255;
    switch (h.mode) {
      case kIndexed: {
        const uint8_t k = p[0][i];
        out[i] = Color32(palette[k], palette[256 + k], palette[512 + k], k == transparentIndex ? 0 : a);
        break;
      }
      case kRgb:
        out[i] = Color32(UnblendWhite(p[0][i], a), UnblendWhite(p[1][i], a), UnblendWhite(p[2][i], a), a);
        break;
      case kLab: {  // matted on Lab white, whose a* and b* are 0 (stored as 128)
        uint8_t r, g, b;
        LabToSrgb(Unmatte(p[0][i], a, 255), Unmatte(p[1][i], a, 128), Unmatte(p[2][i], a, 128), r, g, b);
        out[i] = Color32(r, g, b, a);
        break;
      }
      case kCmyk: {  // samples are stored inverted: 255 is no ink
        const uint32_t k = p[3][i];
        out[i] = Color32(uint8_t(p[0][i] * k / 255), uint8_t(p[1][i] * k / 255), uint8_t(p[2][i] * k / 255), a);
        break;
      }
      default: {
        const uint8_t g = UnblendWhite(p[0][i], a);
        out[i] = Color32(g, g, g, a);
      }
    }
  }
}

}  // namespace

TPsdHeader ParsePsdHeader(TByteReader& r) {
  if (r.Size() < 4 || std::memcmp(r.Bytes().data(), "8BPS", 4) != 0) Fail("not a Photoshop document (no 8BPS signature)");
  r.Skip(4);
  TPsdHeader h;
  h.version = r.U16BE();
  if (h.version != 1 && h.version != 2) Fail("unknown file version " + std::to_string(h.version));
  r.Skip(6);
  h.channels = r.U16BE();
  const uint32_t height = r.U32BE(), width = r.U32BE();
  h.depth = r.U16BE();
  h.mode = r.U16BE();
  if (h.channels < 1 || h.channels > 56) Fail("bad channel count " + std::to_string(h.channels));
  if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
    Fail("unsupported sample depth of " + std::to_string(h.depth) + " bits");
  switch (h.mode) {
    case kBitmap:
      if (h.depth != 1) Fail("a bitmap-mode picture must have 1 bit per sample");
      break;
    case kGrey: case kIndexed: case kRgb: case kCmyk: case kMultichannel: case kDuotone: case kLab:
      if (h.depth == 1) Fail("1 bit per sample outside bitmap mode");
      if (h.mode == kIndexed && h.depth != 8) Fail("an indexed picture must have 8 bits per sample");
      break;
    default:
      Fail("unknown colour mode " + std::to_string(h.mode));
  }
  if (h.channels < ColourPlanes(h.mode)) Fail("too few channels for the colour mode");
  CheckImageSize(width, height, kFormat);
  h.width = int(width);
  h.height = int(height);
  return h;
}

void DecodePsd(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TPsdHeader h = ParsePsdHeader(r);

  const uint64_t paletteLength = r.U32BE();
  const TByteSpan palette = r.Take(paletteLength);
  if (h.mode == kIndexed && palette.size() < 768) Fail("the colour table of an indexed picture is missing");
  const TByteSpan resources = r.Take(r.U32BE());
  r.Skip(SectionLength(r, h.version));  // layers and masks: the composite follows them
  const uint16_t compression = r.U16BE();
  if (compression > 3) Fail("unknown compression " + std::to_string(compression));

  const int colourPlanes = ColourPlanes(h.mode);
  const bool extraIsAlpha = h.channels > colourPlanes && h.mode != kBitmap && h.mode != kMultichannel;
  TPlanes planes;
  planes.data.resize(size_t(colourPlanes + (extraIsAlpha ? 1 : 0)));
  const uint64_t rowBytes = (uint64_t(h.width) * uint64_t(h.depth) + 7) / 8;
  // Refuse before allocating what the file's bytes could never fill.
  const uint64_t need = rowBytes * uint64_t(h.height) * planes.data.size();
  if (compression == 0 && need > r.Remaining()) Fail("the file ends before the pixel data does");
  const uint64_t expansion = compression == 1 ? kRleExpansion : kZipExpansion;
  if (compression != 0 && need > uint64_t(r.Remaining()) * expansion)
    Fail("the file is too short for a picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
         " pixels");
  // Rows not reached in a truncated file stay black; alpha stays opaque.
  const size_t pixels = size_t(h.width) * size_t(h.height);
  for (size_t c = 0; c < planes.data.size(); ++c)
    planes.data[c].assign(pixels, extraIsAlpha && c == size_t(colourPlanes) ? 255 : 0);
  if (compression == 0)
    ReadRawPlanes(r, h, rowBytes, planes, stop);
  else if (compression == 1)
    ReadRlePlanes(r, h, rowBytes, planes, stop);
  else
    ReadZipPlanes(r, h, rowBytes, compression == 3, planes, stop);
  if (planes.rowsOfFirst == 0)
    Fail(compression >= 2 ? "the zip-compressed pixel data is damaged or cut short"
                          : "the file ends before the pixel data does");

  const int transparentIndex = h.mode == kIndexed ? FindTransparentIndex(resources) : -1;
  bitmap.SetSize(h.width, h.height);
  ComposePixels(h, planes, extraIsAlpha ? colourPlanes : -1, palette, transparentIndex, bitmap);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakePsdReader(std::string_view) { return std::make_unique<TPsdReader>(); }

}  // namespace lumaro
