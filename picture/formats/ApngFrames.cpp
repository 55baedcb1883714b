// The frames of an animated PNG. libpng as the system ships it knows nothing
// of the animation chunks, so the chunks are walked here through the
// bounds-checked reader and each frame becomes a small PNG stream of its own
// (the file's header with the frame's size, the chunks before the picture
// data that say how to read it, the frame's data as IDAT), decoded by the
// PNG reader and laid on the canvas with the frame's blend and disposal.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "picture/formats/FrameSource.h"
#include "picture/formats/PngReader.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "APNG";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

bool Is(TByteSpan type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; }

// One frame: its control chunk's fields and where its data chunks lie.
struct TApngFrame {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  int delayMs = 0;
  uint8_t dispose = 0, blend = 0;
  std::vector<TByteSpan> data;  // the compressed data, sequence numbers taken off
};

// Frame delays are fractions of a second; a zero denominator means 1/100 s.
int DelayMs(uint16_t num, uint16_t den) {
  return int(uint32_t(num) * 1000u / (den == 0 ? 100u : den));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, TByteSpan data) {
  AppendU32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendU32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

class TApngFrames final : public TFrameSource {
 public:
  TApngFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) : bytes_(std::move(bytes)), options_(options) {
    Walk();
  }

  bool Animated() const { return frames_.size() >= 2; }
  std::string Name() const override { return kFormat; }

  bool Next(TBitmap32& canvas, int& delayMs) override {
    ThrowIfStopped(options_, kFormat);
    if (next_ >= frames_.size()) return false;
    const TApngFrame& frame = frames_[next_];
    // Each play starts on a clear canvas, made at its first frame (a source
    // opened for its facts alone allocates nothing of the canvas).
    if (next_ == 0) {
      canvas_.SetSize(facts_.Width, facts_.Height);
      canvas_.Clear(0);
    }
    // What the frame before asked to be done with its part.
    if (next_ > 0) {
      const TApngFrame& before = frames_[next_ - 1];
      if (before.dispose == 1)
        Fill(before, 0);
      else if (before.dispose == 2)
        Restore(before);
    }
    DecodeFrame(frame);
    if (frame.dispose == 2) Save(frame);
    Lay(frame);
    ++next_;
    canvas = canvas_;
    delayMs = frame.delayMs;
    return true;
  }

  void Rewind() override { next_ = 0; }

 private:
  // Reads the chunks: the header, the animation control, the frames, and the
  // chunks every frame's stream needs (palette, transparency, colour).
  void Walk() {
    TByteReader r(TByteSpan(bytes_.data(), bytes_.size()), kFormat);
    r.Skip(8);
    bool sawActl = false, sawIdat = false;
    // The default picture (IDAT) is the first frame when a frame control
    // chunk comes before it; otherwise it is no part of the animation.
    bool idatIsFrame = false;
    uint32_t sequence = 0;
    try {
      while (r.Remaining() >= 12) {
        const uint32_t length = r.U32BE();
        const TByteSpan type = r.Take(4);
        const TByteSpan data = r.Take(length);
        r.Skip(4);  // the CRC: libpng checks the rebuilt stream's
        if (Is(type, "IHDR")) {
          if (length != 13) Fail("the header chunk is malformed");
          header_.assign(data.begin(), data.end());
          facts_.Width = int(LoadU32(data, 0, true));
          facts_.Height = int(LoadU32(data, 4, true));
        } else if (Is(type, "acTL")) {
          if (length != 8 || sawIdat) continue;
          sawActl = true;
          // The claimed frame count is not trusted: the frames are counted.
          const uint32_t plays = LoadU32(data, 4, true);
          facts_.LoopCount = plays > uint32_t(INT32_MAX) ? 0 : int(plays);
        } else if (Is(type, "fcTL")) {
          if (!sawActl || length != 26) continue;
          if (LoadU32(data, 0, true) != sequence++) Fail("the frames are out of order");
          TApngFrame frame;
          frame.width = LoadU32(data, 4, true);
          frame.height = LoadU32(data, 8, true);
          frame.x = LoadU32(data, 12, true);
          frame.y = LoadU32(data, 16, true);
          frame.delayMs = DelayMs(LoadU16(data, 20, true), LoadU16(data, 22, true));
          frame.dispose = data[24];
          frame.blend = data[25];
          if (frame.width == 0 || frame.height == 0 || frame.width > uint32_t(kMaxImageSide) ||
              frame.height > uint32_t(kMaxImageSide) || uint64_t(frame.width) * frame.height > kFrameWorkPixels)
            Fail("a frame's size is out of range");
          if (frame.dispose > 2 || frame.blend > 1) Fail("a frame's disposal or blending is unknown");
          // The first frame has nothing before it to go back to.
          if (frames_.empty() && frame.dispose == 2) frame.dispose = 1;
          frames_.push_back(frame);
        } else if (Is(type, "IDAT")) {
          if (!sawIdat) idatIsFrame = frames_.size() == 1;
          sawIdat = true;
          if (idatIsFrame && frames_.size() == 1) frames_[0].data.push_back(data);
        } else if (Is(type, "fdAT")) {
          if (!sawIdat || frames_.empty() || length < 4 || (idatIsFrame && frames_.size() == 1)) continue;
          if (LoadU32(data, 0, true) != sequence++) Fail("the frames are out of order");
          frames_.back().data.push_back(data.subspan(4));
        } else if (Is(type, "IEND")) {
          break;
        } else if (!sawIdat && (Is(type, "PLTE") || Is(type, "tRNS") || Is(type, "gAMA") || Is(type, "sRGB") ||
                                Is(type, "cHRM") || Is(type, "sBIT") || Is(type, "iCCP"))) {
          before_.push_back({type, data});
        }
      }
    } catch (const EImageError&) {
      // Cut short or broken: the frames whole so far play, the rest are dropped.
      if (!frames_.empty() && !Complete(frames_.back())) frames_.pop_back();
    }
    if (header_.empty() || !sawActl) {
      frames_.clear();
      return;
    }
    while (!frames_.empty() && frames_.back().data.empty()) frames_.pop_back();
    CheckImageSize(facts_.Width, facts_.Height, kFormat);
    facts_.FrameCount = int(frames_.size());
    for (const TApngFrame& f : frames_) facts_.TotalMs += PlayedDelayMs(f.delayMs);
  }

  static bool Complete(const TApngFrame& frame) { return !frame.data.empty(); }

  // The frame's stream: the signature, the header with the frame's size, the
  // chunks before the data, the data, the end.
  void DecodeFrame(const TApngFrame& frame) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header = header_;
    for (int i = 0; i < 4; ++i) {
      header[size_t(i)] = uint8_t(frame.width >> (24 - 8 * i));
      header[size_t(4 + i)] = uint8_t(frame.height >> (24 - 8 * i));
    }
    AppendChunk(png, "IHDR", TByteSpan(header.data(), header.size()));
    for (const auto& [type, data] : before_) AppendChunk(png, reinterpret_cast<const char*>(type.data()), data);
    for (const TByteSpan& data : frame.data) AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", {});
    TDecodeOptions options;
    options.Stop = options_.Stop;
    const TDecodeResult result = DecodePng(TByteSpan(png.data(), png.size()), frameBits_, options);
    if (result.Incomplete || frameBits_.Width() != int(frame.width) || frameBits_.Height() != int(frame.height))
      Fail("a frame's data is cut short");
  }

  // The frame's rectangle clipped to the canvas.
  void Clip(const TApngFrame& f, int& x0, int& y0, int& x1, int& y1) const {
    x0 = int(std::min<uint64_t>(f.x, uint64_t(facts_.Width)));
    y0 = int(std::min<uint64_t>(f.y, uint64_t(facts_.Height)));
    x1 = int(std::min<uint64_t>(uint64_t(f.x) + f.width, uint64_t(facts_.Width)));
    y1 = int(std::min<uint64_t>(uint64_t(f.y) + f.height, uint64_t(facts_.Height)));
  }

  void Lay(const TApngFrame& f) {
    int x0, y0, x1, y1;
    Clip(f, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y) {
      const TColor32* in = frameBits_.ScanLine(y - int(f.y));
      TColor32* out = canvas_.ScanLine(y);
      for (int x = x0; x < x1; ++x) {
        const TColor32 c = in[x - int(f.x)];
        out[x] = f.blend == 1 ? BlendOver(out[x], c) : c;
      }
    }
  }

  void Fill(const TApngFrame& f, TColor32 color) {
    int x0, y0, x1, y1;
    Clip(f, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y) std::fill(canvas_.ScanLine(y) + x0, canvas_.ScanLine(y) + x1, color);
  }

  void Save(const TApngFrame& f) {
    int x0, y0, x1, y1;
    Clip(f, x0, y0, x1, y1);
    saved_.clear();
    for (int y = y0; y < y1; ++y) saved_.insert(saved_.end(), canvas_.ScanLine(y) + x0, canvas_.ScanLine(y) + x1);
  }

  void Restore(const TApngFrame& f) {
    int x0, y0, x1, y1;
    Clip(f, x0, y0, x1, y1);
    auto from = saved_.begin();
    for (int y = y0; y < y1; ++y, from += x1 - x0) std::copy(from, from + (x1 - x0), canvas_.ScanLine(y) + x0);
  }

  std::vector<uint8_t> bytes_;
  TDecodeOptions options_;
  std::vector<uint8_t> header_;  // the IHDR chunk's data
  std::vector<std::pair<TByteSpan, TByteSpan>> before_;  // type, data
  std::vector<TApngFrame> frames_;
  size_t next_ = 0;
  TBitmap32 canvas_;
  TBitmap32 frameBits_;           // the frame being laid on the canvas
  std::vector<TColor32> saved_;   // the part under a frame disposed by restoring
};

}  // namespace

std::unique_ptr<TFrameSource> OpenApngFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  return MakeIfAnimated<TApngFrames>(std::move(bytes), options);
}

}  // namespace lumaro
