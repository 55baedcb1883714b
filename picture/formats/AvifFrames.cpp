// The frames of an AVIF image sequence. Each image of the sequence is a
// whole picture (the codec keeps its own reference frames), so the canvas is
// simply the image of now. The library as shipped here reads no repetition
// count: a sequence plays forever, as browsers play it.
#include <cmath>

#include "picture/formats/AvifCommon.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/FrameSource.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "AVIF";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

int DurationMs(double seconds) {
  if (!(seconds > 0)) return 0;
  return seconds > 1e6 ? 1000000000 : int(std::lround(seconds * 1000.0));
}

class TAvifFrames final : public TFrameSource {
 public:
  TAvifFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) : bytes_(std::move(bytes)), options_(options) {
    if (!decoder_) Fail("out of memory");
    AvifParse(decoder_, TByteSpan(bytes_.data(), bytes_.size()));
    facts_.Width = int(decoder_->image->width);
    facts_.Height = int(decoder_->image->height);
    // The image count comes from a table of the file: only a number here.
    facts_.FrameCount = decoder_->imageCount > INT32_MAX ? INT32_MAX : int(decoder_->imageCount);
    if (facts_.FrameCount < 2) return;
    CheckCodecBudget(facts_.Width, facts_.Height, bytes_.size(), kFormat);
    for (int i = 0; i < facts_.FrameCount; ++i) {
      avifImageTiming timing;
      if (LUMARO_AVIF(avifDecoderNthImageTiming)(decoder_, uint32_t(i), &timing) != AVIF_RESULT_OK) break;
      facts_.TotalMs += PlayedDelayMs(DurationMs(timing.duration));
    }
    facts_.LoopCount = 0;
  }
  ~TAvifFrames() override { LUMARO_AVIF(avifDecoderDestroy)(decoder_); }

  bool Animated() const { return facts_.FrameCount >= 2; }
  std::string Name() const override { return kFormat; }

  bool Next(TBitmap32& canvas, int& delayMs) override {
    CheckStop(options_.Stop, kFormat);
    const avifResult r = LUMARO_AVIF(avifDecoderNextImage)(decoder_);
    if (r == AVIF_RESULT_NO_IMAGES_REMAINING) return false;
    if (r != AVIF_RESULT_OK) Fail(LUMARO_AVIF(avifResultToString)(r));
    const avifImage* image = decoder_->image;
    // A sequence whose frames change size is refused where it happens.
    if (int(image->width) != facts_.Width || int(image->height) != facts_.Height)
      Fail("a frame's size differs from the sequence's");
    AvifImageToBitmap(image, canvas, options_.Stop);
    canvas.Changed();
    delayMs = DurationMs(decoder_->imageTiming.duration);
    return true;
  }

  void Rewind() override {
    const avifResult r = LUMARO_AVIF(avifDecoderReset)(decoder_);
    if (r != AVIF_RESULT_OK) Fail(LUMARO_AVIF(avifResultToString)(r));
  }

 private:
  std::vector<uint8_t> bytes_;  // the decoder reads them in place
  TDecodeOptions options_;
  avifDecoder* decoder_ = LUMARO_AVIF(avifDecoderCreate)();
};

}  // namespace

std::unique_ptr<TFrameSource> OpenAvifFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  return MakeIfAnimated<TAvifFrames>(std::move(bytes), options);
}

}  // namespace lumaro
