// The frames of a JPEG XL animation. The library composes the frames itself
// (coalescing, its default) and gives each displayed frame whole; a first pass
// over the frame headers alone counts them and sums their durations.
#include <jxl/decode.h>

#include <algorithm>
#include <utility>

#include "picture/ColorManage.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/FrameSource.h"
#include "picture/formats/JxlCommon.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "JPEG XL";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

class TJxlFrames final : public TFrameSource {
 public:
  // Runs the header pass first. A still picture returns before the budget check and Rewind,
  // leaving Animated() false and the decoder not set up for Next.
  TJxlFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) : bytes_(std::move(bytes)), options_(options) {
    if (!decoder_.dec) Fail("out of memory");
    if (!CountFrames()) return;
    CheckCodecBudget(facts_.Width, facts_.Height, bytes_.size(), kFormat);
    Rewind();
  }

  bool Animated() const { return facts_.FrameCount >= 2; }
  std::string Name() const override { return kFormat; }

  // Pumps decoder events until one frame is complete. The decoder keeps its place between calls,
  // so each call carries on behind the last full image; false means the frames have run out.
  bool Next(TBitmap32& canvas, int& delayMs) override {
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool haveBuffer = false;
    for (;;) {
      CheckStop(options_.Stop, kFormat);
      const JxlDecoderStatus s = LUMARO_JXL(JxlDecoderProcessInput)(decoder_.dec);
      if (s == JXL_DEC_COLOR_ENCODING) {
        // The colour event comes ahead of the frames, not with each one, so the profile is kept in
        // a member for later calls.
        icc_ = JxlProfileUnlessSrgb(decoder_.dec);
      } else if (s == JXL_DEC_FRAME) {
        JxlFrameHeader header;
        if (LUMARO_JXL(JxlDecoderGetFrameHeader)(decoder_.dec, &header) != JXL_DEC_SUCCESS)
          Fail("a frame header is corrupt");
        delayMs = TicksToMs(header.duration);
      } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        size_t need = 0;
        // The decoder writes this many bytes straight into the canvas, so the size must match
        // exactly: 100 x 50 pixels need 20000 bytes.
        if (LUMARO_JXL(JxlDecoderImageOutBufferSize)(decoder_.dec, &format, &need) != JXL_DEC_SUCCESS ||
            need != size_t(facts_.Width) * size_t(facts_.Height) * 4)
          Fail("a frame does not match the canvas");
        canvas.SetSize(facts_.Width, facts_.Height);
        if (LUMARO_JXL(JxlDecoderSetImageOutBuffer)(decoder_.dec, &format, canvas.Bits(), need) !=
            JXL_DEC_SUCCESS)
          Fail("the decoder refuses the frame buffer");
        haveBuffer = true;
      } else if (s == JXL_DEC_FULL_IMAGE) {
        if (!haveBuffer) Fail("a frame came without its pixels");
        // The order matters: the bytes must be in the working layout before the colour conversion
        // reads them as pixels.
        JxlRgbaToWorking(canvas);
        ConvertToSrgb(canvas, icc_);
        canvas.Changed();
        return true;
      } else if (s == JXL_DEC_SUCCESS) {
        return false;
      } else if (s == JXL_DEC_NEED_MORE_INPUT) {
        Fail("the file ends early (truncated)");
      } else if (s != JXL_DEC_BASIC_INFO) {
        // Basic info passes without action because CountFrames has already read it.
        Fail("the picture data is corrupt");
      }
    }
  }

  // Also moves from the header pass to decoding. A rewound decoder needs its input again from the
  // first byte, and the new subscription adds colour and pixels to the events.
  void Rewind() override {
    LUMARO_JXL(JxlDecoderRewind)(decoder_.dec);
    if (LUMARO_JXL(JxlDecoderSubscribeEvents)(
            decoder_.dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        LUMARO_JXL(JxlDecoderSetInput)(decoder_.dec, bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS)
      Fail("the decoder cannot start");
    LUMARO_JXL(JxlDecoderCloseInput)(decoder_.dec);
  }

 private:
  // The header pass: the canvas, the loops, every displayed frame's duration.
  // False for a still picture.
  bool CountFrames() {
    JxlDecoder* dec = decoder_.dec;
    if (LUMARO_JXL(JxlDecoderSubscribeEvents)(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        LUMARO_JXL(JxlDecoderSetInput)(dec, bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS)
      Fail("the decoder cannot start");
    LUMARO_JXL(JxlDecoderCloseInput)(dec);
    for (;;) {
      CheckStop(options_.Stop, kFormat);
      const JxlDecoderStatus s = LUMARO_JXL(JxlDecoderProcessInput)(dec);
      if (s == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        if (LUMARO_JXL(JxlDecoderGetBasicInfo)(dec, &info) != JXL_DEC_SUCCESS) Fail("the header is corrupt");
        if (!info.have_animation) return false;
        // The clamp keeps the conversion to int from turning negative.
        facts_.Width = int(std::min<uint32_t>(info.xsize, 1u << 30));
        facts_.Height = int(std::min<uint32_t>(info.ysize, 1u << 30));
        // The size is given before the orientation; 5 to 8 swap the sides.
        if (info.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(facts_.Width, facts_.Height);
        // A count too large for int becomes 0, which is the format's own value for endless
        // looping.
        facts_.LoopCount = info.animation.num_loops > uint32_t(INT32_MAX) ? 0 : int(info.animation.num_loops);
        tpsNum_ = info.animation.tps_numerator;
        tpsDen_ = info.animation.tps_denominator;
      } else if (s == JXL_DEC_FRAME) {
        JxlFrameHeader header;
        if (LUMARO_JXL(JxlDecoderGetFrameHeader)(dec, &header) != JXL_DEC_SUCCESS) break;
        ++facts_.FrameCount;
        facts_.TotalMs += PlayedDelayMs(TicksToMs(header.duration));
      } else {
        break;  // the end, or a file cut short: the frames counted stand
      }
    }
    // A file flagged as an animation but holding a single frame counts as still.
    return facts_.FrameCount >= 2;
  }

  // A tick lasts tpsDen_ / tpsNum_ seconds: at 30000 / 1001, one tick is 1001000 / 30000 = 33 ms,
  // rounded down. A zero numerator gives 0 instead of a division by zero, and the cap keeps the
  // result within int.
  int TicksToMs(uint32_t ticks) const {
    if (tpsNum_ == 0) return 0;
    const uint64_t ms = uint64_t(ticks) * 1000u * tpsDen_ / tpsNum_;
    return ms > 1000000000u ? 1000000000 : int(ms);
  }

  std::vector<uint8_t> bytes_;  // the decoder reads them in place
  TDecodeOptions options_;
  // Declared after bytes_, so it is destroyed first and never outlives the input it points into.
  TJxlDecoder decoder_;
  // Empty when the pixels are taken as sRGB.
  std::vector<uint8_t> icc_;
  uint32_t tpsNum_ = 0, tpsDen_ = 1;
};

}  // namespace

// The constructor walks the frame headers of the file, so opening has that cost before any pixel
// is decoded.
std::unique_ptr<TFrameSource> OpenJxlFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  return MakeIfAnimated<TJxlFrames>(std::move(bytes), options);
}

}  // namespace lumaro
