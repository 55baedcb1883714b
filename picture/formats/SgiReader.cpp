/*
 * Decodes SGI pictures whose channels are stored as separate planes, one after another. The header
 * is parsed first, then the row tables if the file is run-length coded; each picture row is then
 * gathered channel by channel through one 8-bit row buffer and merged into the bitmap. Decoding
 * stops at the first row with a channel that cannot be read, and the rows before it are kept.
 */
#include "picture/formats/SgiReader.h"

#include <vector>

#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "SGI";
constexpr size_t kHeaderSize = 512;

// One channel row as 8-bit samples; false when the file cannot supply it.
using TRow = std::vector<uint8_t>;

// Scales with rounding, not by dropping the low byte: 65535 gives 255, 32768 gives 128 and 32767
// gives 127.
uint8_t To8(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }

bool VerbatimRow(TByteSpan bytes, const TSgiHeader& h, int z, int fileRow, TRow& row) {
  const uint64_t rowBytes = uint64_t(h.width) * uint64_t(h.bytesPerSample);
  // All rows of channel 0 come first, then all of channel 1. In a 4 x 2 picture of one-byte
  // samples, row 1 of channel 1 starts at 512 + (1 * 2 + 1) * 4 = 524.
  const uint64_t offset = kHeaderSize + (uint64_t(z) * uint64_t(h.height) + uint64_t(fileRow)) * rowBytes;
  if (offset + rowBytes > bytes.size()) return false;
  const uint8_t* s = bytes.data() + offset;
  for (int x = 0; x < h.width; ++x)
    row[size_t(x)] = h.bytesPerSample == 1 ? s[x] : To8(uint16_t((s[2 * x] << 8) | s[2 * x + 1]));
  return true;
}

// A run-length row: a count word whose top bit says "copy count samples",
// otherwise "repeat the next sample count times"; a zero count ends it.
bool RleRow(TByteSpan bytes, const TSgiHeader& h, uint32_t offset, uint32_t length, TRow& row) {
  // The sum is made in 64 bits, since two 32-bit table values could wrap round and pass the test.
  // With one-byte samples, 83 0A 0B 0C 02 FF 00 (hex) copies 10, 11, 12, repeats 255 twice and
  // ends: five samples.
  if (uint64_t(offset) + length > bytes.size()) return false;
  TByteReader r(bytes.subspan(offset, length), kFormat);
  const bool wide = h.bytesPerSample == 2;
  auto sample = [&]() -> uint8_t { return wide ? To8(r.U16BE()) : r.U8(); };
  size_t x = 0;
  while (r.Has(h.bytesPerSample)) {
    const uint16_t word = wide ? r.U16BE() : r.U8();
    const size_t count = word & 0x7F;
    if (count == 0) break;
    // Tested before anything is written, so a count that overshoots the width rejects the row
    // instead of running past the buffer.
    if (x + count > row.size()) return false;
    if (!r.Has(uint64_t(h.bytesPerSample) * ((word & 0x80) ? count : 1))) return false;
    if (word & 0x80) {
      for (size_t k = 0; k < count; ++k) row[x++] = sample();
    } else {
      const uint8_t v = sample();
      for (size_t k = 0; k < count; ++k) row[x++] = v;
    }
  }
  // A row that ends early, by a zero count or by running out of data, counts as broken.
  return x == row.size();
}

void PutChannel(const TSgiHeader& h, int z, const TRow& row, TColor32* out) {
  for (int x = 0; x < h.width; ++x) {
    const TColor32 v = row[size_t(x)];
    TColor32& p = out[x];
    // Channel count and index make one key; z stays below 4, so keys cannot collide: alpha is 9
    // with two channels and 19 with four. Each case replaces just its own bits, so the channels of
    // a pixel can be merged one at a time.
    switch (h.channels * 4 + z) {
      case 4 * 1 + 0:
      case 4 * 2 + 0:
        p = (p & 0xFF000000u) | (v << 16) | (v << 8) | v;
        break;
      case 4 * 2 + 1:
      case 4 * 4 + 3:
        p = (p & 0x00FFFFFFu) | (v << 24);
        break;
      default:  // red, green or blue of an RGB(A) picture
        if (z < 3) {
          const int shift = 16 - 8 * z;
          p = (p & ~(TColor32(0xFF) << shift)) | (v << shift);
        }
        break;
    }
  }
}

}  // namespace

TSgiHeader ParseSgiHeader(TByteReader& r) {
  if (r.Size() < 2 || r.U16BE() != 474) r.Fail("not an SGI file (bad magic number)");
  if (r.Size() < kHeaderSize) r.Fail("the file is too short for an SGI header");
  TSgiHeader h;
  const int storage = r.U8();
  h.bytesPerSample = r.U8();
  const int dimension = r.U16BE();
  h.width = r.U16BE();
  h.height = r.U16BE();
  h.channels = r.U16BE();
  if (storage > 1) r.Fail("unknown storage " + std::to_string(storage));
  h.rle = storage == 1;
  if (h.bytesPerSample != 1 && h.bytesPerSample != 2)
    r.Fail(std::to_string(h.bytesPerSample) + " bytes per sample are not supported");
  if (dimension < 1 || dimension > 3) r.Fail("bad dimension " + std::to_string(dimension));
  // Dimensions the file does not use are overwritten before the checks below, so whatever their
  // header fields hold cannot get the picture refused.
  if (dimension == 1) h.height = 1;
  if (dimension < 3) h.channels = 1;
  if (h.channels < 1 || h.channels > 4)
    r.Fail(std::to_string(h.channels) + " channels are not supported");
  r.Seek(104);
  const uint32_t colormap = r.U32BE();
  if (colormap != 0) r.Fail("colour-map images are not supported");
  if (h.width == 0 || h.height == 0)
    r.Fail("invalid picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  return h;
}

TDecodeResult DecodeSgi(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TSgiHeader h = ParseSgiHeader(r);
  const uint64_t rowCount = uint64_t(h.height) * uint64_t(h.channels);
  std::vector<uint32_t> starts, lengths;
  r.Seek(kHeaderSize);
  if (h.rle) {
    // Two tables of one word per channel row: where each row starts and its length.
    if (!r.Has(rowCount * 8)) r.Fail("the file ends inside the row tables");
    starts.resize(rowCount);
    lengths.resize(rowCount);
    for (auto& s : starts) s = r.U32BE();
    for (auto& l : lengths) l = r.U32BE();
  }
  // A two-sample run gives at most 127 samples.
  CheckDecodeBudget(h.width, h.height, double(h.channels) * h.bytesPerSample,
                    bytes.size() - r.Pos(), h.rle ? 127 : 1, kFormat);
  bitmap.SetSize(h.width, h.height);
  // One- and three-channel pictures never write alpha, so it must start at 255. With an alpha
  // channel it starts at 0, which leaves rows that are never reached transparent.
  bitmap.Clear(Color32(0, 0, 0, h.channels == 2 || h.channels == 4 ? 0 : 255));
  TRow row(size_t(h.width));
  int done = 0;
  for (int fileRow = 0; fileRow < h.height; ++fileRow, ++done) {
    CheckStop(stop, kFormat);
    TColor32* out = bitmap.ScanLine(h.height - 1 - fileRow);
    bool ok = true;
    for (int z = 0; z < h.channels && ok; ++z) {
      // The tables run in the same order as the planes: with a height of 50, row 3 of channel 2 is
      // entry 103.
      const size_t i = size_t(z) * size_t(h.height) + size_t(fileRow);
      ok = h.rle ? RleRow(bytes, h, starts[i], lengths[i], row) : VerbatimRow(bytes, h, z, fileRow, row);
      if (ok) PutChannel(h, z, row, out);
    }
    // Leaving here skips the loop's ++done, so done counts complete rows only and a failure in the
    // first row leaves it at 0.
    if (!ok) break;
  }
  bitmap.Changed();
  if (done == 0) r.Fail("the pixel data of the first row is missing or broken");
  TDecodeResult result;
  result.Incomplete = done < h.height;
  return result;
}

uint64_t TSgiReader::DecodeBytes(TByteSpan head) const {
  TByteReader r(head, kFormat);
  try {
    const TSgiHeader h = ParseSgiHeader(r);
    // Run-length rows may lie anywhere their 32-bit offsets point.
    if (h.rle) return kWholeFile;
    // Verbatim planes follow the header without gaps: 100 x 50 with three one-byte channels needs
    // 512 + 15000 = 15512 bytes.
    return kHeaderSize + uint64_t(h.width) * uint64_t(h.height) * uint64_t(h.channels) * uint64_t(h.bytesPerSample);
  } catch (const EImageError&) {
    return head.size();
  }
}

std::unique_ptr<TPictureReader> MakeSgiReader(std::string_view) {
  return std::make_unique<TSgiReader>();
}

}  // namespace lumaro
