/*
 * Decodes the six Netpbm kinds into the bitmap. DecodePnm checks the signature, reads the header
 * through a TPnmText cursor and then branches: kinds 4 to 6 go to DecodeBinary at the byte offset
 * where the cursor stopped, while kinds 1 to 3 go to DecodePlain, which keeps reading from the
 * same cursor. Both bring samples to 0..255 through ScaleTable where needed and return true when
 * the picture is incomplete. QueryPnmSize shares the header steps and stops before the pixels.
 */
#include "picture/formats/PnmReader.h"

#include <algorithm>
#include <cstring>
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

  // Also accepts a comment between two samples. The line end that closes a comment is left for the
  // next round, which skips it as whitespace.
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
      // Tested after each digit, so v stays below limit * 10 + 10 and a long run of digits cannot
      // overflow it. Reading stops at the first other character, which stays unread.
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
  // One entry for each value from 0 to maxval, so callers must clamp larger samples before the
  // lookup. maxval must not be 0, which ReadPnmHeader ensures. With maxval 4, sample 1 gives (255
  // + 2) / 4 = 64, where plain truncation would give 63.
  std::vector<uint8_t> t(size_t(maxval) + 1);
  for (uint32_t v = 0; v <= maxval; ++v) t[v] = uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
  return t;
}

// Binary samples: only the rows the file holds are allocated; a last row cut
// short is completed with zero bytes.
bool DecodeBinary(TByteSpan bytes, size_t pos, int kind, int w, int fullHeight, uint32_t maxval,
                  TBitmap32& bitmap, const TDecodeOptions& options) {
  const int channels = kind == 6 ? 3 : 1;
  const uint64_t sampleBytes = maxval > 255 ? 2 : 1;
  // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. Ten RGB pixels
  // with maxval 1000 take 10 * 3 * 2 = 60.
  const uint64_t rowBytes = kind == 4 ? (uint64_t(w) + 7) / 8 : uint64_t(w) * channels * sampleBytes;
  // Needs pos <= bytes.size(), or the unsigned difference wraps; DecodePnm has checked this.
  const uint64_t data = bytes.size() - pos;
  if (data < rowBytes) Fail("the file ends before the first row of pixels");
  // Rounded up so that a partly present row counts: 70 bytes at 60 per row make 2 rows.
  const uint64_t present = (data + rowBytes - 1) / rowBytes;
  const int h = RowsWithinBudget(w, fullHeight, SaturatingMul(present, uint64_t(w)), "PNM");
  const bool incomplete = uint64_t(h) * rowBytes > data || h < fullHeight;
  std::vector<uint8_t> padded;
  // With 2 rows of 60 bytes and 70 present, the last 50 bytes are zeros. They come out black in
  // grey and RGB pictures but white in a P4 one, where a clear bit is white. padded is declared
  // outside this block because bytes views it until the function ends.
  if (uint64_t(h) * rowBytes > data) {
    padded.assign(size_t(uint64_t(h) * rowBytes), 0);
    std::memcpy(padded.data(), bytes.data() + pos, size_t(data));
    bytes = padded;
    pos = 0;
  }
  bitmap.SetSize(w, h);
  const uint8_t* src = bytes.data() + pos;
  if (kind == 4) {
    for (int y = 0; y < h; ++y, src += rowBytes) {
      ThrowIfStopped(options, "PNM");
      TColor32* d = bitmap.ScanLine(y);
      // The highest bit is the leftmost pixel: x = 10 reads bit 5 of the row's second byte.
      for (int x = 0; x < w; ++x)
        d[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? Color32(0, 0, 0) : Color32(255, 255, 255);
    }
    return incomplete;
  }
  if (maxval == 255) {  // the common case, kept to one tight loop
    for (int y = 0; y < h; ++y) {
      ThrowIfStopped(options, "PNM");
      TColor32* d = bitmap.ScanLine(y);
      if (channels == 3) {
        for (int x = 0; x < w; ++x, src += 3) d[x] = Color32(src[0], src[1], src[2]);
      } else {
        for (int x = 0; x < w; ++x, ++src) d[x] = Color32(*src, *src, *src);
      }
    }
    return incomplete;
  }
  const std::vector<uint8_t> scale = ScaleTable(maxval);
  // Takes one sample and moves src past it, high byte first when there are two. With maxval 1000
  // the bytes 1 and 244 make 500, which scales to 128. Samples above maxval are clamped to stay
  // inside the table.
  auto sample = [&]() -> uint8_t {
    uint32_t v = *src++;
    if (sampleBytes == 2) v = (v << 8) | *src++;
    return scale[v > maxval ? maxval : v];
  };
  for (int y = 0; y < h; ++y) {
    ThrowIfStopped(options, "PNM");
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (channels == 3) {
        // Read into named values in sequence, because the order in which call arguments are
        // evaluated is unspecified and each call to sample moves src.
        const uint8_t r = sample(), g = sample(), b = sample();
        d[x] = Color32(r, g, b);
      } else {
        const uint8_t v = sample();
        d[x] = Color32(v, v, v);
      }
    }
  }
  return incomplete;
}

// Reads one row in file order and lets errors from the cursor pass to DecodePlain. Kind 1 goes
// through Bit rather than sample, since Number would take adjacent digits such as 1011 as a single
// value.
template <class TSample>
void DecodePlainRow(TPnmText& text, int kind, int w, TSample& sample, TColor32* d) {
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

// Plain samples: every sample takes at least one byte, so rows past that
// are not allocated. Rows a file cut short does not reach are black.
bool DecodePlain(TPnmText& text, size_t fileBytes, int kind, int w, int fullHeight,
                 uint32_t maxval, TBitmap32& bitmap, const TDecodeOptions& options) {
  // The budget is in pixels: 3000 bytes can hold at most 1000 RGB pixels.
  const int h = RowsWithinBudget(w, fullHeight, fileBytes / (kind == 3 ? 3 : 1), "PNM");
  bitmap.SetSize(w, h);
  std::vector<uint8_t> scale;
  if (kind != 1) scale = ScaleTable(maxval);
  auto sample = [&]() -> uint8_t {
    // The limit is 65535 rather than maxval, so a sample above maxval is clamped as in the binary
    // kinds instead of ending the decode.
    const uint32_t v = text.Number(65535, "sample");
    return scale[v > maxval ? maxval : v];
  };
  // Declared outside the try block so that the handler knows which row failed.
  int y = 0;
  try {
    for (; y < h; ++y) {
      ThrowIfStopped(options, "PNM");
      DecodePlainRow(text, kind, w, sample, bitmap.ScanLine(y));
    }
  } catch (const EDecodeStopped&) {
    // A stop is passed on, not taken for a damaged file.
    throw;
  } catch (const EImageError&) {
    // A failure in row 0 leaves nothing to show. If row 5 fails, through an early end or a bad
    // sample, rows 0 to 4 are kept and row 5 is blackened whole, including pixels already read.
    if (y == 0) throw;
    for (int rest = y; rest < h; ++rest) std::fill_n(bitmap.ScanLine(rest), w, Color32(0, 0, 0));
    return true;
  }
  return h < fullHeight;
}

class TPnmReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PNM"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodePnm(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryPnmSize(bytes); }
  // The text header, comments and all.
  THeadRead SizeQueryHead() const override { return {uint64_t(1) << 20}; }
};

// maxval keeps its 1 for kinds 1 and 4, whose headers have no such field.
struct TPnmHeader {
  int kind = 0;
  uint32_t width = 0, height = 0, maxval = 1;
};

// Call CheckSignature first, as bytes[1] is read unchecked, and start text just after the two
// signature bytes. On return the cursor stands right behind the last digit of the header.
TPnmHeader ReadPnmHeader(TByteSpan bytes, TPnmText& text) {
  TPnmHeader hd;
  hd.kind = bytes[1] - '0';
  hd.width = text.Number(1u << 30, "width");
  hd.height = text.Number(1u << 30, "height");
  if (hd.kind != 1 && hd.kind != 4) {
    hd.maxval = text.Number(65535, "maximum value");
    if (hd.maxval == 0) Fail("maximum value 0");
  }
  return hd;
}

void CheckSignature(TByteSpan bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
    Fail("not a portable pixel, grey or bit map (no P1 to P6 signature)");
}

}  // namespace

TDecodeResult DecodePnm(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  CheckSignature(bytes);
  TPnmText text(bytes.subspan(2));
  const TPnmHeader hd = ReadPnmHeader(bytes, text);
  const int kind = hd.kind;
  // Comes before the casts to int and before any pixel memory is set aside.
  CheckImageSize(hd.width, hd.height, "PNM");
  bool incomplete = false;
  if (kind >= 4) {
    // Exactly one whitespace byte separates the header from binary samples.
    const size_t pos = 2 + text.Pos();
    // text starts at byte 2, hence the offset. In "P5\n4 2\n255\n" the cursor stops at 8, the
    // separator is byte 10 and samples start at 11. Further whitespace is not skipped, because a
    // grey of 10 is the same byte as a newline.
    if (pos >= bytes.size()) Fail("the file ends before the pixel data does");
    if (!IsSpace(bytes[pos])) Fail("no separator between header and pixel data");
    incomplete = DecodeBinary(bytes, pos + 1, kind, int(hd.width), int(hd.height), hd.maxval,
                              bitmap, options);
  } else {
    incomplete = DecodePlain(text, bytes.size(), kind, int(hd.width), int(hd.height), hd.maxval,
                             bitmap, options);
  }
  bitmap.Changed();
  return {incomplete};
}

// Needs the header alone, but reads it through to the maximum value, so a bad one fails here as it
// does in DecodePnm.
TPictureSize QueryPnmSize(TByteSpan bytes) {
  CheckSignature(bytes);
  TPnmText text(bytes.subspan(2));
  const TPnmHeader hd = ReadPnmHeader(bytes, text);
  CheckImageSize(hd.width, hd.height, "PNM");
  return {int(hd.width), int(hd.height)};
}

std::unique_ptr<TPictureReader> MakePnmReader(std::string_view) {
  return std::make_unique<TPnmReader>();
}

}  // namespace lumaro
