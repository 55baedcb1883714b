// The frames of an animated WebP through the library's animation decoder,
// which keeps the canvas and applies each frame's blending and disposal; the
// canvas is copied out frame by frame.
#include <webp/demux.h>

#include <cstring>

#include "picture/ColorManage.h"
#include "picture/formats/FrameSource.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "WebP";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

struct TDemuxer {
  WebPDemuxer* handle = nullptr;
  ~TDemuxer() { WebPDemuxDelete(handle); }
};

class TWebpFrames final : public TFrameSource {
 public:
  TWebpFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) : bytes_(std::move(bytes)), options_(options) {
    const WebPData data{bytes_.data(), bytes_.size()};
    TDemuxer demux;
    demux.handle = WebPDemux(&data);
    if (!demux.handle) Fail("the animation cannot be read");
    facts_.Width = int(WebPDemuxGetI(demux.handle, WEBP_FF_CANVAS_WIDTH));
    facts_.Height = int(WebPDemuxGetI(demux.handle, WEBP_FF_CANVAS_HEIGHT));
    facts_.LoopCount = int(WebPDemuxGetI(demux.handle, WEBP_FF_LOOP_COUNT));
    facts_.FrameCount = int(WebPDemuxGetI(demux.handle, WEBP_FF_FRAME_COUNT));
    if (facts_.FrameCount < 2) return;
    CheckCodecBudget(facts_.Width, facts_.Height, bytes_.size(), kFormat);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux.handle, 1, &frame)) {
      do facts_.TotalMs += PlayedDelayMs(frame.duration);
      while (WebPDemuxNextFrame(&frame));
      WebPDemuxReleaseIterator(&frame);
    }
    if (WebPDemuxGetI(demux.handle, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) {
      WebPChunkIterator chunk;
      if (WebPDemuxGetChunk(demux.handle, "ICCP", 1, &chunk)) {
        icc_.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
      }
    }
    animated_ = true;
  }
  ~TWebpFrames() override { WebPAnimDecoderDelete(decoder_); }

  bool Animated() const { return animated_; }
  std::string Name() const override { return kFormat; }

  bool Next(TBitmap32& canvas, int& delayMs) override {
    CheckStop(options_.Stop, kFormat);
    if (!decoder_) MakeDecoder();
    if (!WebPAnimDecoderHasMoreFrames(decoder_)) return false;
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp)) Fail("a frame is corrupt");
    canvas.SetSize(facts_.Width, facts_.Height);
    std::memcpy(canvas.Bits(), pixels, canvas.PixelCount() * 4);
    if (!icc_.empty()) ConvertToSrgb(canvas, icc_);
    canvas.Changed();
    // The decoder gives each frame's end on the animation's clock.
    delayMs = timestamp - lastTimestamp_;
    lastTimestamp_ = timestamp;
    return true;
  }

  void Rewind() override {
    if (decoder_) WebPAnimDecoderReset(decoder_);
    lastTimestamp_ = 0;
  }

 private:
  // The library's decoder holds two canvases: made at the first frame, so
  // that a source opened for its facts alone allocates neither.
  void MakeDecoder() {
    WebPAnimDecoderOptions decoderOptions;
    if (!WebPAnimDecoderOptionsInit(&decoderOptions)) Fail("the library does not match its header");
    // B, G, R, A in memory with straight alpha: the working layout.
    decoderOptions.color_mode = MODE_BGRA;
    decoderOptions.use_threads = 0;
    const WebPData data{bytes_.data(), bytes_.size()};
    decoder_ = WebPAnimDecoderNew(&data, &decoderOptions);
    if (!decoder_) Fail("the animation cannot be read");
  }

  std::vector<uint8_t> bytes_;  // the decoder reads them in place
  TDecodeOptions options_;
  std::vector<uint8_t> icc_;
  WebPAnimDecoder* decoder_ = nullptr;
  int lastTimestamp_ = 0;
  bool animated_ = false;
};

}  // namespace

std::unique_ptr<TFrameSource> OpenWebpFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  return MakeIfAnimated<TWebpFrames>(std::move(bytes), options);
}

}  // namespace lumaro
