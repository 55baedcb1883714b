#include "picture/formats/GifReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/formats/GifCommon.h"

namespace lumaro {

namespace {

// The file as the decoder reads it. The library reads a data sub-block whole
// and fails on one cut short, so the rows of a file that ends inside its
// first frame's pixel data would be lost; such a file is read as if its last
// sub-block were as long as what is left, followed by the end of the data
// and of the file.
struct TGifSource {
  TByteSpan bytes;
  size_t pos = 0;
  size_t patchAt = SIZE_MAX;  // the cut sub-block's length byte, read as patchValue
  uint8_t patchValue = 0;
  bool cut = false;  // the bytes are followed by a block terminator and a trailer
};

constexpr uint8_t kCutTail[] = {0x00, 0x3B};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<TGifSource*>(gif->UserData);
  const size_t total = src->bytes.size() + (src->cut ? sizeof(kCutTail) : 0);
  const size_t n = std::min(size_t(std::max(count, 0)), total - std::min(total, src->pos));
  for (size_t i = 0; i < n; ++i, ++src->pos) {
    const size_t at = src->pos;
    out[i] = at == src->patchAt ? src->patchValue
             : at < src->bytes.size() ? src->bytes[at]
                                      : kCutTail[at - src->bytes.size()];
  }
  return int(n);
}

// Walks the blocks up to the first frame's pixel data; when the file ends
// inside that data, marks where (see TGifSource). A file cut anywhere else is
// left for the library to refuse.
void FindCutPixelData(TGifSource& src) {
  const TByteSpan b = src.bytes;
  auto table = [](uint8_t flags) -> size_t { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; };
  size_t pos = 13;
  if (b.size() < pos) return;
  pos += table(b[10]);
  auto skipBlocks = [&](bool pixels) {
    while (pos < b.size()) {
      const size_t length = b[pos];
      if (length == 0) {
        ++pos;
        return true;
      }
      if (length > b.size() - pos - 1) {
        if (pixels) {
          src.patchAt = pos;
          src.patchValue = uint8_t(b.size() - pos - 1);
          src.cut = true;
        }
        return false;
      }
      pos += 1 + length;
    }
    if (pixels) src.cut = true;  // the data ends right before a length byte
    return false;
  };
  while (pos < b.size()) {
    const uint8_t kind = b[pos++];
    if (kind == 0x21) {  // an extension: its label, then sub-blocks
      ++pos;
      if (!skipBlocks(false)) return;
    } else if (kind == 0x2C) {  // the first frame: descriptor, colours, code size, data
      if (b.size() - pos < 9) return;
      pos += 9;
      pos += table(b[pos - 1]);
      if (pos >= b.size()) return;
      ++pos;  // the minimum code size
      skipBlocks(true);
      return;
    } else {
      return;
    }
  }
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

// The open file with its first frame's descriptor read; transparent is the
// index its graphics control extension makes transparent, or -1.
void OpenFirstFrame(TGifSource& src, TGifCloser& closer, int& transparent) {
  int err = 0;
  closer.gif = DGifOpen(&src, ReadGif, &err);
  GifFileType* gif = closer.gif;
  if (!gif) Fail(err);
  transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) Fail(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw EImageError("GIF: the file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) Fail(gif->Error);
      // A control block too short to hold the index leaves it as it was.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = ReadGifControl(ext).Transparent;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) Fail(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(gif->Error);
    return;
  }
}

// The screen's size; without one, the first frame's.
TPictureSize ScreenSize(const GifFileType* gif) {
  if (gif->SWidth > 0 && gif->SHeight > 0) return {gif->SWidth, gif->SHeight};
  return {gif->Image.Width, gif->Image.Height};
}

class TGifReader final : public TPictureReader {
 public:
  std::string Name() const override { return "GIF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodeGif(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryGifSize(bytes); }
};

}  // namespace

TDecodeResult DecodeGif(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  if (bytes.empty()) throw EImageError("GIF: the file is empty");
  TGifSource src;
  src.bytes = bytes;
  FindCutPixelData(src);
  TGifCloser closer{nullptr};
  int transparent = -1;
  OpenFirstFrame(src, closer, transparent);
  GifFileType* gif = closer.gif;

  const GifImageDesc& frame = gif->Image;
  const TPictureSize screen = ScreenSize(gif);
  const int width = screen.Width;
  CheckImageSize(width, screen.Height, "GIF");
  if (frame.Width <= 0 || frame.Height <= 0) throw EImageError("GIF: the first frame is empty");
  const int height = RowsWithinBudget(width, screen.Height,
                                      SaturatingMul(bytes.size(), kGifPixelsPerByte), "GIF");
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  TColor32 palette[256];
  GifPalette(map, transparent, palette);

  bitmap.SetSize(width, height);
  // The screen outside the frame is transparent; the frame's own rows are
  // cleared only where no data reaches them.
  const int x0 = std::clamp(frame.Left, 0, width), x1 = std::clamp(frame.Left + frame.Width, x0, width);
  std::vector<uint8_t> written(size_t(height), 0);
  std::vector<GifPixelType> line(size_t(frame.Width));
  int decoded = 0;
  bool incomplete = height < screen.Height;
  for (int n = 0; n < frame.Height; ++n) {
    ThrowIfStopped(options, "GIF");
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
      if (decoded == 0) Fail(gif->Error);
      incomplete = true;
      break;  // show the rows that arrived
    }
    ++decoded;
    const int y = frame.Top + (frame.Interlace ? GifInterlacedRow(n, frame.Height) : n);
    if (y < 0 || y >= height) continue;
    TColor32* out = bitmap.ScanLine(y);
    std::fill(out, out + x0, TColor32(0));
    for (int x = x0; x < x1; ++x) out[x] = palette[line[size_t(x - x0)]];
    std::fill(out + x1, out + width, TColor32(0));
    written[size_t(y)] = 1;
  }
  for (int y = 0; y < height; ++y)
    if (!written[size_t(y)]) std::fill_n(bitmap.ScanLine(y), width, TColor32(0));
  bitmap.Changed();
  return {incomplete};
}

TPictureSize QueryGifSize(TByteSpan bytes) {
  if (bytes.empty()) throw EImageError("GIF: the file is empty");
  TGifSource src;
  src.bytes = bytes;
  TGifCloser closer{nullptr};
  int transparent = -1;
  OpenFirstFrame(src, closer, transparent);
  return ScreenSize(closer.gif);
}

std::unique_ptr<TPictureReader> MakeGifReader(std::string_view) {
  return std::make_unique<TGifReader>();
}

}  // namespace lumaro
