/*
 * Chooses the colour profile a decoder's pixels need and repacks its output bytes into colour
 * words. The profile is asked for at the colour encoding event, the repacking comes once the image
 * is full.
 */
#include "picture/formats/JxlCommon.h"
#include "picture/formats/CodecLibraries.h"

namespace lumaro {

std::vector<uint8_t> JxlProfileUnlessSrgb(JxlDecoder* dec) {
  JxlColorEncoding enc;
  // Gray skips the primaries test, since it has none.
  if (LUMARO_JXL(JxlDecoderGetColorAsEncodedProfile)(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) ==
          JXL_DEC_SUCCESS &&
      (enc.color_space == JXL_COLOR_SPACE_RGB || enc.color_space == JXL_COLOR_SPACE_GRAY) &&
      enc.white_point == JXL_WHITE_POINT_D65 &&
      (enc.color_space == JXL_COLOR_SPACE_GRAY || enc.primaries == JXL_PRIMARIES_SRGB) &&
      enc.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
    return {};
  size_t size = 0;
  // Failure to get a profile also returns empty, so callers then treat the pixels as sRGB.
  if (LUMARO_JXL(JxlDecoderGetICCProfileSize)(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0)
    return {};
  std::vector<uint8_t> icc(size);
  if (LUMARO_JXL(JxlDecoderGetColorAsICCProfile)(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                                 size) != JXL_DEC_SUCCESS)
    return {};
  return icc;
}

void JxlRgbaToWorking(TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  for (size_t i = 0, n = bitmap.PixelCount(); i < n; ++i) {
    // All four bytes are read before the word over them is written, so this works in place.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p + i);
    p[i] = Color32(b[0], b[1], b[2], b[3]);
  }
}

}  // namespace lumaro
