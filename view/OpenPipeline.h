#pragma once
// The picture side of opening a file in the viewer: the file is decoded into
// a spare bitmap that becomes the working one only when complete, the EXIF
// orientation turns it upright, and the result names what the status bar
// shows. The window runs its own steps (scale mode, property tree, histogram)
// through the hooks, in their place in the sequence.
#include <functional>
#include <string>

#include "picture/Orientation.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

class TEXIF;

constexpr uint16_t kOrientationTag = 274;

// The save dialog's proposal after an open: the file's name, no folder, with
// its extension replaced by ".bmp".
std::string OpenSaveName(const std::string& path);

// The orientation values that turn the picture: 6 clockwise, 8 counter-
// clockwise. Compared as read: a rational 13/2 is no 6, and a huge or NaN
// value must not go through an integer conversion. Every other value (the
// mirrored ones included) leaves the picture as stored.
enum class TUprightTurn { None, Clockwise, CounterClockwise };
TUprightTurn UprightTurn(double orientation);
// The same turn among the eight (for the record of what the picture went through).
TTurn AsTurn(TUprightTurn turn);
// The turn the EXIF block read into exif asks for.
TUprightTurn UprightTurn(const TEXIF& exif);

struct TOpenHooks {
  // Gives the picture of path already decoded (the pictures beside the shown
  // one are decoded ahead) into out and returns true; false when it has none
  // that is current, and the file is decoded. Once it cannot fail, it may
  // trade memory with working, whose picture is being replaced (see
  // TNeighbourCache::Take).
  std::function<bool(const std::string& path, TBitmap32& out, TBitmap32& working, TDecodeResult& decoded)>
      TakeDecoded;
  // The decoder of the file; the format registry's LoadPicture when empty.
  std::function<TDecodeResult(const std::string& path, TBitmap32& out)> Decode;
  // Before the decode (the window resets the scale mode).
  std::function<void()> BeforeLoad;
  // The working bitmap holds the picture as stored, before any turn.
  std::function<void()> Loaded;
  // Fills the EXIF reader (and the window's property tree) from the file.
  // decoded is what the decode, or the picture taken over, said of the
  // picture (the tree tells a camera preview by it).
  std::function<void(const TDecodeResult& decoded)> ReadInfo;
  // The working bitmap was turned.
  std::function<void()> Turned;
  // The words of the status text in the window's language; English when empty.
  TLangWords Words;
};

struct TOpenedPicture {
  int StoredWidth = 0, StoredHeight = 0;
  TUprightTurn Turn = TUprightTurn::None;
  // "name (W x H)", the size as shown, after the turn; a camera RAW shown
  // through its preview says so: "name (W x H, preview)" ("half-size" for
  // its developed raw data).
  std::string StatusText;
  TDecodedAs DecodedAs = TDecodedAs::Picture;
};

// Decodes path into spare (or takes it already decoded, see TakeDecoded;
// every later step is the same) and swaps it into working, so that a failed decode
// leaves the previous picture in place (and the old picture's memory serves
// the next one); reads the orientation from exif after ReadInfo; turns
// working upright through spare, unless the reader already did. Any failure
// propagates and leaves the later steps undone.
TOpenedPicture OpenPicture(const std::string& path, TBitmap32& working, TBitmap32& spare,
                           const TEXIF& exif, const TOpenHooks& hooks);

}  // namespace lumaro
