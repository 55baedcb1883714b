#include "picture/formats/CutReader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/FileBytes.h"
#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "CUT";
constexpr size_t kHeaderSize = 6;
constexpr size_t kPaletteHeaderSize = 40;
constexpr size_t kPaletteBlock = 512;
// The longest palette file: 256 entries of six bytes after the header, none
// straddling a 512-byte block. Bytes after that are never looked at.
constexpr uint64_t kPaletteFileMax = 4 * kPaletteBlock;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Without a palette the indices become greys. Pictures that use only the
// first 2 or 16 indices get a ramp over that many levels, so that they do
// not show as near black.
std::vector<TColor32> GreyRamp(int maxIndex) {
  const int levels = maxIndex < 2 ? 2 : maxIndex < 16 ? 16 : 256;
  std::vector<TColor32> p(256, Color32(255, 255, 255));
  for (int i = 0; i < levels; ++i) {
    const uint8_t v = uint8_t(i * 255 / (levels - 1));
    p[size_t(i)] = Color32(v, v, v);
  }
  return p;
}

// One row: run codes until a zero; a code with the top bit repeats the next
// byte (low seven bits) times, otherwise that many literal bytes follow.
// Returns false when the data ends inside the row.
bool DecodeRow(TByteReader& r, std::vector<uint8_t>& row) {
  if (!r.Has(2)) return false;
  r.U16LE();  // byte count of the row; the zero code is what ends it
  size_t x = 0;
  for (;;) {
    if (!r.Has(1)) return false;
    const uint8_t code = r.U8();
    if (code == 0) return true;
    const size_t count = code & 0x7F;
    if (code & 0x80) {
      if (!r.Has(1)) return false;
      const uint8_t v = r.U8();
      for (size_t k = 0; k < count; ++k, ++x)
        if (x < row.size()) row[x] = v;
    } else {
      if (!r.Has(count)) return false;
      const TByteSpan s = r.Take(count);
      for (size_t k = 0; k < count; ++k, ++x)
        if (x < row.size()) row[x] = s[k];
    }
  }
}

}  // namespace

TCutHeader ParseCutHeader(TByteReader& r) {
  if (r.Size() < kHeaderSize) r.Fail("the file is too short for a Dr. Halo header");
  TCutHeader h;
  h.width = r.U16LE();
  h.height = r.U16LE();
  if (r.U16LE() != 0) r.Fail("not a Dr. Halo picture (reserved field is not zero)");
  if (h.width == 0 || h.height == 0)
    r.Fail("invalid picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  return h;
}

std::vector<TColor32> ParseHaloPalette(TByteSpan bytes) {
  TByteReader r(bytes, kFormat);
  if (bytes.size() < kPaletteHeaderSize || r.U8() != 'A' || r.U8() != 'H')
    r.Fail("the palette file is not a Dr. Halo palette");
  r.Seek(8);
  r.Skip(4);  // board and graphics mode
  const int maxIndex = r.U16LE();
  const int maxRed = r.U16LE(), maxGreen = r.U16LE(), maxBlue = r.U16LE();
  if (maxIndex > 255 || maxRed == 0 || maxGreen == 0 || maxBlue == 0)
    r.Fail("the palette header is invalid");
  auto scale = [](int v, int max) { return uint8_t(std::min(v, max) * 255 / max); };
  std::vector<TColor32> p(256, Color32(0, 0, 0));
  r.Seek(kPaletteHeaderSize);
  for (int i = 0; i <= maxIndex; ++i) {
    // Entries never straddle the file's 512-byte blocks.
    if (r.Pos() % kPaletteBlock + 6 > kPaletteBlock) r.Seek((r.Pos() / kPaletteBlock + 1) * kPaletteBlock);
    if (!r.Has(6)) r.Fail("the palette file ends early");
    const int red = r.U16LE(), green = r.U16LE(), blue = r.U16LE();
    p[size_t(i)] = Color32(scale(red, maxRed), scale(green, maxGreen), scale(blue, maxBlue));
  }
  return p;
}

std::string FindHaloPalette(const std::string& cutPath) {
  namespace fs = std::filesystem;
  const fs::path path(cutPath);
  const std::string wanted = Lower(path.stem().string() + ".pal");
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  // The exact spellings first; a folder scan only when they are absent.
  for (const char* ext : {".pal", ".PAL"}) {
    fs::path p = path;
    p.replace_extension(ext);
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (Lower(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path().string();
  return {};
}

TDecodeResult DecodeCutWithPalette(TByteSpan bytes, TBitmap32& bitmap, const std::vector<TColor32>& palette,
                          const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TCutHeader h = ParseCutHeader(r);
  // A two-byte run gives at most 127 pixels.
  CheckDecodeBudget(h.width, h.height, 1, bytes.size() - kHeaderSize, 127, kFormat);
  std::vector<uint8_t> pixels(size_t(h.width) * size_t(h.height), 0);
  std::vector<uint8_t> row(size_t(h.width));
  int rows = 0;
  for (; rows < h.height; ++rows) {
    CheckStop(stop, kFormat);
    std::fill(row.begin(), row.end(), 0);
    const bool whole = DecodeRow(r, row);
    std::copy(row.begin(), row.end(), pixels.begin() + long(size_t(rows) * size_t(h.width)));
    if (!whole) break;
  }
  if (rows == 0) r.Fail("the file ends before the first row of pixels");
  const std::vector<TColor32> colours =
      palette.size() >= 256 ? palette : GreyRamp(*std::max_element(pixels.begin(), pixels.end()));
  bitmap.SetSize(h.width, h.height);
  for (int y = 0; y < h.height; ++y) {
    TColor32* out = bitmap.ScanLine(y);
    const uint8_t* in = pixels.data() + size_t(y) * size_t(h.width);
    for (int x = 0; x < h.width; ++x) out[x] = colours[in[x]];
  }
  bitmap.Changed();
  TDecodeResult result;
  result.Incomplete = rows < h.height;
  return result;
}

TDecodeResult DecodeCut(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  return DecodeCutWithPalette(bytes, bitmap, {}, stop);
}

namespace {

// The palette beside path, or none. A palette file that cannot be read should
// not hide the picture.
std::vector<TColor32> CompanionPalette(const std::string& path, const std::string& format) {
  const std::string palPath = FindHaloPalette(path);
  if (palPath.empty()) return {};
  try {
    return ParseHaloPalette(TFileView(palPath, format, kPaletteFileMax).Bytes());
  } catch (const EImageError&) {
    return {};
  }
}

}  // namespace

TDecodeResult TCutReader::Load(TByteSpan bytes, TBitmap32& bitmap,
                               const TDecodeOptions& options) const {
  const std::vector<TColor32> palette =
      options.Path.empty() ? std::vector<TColor32>{} : CompanionPalette(options.Path, Name());
  return DecodeCutWithPalette(bytes, bitmap, palette, options.Stop);
}

void TCutReader::LoadFile(const std::string& path, TBitmap32& bitmap) const {
  const TFileView file(path, Name());
  TDecodeOptions options;
  options.Path = path;
  Load(file.Bytes(), bitmap, options);
}

uint64_t TCutReader::DecodeBytes(TByteSpan head) const {
  TByteReader r(head, kFormat);
  try {
    const TCutHeader h = ParseCutHeader(r);
    // Each row is led by its 16-bit byte count, so none is longer than that.
    return kHeaderSize + uint64_t(h.height) * (2 + 65535);
  } catch (const EImageError&) {
    return head.size();
  }
}

std::unique_ptr<TPictureReader> MakeCutReader(std::string_view) {
  return std::make_unique<TCutReader>();
}

}  // namespace lumaro
