/*
 * Splices a sample EXIF segment into a generated JPEG, and measures how far two bitmaps differ.
 */
#include "support/TurnFixtures.h"

#include <algorithm>
#include <cstdlib>

#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"

namespace lumaro::test {

std::string CameraJpeg(int w, int h, uint16_t orientation, bool motorola) {
  TExifLayout layout = SampleCameraLayout(motorola);
  for (TExifField& f : layout.IFD0)
    if (f.Tag == 274) f = Short(274, {orientation});
  const std::string photo = MakeJpeg(PhotoLikeBitmap(w, h), 92);
  // The first two bytes are the SOI marker, which must stay ahead of the APP1 segment.
  return photo.substr(0, 2) + Segment(0xE1, BuildExifApp1(layout)) + photo.substr(2);
}

int MaxChannelDiff(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1000;
  int worst = 0;
  // Shifts 0, 8 and 16 cover the colour channels; the top byte, alpha, is left out.
  for (size_t i = 0; i < a.PixelCount(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int((a.Bits()[i] >> s) & 0xFF) - int((b.Bits()[i] >> s) & 0xFF)));
  return worst;
}

}  // namespace lumaro::test
