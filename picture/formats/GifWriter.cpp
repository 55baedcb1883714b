#include "picture/formats/GifWriter.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/FileIO.h"

namespace lumaro {

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFF;
// libimagequant's trade of time for palette quality, 1 (slowest) to 10. Its
// default: on a 3 MP photo the fastest setting saved a quarter of the time
// (mapping the pixels dominates) and lost 1.5 dB.
constexpr int kQuantizeSpeed = 4;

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
  if (colours.empty()) colours.push_back(0);
  return colours;
}

GifColorType ToGif(uint32_t rgb) {
  return GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
}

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

// libimagequant reads the picture a row at a time through this, so that no
// second copy of a large picture is made; transparent pixels are handed over
// as the one fully transparent colour, so that their hidden RGB takes no share
// of the palette.
void ReadRow(liq_color out[], int row, int width, void* user) {
  const TColor32* src = static_cast<const TBitmap32*>(user)->ScanLine(row);
  for (int x = 0; x < width; ++x) {
    const TColor32 c = src[x];
    out[x] = IsTransparent(c) ? liq_color{0, 0, 0, 0} : liq_color{RedOf(c), GreenOf(c), BlueOf(c), 255};
  }
}

struct TLiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using TLiq = std::unique_ptr<T, TLiqFree>;

// The opaque entry nearest to c, for the rare opaque pixel that the remap
// gave the transparent entry.
GifByteType NearestOpaque(const TIndexed& indexed, TColor32 c) {
  int best = indexed.transparent == 0 ? 1 : 0, bestDist = 1 << 30;
  for (size_t i = 0; i < indexed.palette.size(); ++i) {
    if (int(i) == indexed.transparent) continue;
    const GifColorType& p = indexed.palette[i];
    const int dr = RedOf(c) - p.Red, dg = GreenOf(c) - p.Green, db = BlueOf(c) - p.Blue;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) bestDist = d, best = int(i);
  }
  return GifByteType(best);
}

[[noreturn]] void FailPalette(liq_error error) {
  throw EImageError(error == LIQ_OUT_OF_MEMORY ? "GIF: out of memory while making the palette"
                                               : "GIF: the palette cannot be made");
}

// A richer picture gets libimagequant's palette: a median cut weighted towards
// the smooth areas where banding shows, refined by k-means in full precision,
// then mapped with serpentine Floyd-Steinberg error diffusion. The palette
// holds at most 256 entries; with transparent pixels one of them is a fixed
// fully transparent entry, which those pixels, and only those, are given.
TIndexed MapQuantized(const TBitmap32& bitmap, bool anyTransparent) {
  TLiq<liq_attr> attr(liq_attr_create());
  if (!attr) throw EImageError("GIF: the palette maker cannot run on this processor");
  liq_set_max_colors(attr.get(), 256);
  liq_set_speed(attr.get(), kQuantizeSpeed);
  TLiq<liq_image> image(liq_image_create_custom(attr.get(), ReadRow, const_cast<TBitmap32*>(&bitmap),
                                                bitmap.Width(), bitmap.Height(), 0));
  if (!image) FailPalette(LIQ_OUT_OF_MEMORY);
  if (anyTransparent) liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 0});
  liq_result* raw = nullptr;
  if (const liq_error error = liq_image_quantize(image.get(), attr.get(), &raw); error != LIQ_OK) FailPalette(error);
  TLiq<liq_result> result(raw);
  liq_set_dithering_level(result.get(), 1.0f);

  TIndexed out;
  out.pixels.resize(bitmap.PixelCount());
  if (const liq_error error = liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size());
      error != LIQ_OK)
    FailPalette(error);
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    if (c.a == 0 && anyTransparent && out.transparent < 0) out.transparent = int(i);
    out.palette.push_back(GifColorType{c.r, c.g, c.b});
  }
  if (anyTransparent && out.transparent < 0) throw EImageError("GIF: the palette has no transparent entry");
  // The remap picks by nearness, alpha included; the alpha threshold decides
  // which pixels are transparent.
  if (anyTransparent)
    for (size_t i = 0; i < out.pixels.size(); ++i) {
      const TColor32 c = bitmap.Bits()[i];
      if (IsTransparent(c))
        out.pixels[i] = GifByteType(out.transparent);
      else if (out.pixels[i] == out.transparent)
        out.pixels[i] = NearestOpaque(out, c);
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
  const TIndexed indexed = few.empty() ? MapQuantized(bitmap, anyTransparent)
                                       : MapExactly(bitmap, few, transparentSlot);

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
  EGifSetGifVersion(file.gif, indexed.transparent >= 0);
  const int screen = EGifPutScreenDesc(file.gif, bitmap.Width(), bitmap.Height(), bits, 0, map);
  GifFreeMapObject(map);  // the screen description keeps its own copy
  if (screen != GIF_OK) Fail(file.gif->Error);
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
  GifFileType* gif = file.gif;
  file.gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
  return bytes;
}

void WriteGif(const TBitmap32& bitmap, const std::string& path) {
  const std::vector<uint8_t> bytes = EncodeGif(bitmap);
  WriteFileAtomic(path, bytes);
}

}  // namespace lumaro
