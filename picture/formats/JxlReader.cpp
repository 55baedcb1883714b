#include "picture/formats/JxlReader.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "picture/ColorManage.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/JxlCommon.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "JPEG XL";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

void CheckSignature(TByteSpan bytes) {
  const JxlSignature sig = LUMARO_JXL(JxlSignatureCheck)(bytes.data(), bytes.size());
  if (sig == JXL_SIG_NOT_ENOUGH_BYTES) Fail("the file ends early (truncated header)");
  if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) Fail("not a JPEG XL file (no signature)");
}

TJxlHeader HeaderOf(const JxlBasicInfo& info) {
  TJxlHeader h;
  h.width = int(std::min<uint32_t>(info.xsize, 1u << 30));
  h.height = int(std::min<uint32_t>(info.ysize, 1u << 30));
  // The size is given before the orientation; 5 to 8 swap the sides.
  if (info.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(h.width, h.height);
  h.alpha = info.alpha_bits > 0;
  return h;
}

}  // namespace

TJxlHeader ParseJxlHeader(TByteReader& reader) {
  const TByteSpan bytes = reader.Bytes();
  CheckSignature(bytes);
  TJxlDecoder d;
  if (!d.dec) Fail("out of memory");
  if (LUMARO_JXL(JxlDecoderSubscribeEvents)(d.dec, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS)
    Fail("the decoder cannot start");
  LUMARO_JXL(JxlDecoderSetInput)(d.dec, bytes.data(), bytes.size());
  LUMARO_JXL(JxlDecoderCloseInput)(d.dec);
  const JxlDecoderStatus s = LUMARO_JXL(JxlDecoderProcessInput)(d.dec);
  if (s == JXL_DEC_NEED_MORE_INPUT) Fail("the file ends early (truncated header)");
  if (s != JXL_DEC_BASIC_INFO) Fail("the header is corrupt");
  JxlBasicInfo info;
  if (LUMARO_JXL(JxlDecoderGetBasicInfo)(d.dec, &info) != JXL_DEC_SUCCESS) Fail("the header is corrupt");
  return HeaderOf(info);
}

void DecodeJxl(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  CheckSignature(bytes);
  TJxlDecoder d;
  if (!d.dec) Fail("out of memory");
  d.runner = LUMARO_JXL_THREADS(JxlThreadParallelRunnerCreate)(
      nullptr, LUMARO_JXL_THREADS(JxlThreadParallelRunnerDefaultNumWorkerThreads)());
  if (d.runner)
    LUMARO_JXL(JxlDecoderSetParallelRunner)(d.dec, LUMARO_JXL_THREADS(JxlThreadParallelRunner), d.runner);
  // The library cannot be interrupted inside a pass (its runner must finish
  // what it is given), so the stop flag is checked at each event: the passes
  // of the frame report their progress for that.
  if (LUMARO_JXL(JxlDecoderSubscribeEvents)(d.dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                       JXL_DEC_FRAME_PROGRESSION | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      LUMARO_JXL(JxlDecoderSetProgressiveDetail)(d.dec, kPasses) != JXL_DEC_SUCCESS)
    Fail("the decoder cannot start");
  LUMARO_JXL(JxlDecoderSetInput)(d.dec, bytes.data(), bytes.size());
  LUMARO_JXL(JxlDecoderCloseInput)(d.dec);
  // R, G, B, A bytes; swapped into the working layout at the end.
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  TJxlHeader header;
  std::vector<uint8_t> icc;
  bool haveBuffer = false;
  for (;;) {
    CheckStop(stop, kFormat);
    const JxlDecoderStatus s = LUMARO_JXL(JxlDecoderProcessInput)(d.dec);
    if (s == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (LUMARO_JXL(JxlDecoderGetBasicInfo)(d.dec, &info) != JXL_DEC_SUCCESS) Fail("the header is corrupt");
      header = HeaderOf(info);
      CheckCodecBudget(header.width, header.height, bytes.size(), kFormat);
    } else if (s == JXL_DEC_COLOR_ENCODING) {
      icc = JxlProfileUnlessSrgb(d.dec);
    } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t need = 0;
      if (LUMARO_JXL(JxlDecoderImageOutBufferSize)(d.dec, &format, &need) != JXL_DEC_SUCCESS ||
          need != size_t(header.width) * size_t(header.height) * 4)
        Fail("the frame does not match the picture's size");
      // What a truncated file never reaches stays transparent (fresh memory
      // is that already) or black.
      const bool zeroed = bitmap.SetSize(header.width, header.height);
      const TColor32 blank = header.alpha ? 0 : Color32(0, 0, 0);
      if (!zeroed || blank != 0) std::fill_n(bitmap.Bits(), bitmap.PixelCount(), blank);
      if (LUMARO_JXL(JxlDecoderSetImageOutBuffer)(d.dec, &format, bitmap.Bits(), need) != JXL_DEC_SUCCESS)
        Fail("the decoder refuses the picture buffer");
      haveBuffer = true;
    } else if (s == JXL_DEC_FRAME_PROGRESSION) {
      continue;  // a pass is done: the stop check comes first
    } else if (s == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame is the picture; animations show it
    } else if (s == JXL_DEC_SUCCESS) {
      if (!haveBuffer) Fail("the file holds no picture");
      break;
    } else if (s == JXL_DEC_NEED_MORE_INPUT) {
      // Truncated: a progressive file may still give a usable rendering.
      if (!haveBuffer || LUMARO_JXL(JxlDecoderFlushImage)(d.dec) != JXL_DEC_SUCCESS)
        Fail("the file ends early (truncated)");
      break;
    } else {
      Fail("the picture data is corrupt");
    }
  }
  JxlRgbaToWorking(bitmap);
  ConvertToSrgb(bitmap, icc);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeJxlReader(std::string_view) { return std::make_unique<TJxlReader>(); }

}  // namespace lumaro
