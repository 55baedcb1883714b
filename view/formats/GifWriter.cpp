/*
 * Encodes a 32-bit bitmap as a single-frame GIF, in memory first and then to a file. EncodeGif
 * counts the distinct opaque colours: if they fit the palette, MapExactly keeps them unchanged,
 * otherwise MapDithered builds a median-cut palette and spreads the rounding error with the help
 * of TNearest. Both return a TIndexed, which is then fed to giflib in the order the format
 * demands: screen with palette, transparency extension, image descriptor, lines, close. giflib's
 * output is collected through WriteToVector.
 */
#include "view/formats/GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "sysinfo/FileIO.h"

namespace lumaro {

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFF;

// GIF pixels are either opaque or transparent, so alpha is cut at the middle: 127 is transparent,
// 128 opaque.
bool IsTransparent(TColor32 c) { return AlphaOf(c) < 128; }

// A palette and one index per pixel, rows from the top.
struct TIndexed {
  std::vector<GifColorType> palette;
  std::vector<GifByteType> pixels;
  int transparent = -1;
};

// Up to limit distinct opaque colours, in order of appearance; empty when the
// picture has more.
std::vector<uint32_t> FewColours(const TBitmap32& bitmap, size_t limit) {
  std::unordered_map<uint32_t, int> seen;
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < bitmap.PixelCount(); ++i) {
    const TColor32 c = bitmap.Bits()[i];
    if (IsTransparent(c)) continue;
    if (seen.emplace(c & kRgbMask, 0).second) {
      colours.push_back(c & kRgbMask);
      if (colours.size() > limit) return {};
    }
  }
  // A wholly transparent picture gets one black entry, because an empty result already means too
  // many colours.
  if (colours.empty()) colours.push_back(0);
  return colours;
}

GifColorType ToGif(uint32_t rgb) {
  return GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
}

// colours must hold every opaque colour of the bitmap, or index.at throws. transparent must be -1
// or colours.size(), because the extra palette entry is appended at exactly that index.
TIndexed MapExactly(const TBitmap32& bitmap, const std::vector<uint32_t>& colours, int transparent) {
  TIndexed out;
  out.transparent = transparent;
  std::unordered_map<uint32_t, GifByteType> index;
  for (uint32_t c : colours) {
    index.emplace(c, GifByteType(out.palette.size()));
    out.palette.push_back(ToGif(c));
  }
  if (transparent >= 0) out.palette.push_back(GifColorType{0, 0, 0});
  out.pixels.resize(bitmap.PixelCount());
  for (size_t i = 0; i < bitmap.PixelCount(); ++i) {
    const TColor32 c = bitmap.Bits()[i];
    out.pixels[i] = IsTransparent(c) ? GifByteType(transparent) : index.at(c & kRgbMask);
  }
  return out;
}

// Nearest palette entry by squared distance, remembered per 15-bit colour so
// that each of the 32768 boxes is searched once.
class TNearest {
 public:
  explicit TNearest(const std::vector<GifColorType>& palette) : palette_(palette) { cache_.fill(-1); }
  int Find(int r, int g, int b) {
    // Five bits per channel: (255, 128, 7) gives 31, 16 and 0, so key 32256. The first colour
    // looked up in a box settles the answer for all others in it.
    const int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    if (cache_[size_t(key)] >= 0) return cache_[size_t(key)];
    int best = 0, bestDist = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
      const int dr = r - palette_[i].Red, dg = g - palette_[i].Green, db = b - palette_[i].Blue;
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDist) bestDist = d, best = int(i);
    }
    cache_[size_t(key)] = int16_t(best);
    return best;
  }

 private:
  // Refers to the caller's vector, which must outlive this object and stay unchanged, as the
  // cached results are indices into it.
  const std::vector<GifColorType>& palette_;
  std::array<int16_t, 32768> cache_;
};

std::vector<GifColorType> MedianCutPalette(const TBitmap32& bitmap, int colours) {
  const size_t n = bitmap.PixelCount();
  // giflib's quantizer wants one plane per channel. scratch receives its own index per pixel,
  // which is not used, since the dithering picks the indices itself.
  std::vector<GifByteType> r(n), g(n), b(n), scratch(n);
  for (size_t i = 0; i < n; ++i) {
    const TColor32 c = bitmap.Bits()[i];
    r[i] = RedOf(c), g[i] = GreenOf(c), b[i] = BlueOf(c);
  }
  std::vector<GifColorType> palette(static_cast<size_t>(colours));
  int size = colours;
  if (GifQuantizeBuffer(unsigned(bitmap.Width()), unsigned(bitmap.Height()), &size, r.data(), g.data(),
                        b.data(), scratch.data(), palette.data()) != GIF_OK)
    throw EImageError("GIF: the palette cannot be made (out of memory)");
  palette.resize(size_t(std::clamp(size, 1, colours)));
  return palette;
}

// Floyd-Steinberg: each pixel's error goes 7/16 right, 3/16 down-left, 5/16
// down and 1/16 down-right; two rows of errors suffice.
TIndexed MapDithered(const TBitmap32& bitmap, int transparent) {
  TIndexed out;
  out.transparent = transparent;
  // transparent serves as a flag here: a value from 0 up reserves one entry, and the real index is
  // the one after the median-cut colours.
  out.palette = MedianCutPalette(bitmap, transparent >= 0 ? 255 : 256);
  if (transparent >= 0) {
    out.transparent = int(out.palette.size());
    out.palette.push_back(GifColorType{0, 0, 0});
  }
  TNearest nearest(out.palette);
  const int w = bitmap.Width();
  // Pixel x has its error at x + 1; the spare slot at each end takes what spills past the edges,
  // so no bounds checks are needed.
  std::vector<std::array<int, 3>> errThis(size_t(w) + 2), errNext(size_t(w) + 2);
  out.pixels.resize(bitmap.PixelCount());
  for (int y = 0; y < bitmap.Height(); ++y) {
    // After the first row's swap this holds errors already used up, which must not be added again.
    std::fill(errNext.begin(), errNext.end(), std::array<int, 3>{0, 0, 0});
    const TColor32* row = bitmap.ScanLine(y);
    GifByteType* dst = out.pixels.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      if (transparent >= 0 && IsTransparent(row[x])) {
        dst[x] = GifByteType(out.transparent);
        continue;
      }
      const std::array<int, 3>& e = errThis[size_t(x) + 1];
      // Errors are stored in sixteenths and divided on use: a difference of 10 adds 70 to the
      // right neighbour, which alone shifts it by 4.
      const int want[3] = {std::clamp(RedOf(row[x]) + e[0] / 16, 0, 255),
                           std::clamp(GreenOf(row[x]) + e[1] / 16, 0, 255),
                           std::clamp(BlueOf(row[x]) + e[2] / 16, 0, 255)};
      const int i = nearest.Find(want[0], want[1], want[2]);
      dst[x] = GifByteType(i);
      const int got[3] = {out.palette[size_t(i)].Red, out.palette[size_t(i)].Green,
                          out.palette[size_t(i)].Blue};
      for (int c = 0; c < 3; ++c) {
        const int d = want[c] - got[c];
        errThis[size_t(x) + 2][size_t(c)] += d * 7;
        errNext[size_t(x)][size_t(c)] += d * 3;
        errNext[size_t(x) + 1][size_t(c)] += d * 5;
        errNext[size_t(x) + 2][size_t(c)] += d;
      }
    }
    std::swap(errThis, errNext);
  }
  return out;
}

int WriteToVector(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

// Closes the file on every path; giflib frees its own state in the close.
struct TGifFile {
  GifFileType* gif = nullptr;
  ~TGifFile() {
    if (gif) EGifCloseFile(gif, nullptr);
  }
};

[[noreturn]] void Fail(int error) {
  const char* text = GifErrorString(error);
  throw EImageError(std::string("GIF: ") + (text ? text : "cannot encode"));
}

}  // namespace

std::vector<uint8_t> EncodeGif(const TBitmap32& bitmap) {
  if (bitmap.Empty()) throw EImageError("GIF: the picture is empty");
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EImageError("GIF: the picture is too large for the format");

  const bool anyTransparent =
      std::any_of(bitmap.Bits(), bitmap.Bits() + bitmap.PixelCount(), IsTransparent);
  const size_t limit = anyTransparent ? 255 : 256;
  const std::vector<uint32_t> few = FewColours(bitmap, limit);
  const int transparentSlot = anyTransparent ? int(few.size()) : -1;
  const TIndexed indexed = few.empty() ? MapDithered(bitmap, anyTransparent ? 0 : -1)
                                       : MapExactly(bitmap, few, transparentSlot);

  // giflib colour maps need a power-of-two size: 5 palette entries give 3 bits and a map of 8, the
  // last three black.
  const int bits = std::max(1, GifBitSize(int(indexed.palette.size())));
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) throw EImageError("GIF: out of memory");
  std::fill(map->Colors, map->Colors + map->ColorCount, GifColorType{0, 0, 0});
  std::copy(indexed.palette.begin(), indexed.palette.end(), map->Colors);

  std::vector<uint8_t> bytes;
  TGifFile file;
  int error = 0;
  file.gif = EGifOpen(&bytes, WriteToVector, &error);
  if (!file.gif) {
    GifFreeMapObject(map);
    Fail(error);
  }
  // The version goes out with the screen description, so it must be set before; transparency needs
  // a GIF89a extension.
  EGifSetGifVersion(file.gif, indexed.transparent >= 0);
  const int screen = EGifPutScreenDesc(file.gif, bitmap.Width(), bitmap.Height(), bits, 0, map);
  GifFreeMapObject(map);  // the screen description keeps its own copy
  if (screen != GIF_OK) Fail(file.gif->Error);
  // The control block applies to the image that follows, so it has to precede the descriptor.
  if (indexed.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = indexed.transparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(file.gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_OK) Fail(file.gif->Error);
  }
  if (EGifPutImageDesc(file.gif, 0, 0, bitmap.Width(), bitmap.Height(), false, nullptr) != GIF_OK)
    Fail(file.gif->Error);
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* row = const_cast<GifByteType*>(indexed.pixels.data() + size_t(y) * size_t(bitmap.Width()));
    if (EGifPutLine(file.gif, row, bitmap.Width()) != GIF_OK) Fail(file.gif->Error);
  }
  // Cleared first so that the destructor does not close the file again; closing by hand lets a
  // failure at this last step be reported.
  GifFileType* gif = file.gif;
  file.gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
  return bytes;
}

// Encoding finishes before the path is touched, so a failure there leaves an existing file as it
// was.
void WriteGif(const TBitmap32& bitmap, const std::string& path) {
  const std::vector<uint8_t> bytes = EncodeGif(bitmap);
  WriteFileAtomic(path, bytes);
}

}  // namespace lumaro
