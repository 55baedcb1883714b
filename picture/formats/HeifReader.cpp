#include "picture/formats/HeifReader.h"

#include <algorithm>
#include <vector>

#include <libheif/heif.h>

#include "picture/ColorManage.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "HEIF";

// The library decodes and converts the whole picture in one call that takes
// no stop request (its decoding options offer progress callbacks, which
// cannot end it), so the flag is seen after the container, after that call
// and, in our copy into the bitmap, between bands of this many rows.
constexpr int kCopyBand = 256;

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

void Check(const heif_error& e) {
  if (e.code == heif_error_Ok) return;
  Fail(e.message && *e.message ? e.message : "the file cannot be read");
}

struct TContext {
  heif_context* ctx = LUMARO_HEIF(heif_context_alloc)();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = nullptr;
  ~TContext() {
    LUMARO_HEIF(heif_decoding_options_free)(options);
    if (image) LUMARO_HEIF(heif_image_release)(image);
    if (handle) LUMARO_HEIF(heif_image_handle_release)(handle);
    LUMARO_HEIF(heif_context_free)(ctx);
  }
};

// Reads the boxes and finds the primary picture; no pixels yet. The context
// keeps pointers into bytes, which outlive it.
void Open(TContext& c, TByteSpan bytes) {
  if (!c.ctx) Fail("out of memory");
  if (bytes.size() < 12) Fail("the file ends early (truncated header)");
  const heif_filetype_result type = LUMARO_HEIF(heif_check_filetype)(bytes.data(), int(std::min<size_t>(bytes.size(), 64)));
  if (type == heif_filetype_no) Fail("not a HEIF file (no ftyp box of the format)");
  Check(LUMARO_HEIF(heif_context_read_from_memory_without_copy)(c.ctx, bytes.data(), bytes.size(), nullptr));
  Check(LUMARO_HEIF(heif_context_get_primary_image_handle)(c.ctx, &c.handle));
}

}  // namespace

THeifHeader ParseHeifHeader(TByteReader& reader) {
  TContext c;
  Open(c, reader.Bytes());
  THeifHeader h;
  h.width = LUMARO_HEIF(heif_image_handle_get_width)(c.handle);
  h.height = LUMARO_HEIF(heif_image_handle_get_height)(c.handle);
  h.alpha = LUMARO_HEIF(heif_image_handle_has_alpha_channel)(c.handle) != 0;
  return h;
}

void DecodeHeif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TContext c;
  Open(c, bytes);
  // The coded size bounds the work; the displayed one may be cropped from it.
  CheckCodecBudget(LUMARO_HEIF(heif_image_handle_get_ispe_width)(c.handle), LUMARO_HEIF(heif_image_handle_get_ispe_height)(c.handle),
                   bytes.size(), kFormat);
  CheckStop(stop, kFormat);
  c.options = LUMARO_HEIF(heif_decoding_options_alloc)();
  c.options->ignore_transformations = 0;
  Check(LUMARO_HEIF(heif_decode_image)(c.handle, &c.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, c.options));
  CheckStop(stop, kFormat);
  const int width = LUMARO_HEIF(heif_image_get_width)(c.image, heif_channel_interleaved);
  const int height = LUMARO_HEIF(heif_image_get_height)(c.image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = LUMARO_HEIF(heif_image_get_plane_readonly)(c.image, heif_channel_interleaved, &stride);
  if (!plane || width <= 0 || height <= 0 || stride < width * 4) Fail("the decoder gave no picture");
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    if (y % kCopyBand == 0) CheckStop(stop, kFormat);
    const uint8_t* s = plane + size_t(y) * size_t(stride);
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, s += 4) d[x] = Color32(s[0], s[1], s[2], s[3]);
  }
  CheckStop(stop, kFormat);
  const heif_color_profile_type profile = LUMARO_HEIF(heif_image_handle_get_color_profile_type)(c.handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<uint8_t> icc(LUMARO_HEIF(heif_image_handle_get_raw_color_profile_size)(c.handle));
    if (!icc.empty() && LUMARO_HEIF(heif_image_handle_get_raw_color_profile)(c.handle, icc.data()).code == heif_error_Ok)
      ConvertToSrgb(bitmap, icc);
  }
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeHeifReader(std::string_view) { return std::make_unique<THeifReader>(); }

}  // namespace lumaro
