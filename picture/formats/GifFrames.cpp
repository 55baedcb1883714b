// The frames of an animated GIF. giflib reads the blocks one after another;
// each frame is drawn on the one canvas as it is decoded, and the disposal
// of the frame before it is applied first: kept, cleared to transparent, or
// the part under it put back as it was (the only part saved).
#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/formats/FrameSource.h"
#include "picture/formats/GifCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "GIF";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

// The facts of the file from its blocks alone, through the bounds-checked
// reader: screen size, loop extension, the frames and their delays. A frame
// whose data the file cuts short is not counted.
struct TGifScan {
  TAnimationFacts facts;
  bool ok = false;
};

TGifScan ScanGif(TByteSpan bytes) {
  TGifScan scan;
  TByteReader r(bytes, kFormat);
  try {
    const TByteSpan magic = r.Take(6);
    if (std::memcmp(magic.data(), "GIF8", 4) != 0) return scan;
    scan.facts.Width = r.U16LE();
    scan.facts.Height = r.U16LE();
    const uint8_t flags = r.U8();
    r.Skip(2);
    auto table = [](uint8_t f) -> uint64_t { return (f & 0x80) ? 3u << ((f & 7) + 1) : 0; };
    r.Skip(table(flags));
    auto skipBlocks = [&r] {
      for (uint8_t n = r.U8(); n != 0; n = r.U8()) r.Skip(n);
    };
    scan.facts.LoopCount = 1;  // without the loop extension a GIF plays once
    int delayMs = 0;
    bool firstFrame = true;
    while (r.Remaining() > 0) {
      const uint8_t kind = r.U8();
      if (kind == 0x3B) break;
      if (kind == 0x21) {
        const uint8_t label = r.U8();
        const size_t at = r.Pos();
        if (label == 0xF9 && r.Remaining() >= 5 && bytes[at] >= 4) {
          const GifByteType ext[5] = {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3], bytes[at + 4]};
          delayMs = ReadGifControl(ext).DelayMs;
        } else if (label == 0xFF && r.Remaining() >= 16 && bytes[at] == 11 &&
                   std::memcmp(bytes.data() + at + 1, "NETSCAPE2.0", 11) == 0 && bytes[at + 12] >= 3 &&
                   bytes[at + 13] == 1) {
          // The number of repeats after the first play; 0 repeats forever.
          const int repeats = bytes[at + 14] | (bytes[at + 15] << 8);
          scan.facts.LoopCount = repeats == 0 ? 0 : repeats + 1;
        }
        skipBlocks();
      } else if (kind == 0x2C) {
        r.Skip(4);
        const int w = r.U16LE(), h = r.U16LE();
        const uint8_t frameFlags = r.U8();
        r.Skip(table(frameFlags));
        r.Skip(1);  // the minimum code size
        skipBlocks();
        if (firstFrame && (scan.facts.Width == 0 || scan.facts.Height == 0)) {
          scan.facts.Width = w;
          scan.facts.Height = h;
        }
        firstFrame = false;
        ++scan.facts.FrameCount;
        scan.facts.TotalMs += PlayedDelayMs(delayMs);
        delayMs = 0;
      } else {
        break;  // not a block: the rest is not GIF
      }
    }
  } catch (const EImageError&) {
    // cut short: the frames counted so far stand
  }
  scan.ok = scan.facts.FrameCount > 0;
  return scan;
}

struct TGifRead {
  TByteSpan bytes;
  size_t pos = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<TGifRead*>(gif->UserData);
  const size_t n = std::min(size_t(std::max(count, 0)), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
  return int(n);
}

// The part of the canvas a frame covers, clipped to it.
struct TRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

class TGifFrames final : public TFrameSource {
 public:
  TGifFrames(std::vector<uint8_t> bytes, const TAnimationFacts& facts, const TDecodeOptions& options)
      : bytes_(std::move(bytes)), options_(options) {
    facts_ = facts;
  }
  ~TGifFrames() override { Close(); }

  std::string Name() const override { return kFormat; }

  void Rewind() override {
    Close();
    ended_ = false;
  }

  bool Next(TBitmap32& canvas, int& delayMs) override {
    if (ended_) return false;
    if (!gif_) Open();
    TGifControl control;
    for (;;) {
      ThrowIfStopped(options_, kFormat);
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) FailCode(gif_->Error);
      if (type == TERMINATE_RECORD_TYPE) {
        ended_ = true;
        return false;
      }
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif_, &code, &ext) == GIF_ERROR) FailCode(gif_->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE) control = ReadGifControl(ext);
        while (ext)
          if (DGifGetExtensionNext(gif_, &ext) == GIF_ERROR) FailCode(gif_->Error);
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) FailCode(gif_->Error);
      DrawFrame(control);
      // giflib keeps a record (and a copy of the colour table) of every frame
      // descriptor it read; an endless animation must not pile them up.
      GifFreeSavedImages(gif_);
      gif_->ImageCount = 0;
      canvas = canvas_;
      delayMs = control.DelayMs;
      return true;
    }
  }

 private:
  [[noreturn]] static void FailCode(int code) {
    const char* text = GifErrorString(code);
    Fail(text ? text : "cannot decode the file");
  }

  // The file from its start and a clear canvas, made at the first frame (a
  // source opened for its facts alone allocates nothing of the canvas).
  void Open() {
    read_ = {TByteSpan(bytes_.data(), bytes_.size()), 0};
    int err = 0;
    gif_ = DGifOpen(&read_, ReadGifBytes, &err);
    if (!gif_) FailCode(err);
    canvas_.SetSize(facts_.Width, facts_.Height);
    canvas_.Clear(0);
    dispose_ = {};
    disposal_ = 0;
  }

  void Close() {
    int err = 0;
    if (gif_) DGifCloseFile(gif_, &err);
    gif_ = nullptr;
  }

  void DrawFrame(const TGifControl& control) {
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width <= 0 || frame.Height <= 0) Fail("a frame is empty");
    // The frame's rows are all decoded, inside the canvas or not: its area
    // is what its data can fill at most, and within the work budget.
    const uint64_t area = uint64_t(frame.Width) * uint64_t(frame.Height);
    const uint64_t left = bytes_.size() - read_.pos;
    if (area > kFrameWorkPixels || area > SaturatingMul(left, kGifPixelsPerByte))
      Fail("a frame claims more pixels than its data can hold");

    // What the frame before asked to be done with its part.
    if (disposal_ == 2) {
      for (int y = dispose_.y0; y < dispose_.y1; ++y)
        std::fill(canvas_.ScanLine(y) + dispose_.x0, canvas_.ScanLine(y) + dispose_.x1, TColor32(0));
    } else if (disposal_ == 3) {
      Restore();
    }

    const int w = canvas_.Width(), h = canvas_.Height();
    TRect rect{std::clamp(frame.Left, 0, w), std::clamp(frame.Top, 0, h), 0, 0};
    rect.x1 = std::clamp(frame.Left + frame.Width, rect.x0, w);
    rect.y1 = std::clamp(frame.Top + frame.Height, rect.y0, h);
    if (control.Disposal == 3) Save(rect);

    TColor32 palette[256];
    GifPalette(frame.ColorMap ? frame.ColorMap : gif_->SColorMap, control.Transparent, palette);
    line_.resize(size_t(frame.Width));
    for (int n = 0; n < frame.Height; ++n) {
      ThrowIfStopped(options_, kFormat);
      if (DGifGetLine(gif_, line_.data(), frame.Width) == GIF_ERROR) FailCode(gif_->Error);
      const int y = frame.Top + (frame.Interlace ? GifInterlacedRow(n, frame.Height) : n);
      if (y < rect.y0 || y >= rect.y1) continue;
      TColor32* out = canvas_.ScanLine(y);
      for (int x = rect.x0; x < rect.x1; ++x) {
        const GifPixelType index = line_[size_t(x - frame.Left)];
        if (int(index) != control.Transparent) out[x] = palette[index];
      }
    }
    disposal_ = control.Disposal;
    dispose_ = rect;
  }

  void Save(const TRect& rect) {
    saved_.resize(rect.Empty() ? 0 : size_t(rect.x1 - rect.x0) * size_t(rect.y1 - rect.y0));
    size_t at = 0;
    for (int y = rect.y0; y < rect.y1 && !rect.Empty(); ++y, at += size_t(rect.x1 - rect.x0))
      std::copy(canvas_.ScanLine(y) + rect.x0, canvas_.ScanLine(y) + rect.x1, saved_.begin() + ptrdiff_t(at));
  }

  void Restore() {
    const TRect& rect = dispose_;
    size_t at = 0;
    for (int y = rect.y0; y < rect.y1 && !rect.Empty(); ++y, at += size_t(rect.x1 - rect.x0))
      std::copy(saved_.begin() + ptrdiff_t(at), saved_.begin() + ptrdiff_t(at + size_t(rect.x1 - rect.x0)),
                canvas_.ScanLine(y) + rect.x0);
  }

  std::vector<uint8_t> bytes_;
  TDecodeOptions options_;
  TGifRead read_;
  GifFileType* gif_ = nullptr;
  TBitmap32 canvas_;
  std::vector<TColor32> saved_;  // the part under a frame disposed by restoring
  std::vector<GifPixelType> line_;
  TRect dispose_;                // the part of the frame before
  int disposal_ = 0;             // its disposal
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TFrameSource> OpenGifFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  const TGifScan scan = ScanGif(TByteSpan(bytes.data(), bytes.size()));
  if (!scan.ok || scan.facts.FrameCount < 2) return nullptr;
  const TAnimationFacts& f = scan.facts;
  CheckImageSize(f.Width, f.Height, kFormat);
  // A canvas its data could not begin to fill is left to the still reader,
  // which shows the rows the file can hold.
  if (uint64_t(f.Width) * uint64_t(f.Height) > SaturatingMul(bytes.size(), kGifPixelsPerByte)) return nullptr;
  return std::make_unique<TGifFrames>(std::move(bytes), f, options);
}

}  // namespace lumaro
