#include "picture/formats/HeifReader.h"

#include <algorithm>
#include <vector>

#include <libheif/heif.h>

#include "base/HugeBuffer.h"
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

// From this size on the codec's freed working memory is handed back before
// the bitmap is made (see Decode).
constexpr int64_t kReleaseFromPixels = int64_t(1) << 20;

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
  const heif_filetype_result type =
      LUMARO_HEIF(heif_check_filetype)(bytes.data(), int(std::min<size_t>(bytes.size(), 64)));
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

namespace {

// An 8-bit picture comes from the library as three planes (and an alpha
// plane when it has one) rather than one RGBA picture: the library's
// conversion makes the planes, this reader joins them into the bitmap, and
// the peak is the planes and the bitmap instead of an RGBA copy and the
// bitmap. Other pictures (more bits, premultiplied alpha) come as RGBA.
struct TRgbPlanes {
  const uint8_t* r = nullptr;
  const uint8_t* g = nullptr;
  const uint8_t* b = nullptr;
  const uint8_t* a = nullptr;  // none: opaque
  int rStride = 0, gStride = 0, bStride = 0, aStride = 0;
  int width = 0, height = 0;
};

// False when image does not hold 8-bit planes covering its whole size.
bool PlanesOf(const heif_image* image, TRgbPlanes& p) {
  if (LUMARO_HEIF(heif_image_get_colorspace)(image) != heif_colorspace_RGB ||
      LUMARO_HEIF(heif_image_get_chroma_format)(image) != heif_chroma_444)
    return false;
  p.width = LUMARO_HEIF(heif_image_get_width)(image, heif_channel_R);
  p.height = LUMARO_HEIF(heif_image_get_height)(image, heif_channel_R);
  const auto plane = [&](heif_channel channel, const uint8_t*& data, int& stride) {
    if (!LUMARO_HEIF(heif_image_has_channel)(image, channel) ||
        LUMARO_HEIF(heif_image_get_bits_per_pixel_range)(image, channel) != 8 ||
        LUMARO_HEIF(heif_image_get_width)(image, channel) < p.width ||
        LUMARO_HEIF(heif_image_get_height)(image, channel) < p.height)
      return false;
    data = LUMARO_HEIF(heif_image_get_plane_readonly)(image, channel, &stride);
    return data && stride >= p.width;
  };
  if (p.width <= 0 || p.height <= 0) return false;
  if (!plane(heif_channel_R, p.r, p.rStride) || !plane(heif_channel_G, p.g, p.gStride) ||
      !plane(heif_channel_B, p.b, p.bStride))
    return false;
  return !LUMARO_HEIF(heif_image_has_channel)(image, heif_channel_Alpha) ||
         plane(heif_channel_Alpha, p.a, p.aStride);
}

void JoinPlanes(const TRgbPlanes& p, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  bitmap.SetSize(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    if (y % kCopyBand == 0) CheckStop(stop, kFormat);
    const uint8_t* r = p.r + size_t(y) * size_t(p.rStride);
    const uint8_t* g = p.g + size_t(y) * size_t(p.gStride);
    const uint8_t* b = p.b + size_t(y) * size_t(p.bStride);
    const uint8_t* a = p.a ? p.a + size_t(y) * size_t(p.aStride) : nullptr;
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < p.width; ++x) d[x] = Color32(r[x], g[x], b[x], a ? a[x] : 255);
  }
}

void CopyRgba(const heif_image* image, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  const int width = LUMARO_HEIF(heif_image_get_width)(image, heif_channel_interleaved);
  const int height = LUMARO_HEIF(heif_image_get_height)(image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = LUMARO_HEIF(heif_image_get_plane_readonly)(image, heif_channel_interleaved, &stride);
  if (!plane || width <= 0 || height <= 0 || stride < width * 4) Fail("the decoder gave no picture");
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    if (y % kCopyBand == 0) CheckStop(stop, kFormat);
    const uint8_t* s = plane + size_t(y) * size_t(stride);
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, s += 4) d[x] = Color32(s[0], s[1], s[2], s[3]);
  }
}

void Decode(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop, bool ownPlanes) {
  CheckStop(stop, kFormat);
  TContext c;
  Open(c, bytes);
  // The coded size bounds the work; the displayed one may be cropped from it.
  CheckCodecBudget(LUMARO_HEIF(heif_image_handle_get_ispe_width)(c.handle),
                   LUMARO_HEIF(heif_image_handle_get_ispe_height)(c.handle), bytes.size(), kFormat);
  CheckStop(stop, kFormat);
  c.options = LUMARO_HEIF(heif_decoding_options_alloc)();
  c.options->ignore_transformations = 0;
  const bool planar = ownPlanes && LUMARO_HEIF(heif_image_handle_get_luma_bits_per_pixel)(c.handle) == 8 &&
                      LUMARO_HEIF(heif_image_handle_get_chroma_bits_per_pixel)(c.handle) <= 8 &&
                      !LUMARO_HEIF(heif_image_handle_is_premultiplied_alpha)(c.handle);
  Check(LUMARO_HEIF(heif_decode_image)(c.handle, &c.image, heif_colorspace_RGB,
                                       planar ? heif_chroma_444 : heif_chroma_interleaved_RGBA, c.options));
  CheckStop(stop, kFormat);
  // The codec's working memory, several times the planes, is free now but
  // still held by the allocator's arenas: handed back before the bitmap is
  // made, it does not add to the decode's peak. Small pictures (a folder's
  // worth of thumbnails) are not worth the walk through the arenas.
  if (int64_t(LUMARO_HEIF(heif_image_handle_get_width)(c.handle)) *
          LUMARO_HEIF(heif_image_handle_get_height)(c.handle) >=
      kReleaseFromPixels)
    ReleaseFreedMemory();
  TRgbPlanes planes;
  if (planar && PlanesOf(c.image, planes)) {
    JoinPlanes(planes, bitmap, stop);
  } else {
    if (planar) {  // planes of another layout than asked for: as RGBA after all
      LUMARO_HEIF(heif_image_release)(c.image);
      c.image = nullptr;
      Check(LUMARO_HEIF(heif_decode_image)(c.handle, &c.image, heif_colorspace_RGB,
                                           heif_chroma_interleaved_RGBA, c.options));
      CheckStop(stop, kFormat);
    }
    CopyRgba(c.image, bitmap, stop);
  }
  // The planes go before the profile pass: they are not needed any more.
  LUMARO_HEIF(heif_image_release)(c.image);
  c.image = nullptr;
  CheckStop(stop, kFormat);
  const heif_color_profile_type profile = LUMARO_HEIF(heif_image_handle_get_color_profile_type)(c.handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<uint8_t> icc(LUMARO_HEIF(heif_image_handle_get_raw_color_profile_size)(c.handle));
    if (!icc.empty() &&
        LUMARO_HEIF(heif_image_handle_get_raw_color_profile)(c.handle, icc.data()).code == heif_error_Ok)
      ConvertToSrgb(bitmap, icc);
  }
  bitmap.Changed();
}

}  // namespace

void DecodeHeif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  Decode(bytes, bitmap, stop, true);
}

void DecodeHeifThroughLibrary(TByteSpan bytes, TBitmap32& bitmap) { Decode(bytes, bitmap, nullptr, false); }

std::unique_ptr<TPictureReader> MakeHeifReader(std::string_view) { return std::make_unique<THeifReader>(); }

}  // namespace lumaro
