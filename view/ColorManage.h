#pragma once
// Pictures that carry an ICC profile are brought to sRGB on load, so that the
// working bitmap, the histograms and saving see the colours the screen shows.
#include <cstdint>
#include <span>

#include "view/TBitmap32.h"

namespace lumaro {

// Converts the colour of every pixel from the RGB or grey space the profile
// describes to sRGB (perceptual intent), alpha kept. An empty profile, a
// profile that is sRGB already, or one LittleCMS cannot use leaves the pixels
// as they are; a broken one is reported on standard error, never thrown.
// Returns true when the pixels were converted.
bool ConvertToSrgb(TBitmap32& bitmap, std::span<const uint8_t> icc);

}  // namespace lumaro
