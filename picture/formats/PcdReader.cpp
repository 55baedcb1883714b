#include "picture/formats/PcdReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "PCD";
constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr size_t kSignatureOffset = 0x800;
constexpr size_t kRotationOffset = 0xE02;
// The base image starts at sector 96 of 2048 bytes.
constexpr size_t kBaseOffset = 96 * 2048;
// Each pair of rows: two luma rows, then one row of each chroma plane.
constexpr size_t kPairBytes = kBaseWidth * 2 + kBaseWidth / 2 * 2;

uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Puts the base image, as stored, turned by quarter turns counter-clockwise.
void PutTurned(const TBitmap32& stored, int turns, TBitmap32& out) {
  const int w = stored.Width(), h = stored.Height();
  if (turns % 2) out.SetSize(h, w); else out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const TColor32* s = stored.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      switch (turns) {
        case 1: out.SetPixel(y, w - 1 - x, s[x]); break;
        case 2: out.SetPixel(w - 1 - x, h - 1 - y, s[x]); break;
        case 3: out.SetPixel(h - 1 - y, x, s[x]); break;
        default: out.SetPixel(x, y, s[x]); break;
      }
    }
  }
}

}  // namespace

TColor32 PhotoYccToRgb(uint8_t luma, uint8_t chroma1, uint8_t chroma2) {
  // Kodak's PhotoYCC: luma scaled by 1.3584, chroma centred on 156 and 137.
  const double l = 1.3584 * luma;
  const double c1 = 2.2179 * (chroma1 - 156.0);
  const double c2 = 1.8215 * (chroma2 - 137.0);
  return Color32(Clamp8(l + c2), Clamp8(l - 0.194 * c1 - 0.509 * c2), Clamp8(l + c1));
}

TPcdHeader ParsePcdHeader(TByteReader& r) {
  if (r.Size() < kRotationOffset + 1) r.Fail("the file is too short for a Photo-CD header");
  r.Seek(kSignatureOffset);
  const TByteSpan sig = r.Take(7);
  if (std::memcmp(sig.data(), "PCD_IPI", 7) != 0) r.Fail("not a Photo-CD image pack (no PCD_IPI signature)");
  r.Seek(kRotationOffset);
  TPcdHeader h;
  // The code says how the picture was turned when scanned; 1 needs a quarter
  // turn counter-clockwise to stand upright, 3 a quarter turn clockwise.
  h.rotation = r.U8() & 3;
  if (h.rotation % 2) std::swap(h.width, h.height);
  return h;
}

void DecodePcd(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TPcdHeader h = ParsePcdHeader(r);
  if (bytes.size() < kBaseOffset + kPairBytes) r.Fail("the file ends before the base image");
  TBitmap32 stored(kBaseWidth, kBaseHeight);
  stored.Clear(Color32(0, 0, 0));
  r.Seek(kBaseOffset);
  int pairs = 0;
  for (; pairs < kBaseHeight / 2 && r.Has(kPairBytes); ++pairs) {
    CheckStop(stop, kFormat);
    const uint8_t* luma = r.Take(kPairBytes).data();
    const uint8_t* c1 = luma + 2 * kBaseWidth;
    const uint8_t* c2 = c1 + kBaseWidth / 2;
    for (int dy = 0; dy < 2; ++dy) {
      TColor32* out = stored.ScanLine(pairs * 2 + dy);
      for (int x = 0; x < kBaseWidth; ++x)
        out[x] = PhotoYccToRgb(luma[dy * kBaseWidth + x], c1[x / 2], c2[x / 2]);
    }
  }
  PutTurned(stored, h.rotation, bitmap);
  bitmap.Changed();
}

uint64_t TPcdReader::DecodeBytes(TByteSpan) const {
  return kBaseOffset + uint64_t(kBaseHeight / 2) * kPairBytes;
}

std::unique_ptr<TPictureReader> MakePcdReader(std::string_view) {
  return std::make_unique<TPcdReader>();
}

}  // namespace lumaro
