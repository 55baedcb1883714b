/*
 * Decodes the plain and binary bitmap, grey and pixel maps, P1 to P6, into the 32-bit bitmap.
 * DecodePnm checks the signature, reads the header through a TPnmText cursor and checks the size
 * before a decoder sizes the bitmap. Kinds 4 to 6 then go to DecodeBinary, which works from a byte
 * offset; kinds 1 to 3 go to DecodePlain, which carries on with the same cursor where the header
 * ended. Failures found here leave as EImageError through Fail. Changed comes after a complete
 * decode, so a bad plain sample halfway leaves the bitmap resized and partly filled.
 */
#include "view/formats/PnmReader.h"

#include <vector>

namespace lumaro {

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EImageError("PNM: " + reason); }

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Walks the text parts of the file: header fields and the samples of the plain
// (ASCII) kinds.
class TPnmText {
 public:
  explicit TPnmText(TByteSpan bytes) : b_(bytes) {}
  size_t Pos() const { return pos_; }

  // A comment is skipped up to its line end, and the next turn of the loop takes the line end
  // itself as space. At the end of the input this simply stops, so callers test pos_ before they
  // read.
  void SkipSpaceAndComments() {
    while (pos_ < b_.size()) {
      if (IsSpace(b_[pos_])) {
        ++pos_;
      } else if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // A decimal number, at most limit; what is the header field or sample for
  // the error text.
  uint32_t Number(uint32_t limit, const char* what) {
    SkipSpaceAndComments();
    if (pos_ >= b_.size()) Fail(std::string("the file ends before the ") + what);
    if (b_[pos_] < '0' || b_[pos_] > '9') Fail(std::string("bad ") + what);
    uint64_t v = 0;
    while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
      v = v * 10 + (b_[pos_++] - '0');
      // Checked after each digit, so v stays small enough for the next multiplication however long
      // the digit run is: with limit 65535, "70000" grows through 7, 70, 700 and 7000 and fails on
      // its last digit. The byte after the number is left unread, and DecodePnm relies on that to
      // find the separator.
      if (v > limit) Fail(std::string(what) + " out of range");
    }
    return uint32_t(v);
  }

  // One P1 bit: digits need no separators between them.
  uint32_t Bit() {
    SkipSpaceAndComments();
    if (pos_ >= b_.size()) Fail("the file ends before the pixel data does");
    const uint8_t c = b_[pos_++];
    if (c != '0' && c != '1') Fail("bad sample in a plain bitmap");
    return c - '0';
  }

 private:
  TByteSpan b_;
  size_t pos_ = 0;
};

// Maps samples 0..maxval to 0..255, rounding.
std::vector<uint8_t> ScaleTable(uint32_t maxval) {
  std::vector<uint8_t> t(size_t(maxval) + 1);
  // Adding maxval / 2 rounds to nearest: with maxval 100, sample 50 gives (12750 + 50) / 100 =
  // 128, where plain division would give 127. maxval must not be 0; DecodePnm refuses that
  // earlier.
  for (uint32_t v = 0; v <= maxval; ++v) t[v] = uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
  return t;
}

void DecodeBinary(TByteSpan bytes, size_t pos, int kind, int w, int h, uint32_t maxval,
                  TBitmap32& bitmap) {
  const int channels = kind == 6 ? 3 : 1;
  const uint64_t sampleBytes = maxval > 255 ? 2 : 1;
  // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
  const uint64_t rowBytes = kind == 4 ? (uint64_t(w) + 7) / 8 : uint64_t(w) * channels * sampleBytes;
  // The caller passes a pos no greater than the size, so the subtraction cannot wrap. The product
  // fits in 64 bits too, as the header limits each side to 2^30. Bytes after the last row are
  // ignored.
  if (rowBytes * uint64_t(h) > bytes.size() - pos) Fail("the file ends before the pixel data does");
  bitmap.SetSize(w, h);
  const uint8_t* src = bytes.data() + pos;
  if (kind == 4) {
    for (int y = 0; y < h; ++y, src += rowBytes) {
      TColor32* d = bitmap.ScanLine(y);
      // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 comes from byte 1,
      // shifted right by 5.
      for (int x = 0; x < w; ++x)
        d[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? Color32(0, 0, 0) : Color32(255, 255, 255);
    }
    return;
  }
  if (maxval == 255) {  // the common case, kept to one tight loop
    for (int y = 0; y < h; ++y) {
      TColor32* d = bitmap.ScanLine(y);
      if (channels == 3) {
        for (int x = 0; x < w; ++x, src += 3) d[x] = Color32(src[0], src[1], src[2]);
      } else {
        for (int x = 0; x < w; ++x, ++src) d[x] = Color32(*src, *src, *src);
      }
    }
    return;
  }
  const std::vector<uint8_t> scale = ScaleTable(maxval);
  auto sample = [&]() -> uint8_t {
    uint32_t v = *src++;
    // Two-byte samples have the high byte first. With maxval 1000, the bytes 1 and 244 make 500,
    // which the table maps to 128.
    if (sampleBytes == 2) v = (v << 8) | *src++;
    // A sample above maxval counts as maxval; without this it would index past the table.
    return scale[v > maxval ? maxval : v];
  };
  for (int y = 0; y < h; ++y) {
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (channels == 3) {
        // Separate initialisers run from left to right. Calls placed directly in the argument list
        // of Color32 could run in another order and swap the channels.
        const uint8_t r = sample(), g = sample(), b = sample();
        d[x] = Color32(r, g, b);
      } else {
        const uint8_t v = sample();
        d[x] = Color32(v, v, v);
      }
    }
  }
}

void DecodePlain(TPnmText& text, int kind, int w, int h, uint32_t maxval, TBitmap32& bitmap) {
  bitmap.SetSize(w, h);
  std::vector<uint8_t> scale;
  // Kind 1 reads its pixels through Bit and does not call sample, so its empty table is not
  // indexed.
  if (kind != 1) scale = ScaleTable(maxval);
  auto sample = [&]() -> uint8_t {
    // The limit is 65535 rather than maxval, so a sample slightly too large is clamped below while
    // a larger number fails.
    const uint32_t v = text.Number(65535, "sample");
    return scale[v > maxval ? maxval : v];
  };
  for (int y = 0; y < h; ++y) {
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (kind == 1) {
        d[x] = text.Bit() ? Color32(0, 0, 0) : Color32(255, 255, 255);
      } else if (kind == 3) {
        const uint8_t r = sample(), g = sample(), b = sample();
        d[x] = Color32(r, g, b);
      } else {
        const uint8_t v = sample();
        d[x] = Color32(v, v, v);
      }
    }
  }
}

class TPnmReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PNM"; }
  void Load(TByteSpan bytes, TBitmap32& bitmap) const override { DecodePnm(bytes, bitmap); }
};

}  // namespace

void DecodePnm(TByteSpan bytes, TBitmap32& bitmap) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
    Fail("not a portable pixel, grey or bit map (no P1 to P6 signature)");
  const int kind = bytes[1] - '0';
  // The cursor starts behind the signature, so its positions are 2 less than offsets into bytes.
  TPnmText text(bytes.subspan(2));
  // The limit of 2^30 also keeps the later casts to int in range.
  const uint32_t w = text.Number(1u << 30, "width");
  const uint32_t h = text.Number(1u << 30, "height");
  uint32_t maxval = 1;
  if (kind != 1 && kind != 4) {
    maxval = text.Number(65535, "maximum value");
    if (maxval == 0) Fail("maximum value 0");
  }
  CheckImageSize(w, h, "PNM");
  if (kind >= 4) {
    // Exactly one whitespace byte separates the header from binary samples.
    const size_t pos = 2 + text.Pos();
    if (pos >= bytes.size()) Fail("the file ends before the pixel data does");
    // For "P5 2 2 255" and a newline, pos is 10, the newline, and the samples start at 11.
    // Skipping further here would be wrong, because a first sample may have the value of a space
    // or of '#'.
    if (!IsSpace(bytes[pos])) Fail("no separator between header and pixel data");
    DecodeBinary(bytes, pos + 1, kind, int(w), int(h), maxval, bitmap);
    bitmap.Changed();
    return;
  }
  // Every plain sample takes at least one byte: refuse a short file before
  // allocating for its claimed size.
  if (uint64_t(w) * h * (kind == 3 ? 3 : 1) > bytes.size())
    Fail("the file ends before the pixel data does");
  DecodePlain(text, kind, int(w), int(h), maxval, bitmap);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakePnmReader(std::string_view) {
  return std::make_unique<TPnmReader>();
}

}  // namespace lumaro
