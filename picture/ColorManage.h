#pragma once
// Pictures that carry an ICC profile are brought to sRGB on load, so that the
// working bitmap, the histograms and saving see the colours the screen shows.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"

namespace lumaro {

class TColorTransform;

// Converts the colour of every pixel from the RGB or grey space the profile
// describes to sRGB (perceptual intent), alpha kept. An empty profile, a
// profile that is sRGB already, or one LittleCMS cannot use leaves the pixels
// as they are; a broken one is reported on standard error, never thrown.
// Returns true when the pixels were converted.
bool ConvertToSrgb(TBitmap32& bitmap, std::span<const uint8_t> icc);
// The conversion ConvertToSrgb runs; null when it would leave the pixels as
// they are.
std::unique_ptr<TColorTransform> MakeToSrgb(std::span<const uint8_t> icc);
// ConvertToSrgb of a packed picture: the pixels its TBitmap32 would get.
bool ConvertToSrgb(TPackedBitmap& picture, std::span<const uint8_t> icc);
// Runs transform (MakeToSrgb's) over a packed picture's rows, split over the
// cores when there are enough of them.
void ApplyToPacked(const TColorTransform& transform, TPackedBitmap& picture);

// CMYK rows (4 bytes a pixel, as the JPEG decoder gives them) through a CMYK
// profile to opaque sRGB. Made once per picture; Row may run on several
// threads at once.
class TCmykToSrgb {
 public:
  // Null when the profile is broken (reported on standard error) or not CMYK.
  // inverted: the bytes hold 255 - ink, as Adobe's encoders write them.
  static std::unique_ptr<TCmykToSrgb> Make(std::span<const uint8_t> icc, bool inverted);
  ~TCmykToSrgb();
  void Row(const uint8_t* cmyk, TColor32* out, int width) const;

 private:
  TCmykToSrgb() = default;
  void* transform_ = nullptr;
};

// A conversion between two RGB spaces made once and run on many pictures
// (the view's display profile on every scaled tile): matrix-shaper profiles
// take the fast table and matrix pass, others LittleCMS's pipeline. Apply
// may run on several threads at once.
class TColorTransform {
 public:
  virtual ~TColorTransform() = default;
  // Converts rows [y0, y1) in place, alpha kept.
  virtual void ApplyRows(TBitmap32& bitmap, int y0, int y1) const = 0;
  // The whole bitmap, its rows shared out over the cores.
  void Apply(TBitmap32& bitmap) const;
};

// sRGB to the display's profile. Null when the profile is empty, broken
// (reported on standard error), sRGB already or not RGB.
std::shared_ptr<const TColorTransform> MakeSrgbToDisplay(std::span<const uint8_t> displayIcc);

}  // namespace lumaro
