/*
 * Opens a picture in a fixed sequence: take or decode it into the spare bitmap, swap it in, read
 * the info, turn it upright through the spare and compose the status text. The caller's hooks run
 * between these steps, and an exception from one step skips the rest.
 */
#include "view/OpenPipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "exif/EXIF_Intf.h"
#include "picture/ImageFormats.h"
#include "picture/ImageOps.h"

namespace lumaro {

namespace {

std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

std::string OpenSaveName(const std::string& path) {
  // The folders go first, so a dot in a folder name is not taken for the extension: "/a.b/pic"
  // gives "pic.bmp".
  std::string name = NamePart(path);
  // Only the last extension goes.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".bmp";
}

TUprightTurn UprightTurn(double orientation) {
  if (orientation == 6) return TUprightTurn::Clockwise;
  if (orientation == 8) return TUprightTurn::CounterClockwise;
  return TUprightTurn::None;
}

TTurn AsTurn(TUprightTurn turn) {
  switch (turn) {
    case TUprightTurn::Clockwise: return TTurn::RotateRight;
    case TUprightTurn::CounterClockwise: return TTurn::RotateLeft;
    case TUprightTurn::None: break;
  }
  return TTurn::None;
}

TUprightTurn UprightTurn(const TEXIF& exif) { return UprightTurn(exif.FindIFD0Tag(kOrientationTag).Values[0]); }

TOpenedPicture OpenPicture(const std::string& path, TBitmap32& working, TBitmap32& spare,
                           const TEXIF& exif, const TOpenHooks& hooks) {
  TOpenedPicture opened;
  Run(hooks.BeforeLoad);

  // The reader is chosen by the extension alone; it throws on a file it
  // cannot decode, before working is touched.
  TDecodeResult decoded;
  if (!hooks.TakeDecoded || !hooks.TakeDecoded(path, spare, working, decoded))
    decoded = hooks.Decode ? hooks.Decode(path, spare) : LoadPicture(path, spare);
  opened.DecodedAs = decoded.DecodedAs;
  // Reached only with a complete picture; the spare is then free to serve the turn below.
  working.Swap(spare);
  opened.StoredWidth = working.Width();
  opened.StoredHeight = working.Height();
  // The automatic scale rule looks at the picture as stored.
  Run(hooks.Loaded);

  // Has to come before the orientation lookup, because this hook is what fills exif.
  if (hooks.ReadInfo) hooks.ReadInfo(decoded);
  // A reader that already turned the picture says so in Upright; a second turn would lay it on its
  // side.
  if (!decoded.Upright) opened.Turn = UprightTurn(exif);
  if (opened.Turn != TUprightTurn::None) {
    if (opened.Turn == TUprightTurn::Clockwise)
      RotateRight(working, spare);
    else
      RotateLeft(working, spare);
    Run(hooks.Turned);
  }

  char size[64];
  // Measured after the turn: 4000 x 3000 stored with orientation 6 reads "3000 x 4000".
  std::snprintf(size, sizeof size, " (%d x %d", std::abs(working.Width()), std::abs(working.Height()));
  const std::string as = DecodedAsText(opened.DecodedAs, hooks.Words);
  opened.StatusText = NamePart(path) + size + (as.empty() ? "" : ", " + as) + ")";
  return opened;
}

}  // namespace lumaro
