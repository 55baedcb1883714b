/*
 * Decodes the first frame of a GIF held in memory into a 32-bit bitmap the size of the logical
 * screen, using giflib. giflib pulls its input through ReadGif, which advances a cursor over the
 * byte span. DecodeGif walks the records up to the first image descriptor, noting a transparent
 * index on the way, then builds a 256-entry palette and maps the lines through it. A frame cut off
 * after at least one good line is shown as far as it goes; other failures become EImageError.
 */
#include "view/formats/GifReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumaro {

namespace {

struct TGifSource {
  TByteSpan bytes;
  size_t pos = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<TGifSource*>(gif->UserData);
  // pos never passes the end, so the subtraction cannot wrap; a short count is how giflib learns
  // that the input ran out.
  const size_t n = std::min(size_t(std::max(count, 0)), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
  return int(n);
}

struct TGifCloser {
  GifFileType* gif;
  ~TGifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

[[noreturn]] void Fail(int code) {
  const char* text = GifErrorString(code);
  throw EImageError(std::string("GIF: ") + (text ? text : "cannot decode the file"));
}

// Row of the frame that the n-th stored row goes to.
int InterlacedRow(int n, int height) {
  // For height 10 the passes hold 2, 1, 2 and 5 rows: n = 3 skips the first two passes and becomes
  // the first row of the third, row 2.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return -1;
}

class TGifReader final : public TPictureReader {
 public:
  std::string Name() const override { return "GIF"; }
  void Load(TByteSpan bytes, TBitmap32& bitmap) const override { DecodeGif(bytes, bitmap); }
};

}  // namespace

void DecodeGif(TByteSpan bytes, TBitmap32& bitmap) {
  if (bytes.empty()) throw EImageError("GIF: the file is empty");
  TGifSource src;
  src.bytes = bytes;
  int err = 0;
  TGifCloser closer{DGifOpen(&src, ReadGif, &err)};
  GifFileType* gif = closer.gif;
  if (!gif) Fail(err);

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) Fail(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw EImageError("GIF: the file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) Fail(gif->Error);
      // Byte 0 is the block length, bit 0 of byte 1 says whether a transparent index is given, and
      // byte 4 is that index. A later block replaces an earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
        transparent = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be read off before the next record type can be.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) Fail(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(gif->Error);
    break;
  }

  const GifImageDesc& frame = gif->Image;
  int width = gif->SWidth, height = gif->SHeight;
  if (width <= 0 || height <= 0) {  // no screen size: the frame decides
    width = frame.Width;
    height = frame.Height;
  }
  CheckImageSize(width, height, "GIF");
  if (frame.Width <= 0 || frame.Height <= 0) throw EImageError("GIF: the first frame is empty");
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  TColor32 palette[256];
  for (int i = 0; i < 256; ++i) {
    // Without a colour table the indices are taken as grey levels.
    palette[i] = Color32(uint8_t(i), uint8_t(i), uint8_t(i));
    // Indices past the end of the map become black, so every byte value a line can hold has an
    // entry.
    if (map && i < map->ColorCount) {
      const GifColorType& c = map->Colors[i];
      palette[i] = Color32(c.Red, c.Green, c.Blue);
    } else if (map) {
      palette[i] = Color32(0, 0, 0);
    }
  }
  if (transparent >= 0) palette[transparent] = 0;

  bitmap.SetSize(width, height);
  // The frame may cover just part of the screen; what it leaves out stays transparent.
  bitmap.Clear(0);
  std::vector<GifPixelType> line(size_t(frame.Width));
  int decoded = 0;
  for (int n = 0; n < frame.Height; ++n) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
      if (decoded == 0) Fail(gif->Error);
      break;  // show the rows that arrived
    }
    ++decoded;
    const int y = frame.Top + (frame.Interlace ? InterlacedRow(n, frame.Height) : n);
    if (y < 0 || y >= height) continue;
    TColor32* out = bitmap.ScanLine(y);
    const int x0 = frame.Left, x1 = std::min(width, frame.Left + frame.Width);
    for (int x = x0; x < x1; ++x) out[x] = palette[line[size_t(x - x0)]];
  }
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeGifReader(std::string_view) {
  return std::make_unique<TGifReader>();
}

}  // namespace lumaro
