#pragma once
// Thumbnails of picture files for the strip: a 100 x 100 box, aspect kept,
// the longer side touching the box. Runs on the thumbnail worker; one maker
// per worker, since it keeps its read and decode buffers from file to file
// (fresh multi-megabyte buffers cost a page fault every 4 KiB).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

constexpr int kThumbnailBox = 100;

struct TThumbSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TThumbSize&) const = default;
};

// The box rule: r = W / H; landscape gives 100 x round(100 / r), portrait and
// square round(100 x r) x 100, rounding halves to even (8 : 1 gives 100 x 12).
// A side never drops below one pixel. A screen of device pixel ratio 2 takes
// the same rule on a box of 200, so that the tile is sharp there.
TThumbSize ThumbnailSize(int width, int height, int box = kThumbnailBox);

struct TArea {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TArea&) const = default;
};

// Where a JPEG thumbnail sits in the EXIF block (IFD1) of a JPEG stream:
// offset and length within data. False when there is none or it does not lie
// wholly inside data.
bool FindExifThumbnail(const uint8_t* data, size_t size, size_t& offset, size_t& length);

// The picture's own width and height from the JPEG frame header; false when
// no frame header lies inside data.
bool FindJpegFrameSize(const uint8_t* data, size_t size, int& width, int& height);

// The part of an embedded thumbnail that shows the picture: cameras store the
// thumbnail at their own aspect ratio and pad the picture with black bars;
// when the bars the picture's aspect ratio predicts are dark, they are left
// out. Otherwise the whole thumbnail (a squeezed picture).
TArea FindPictureArea(const TBitmap32& thumb, int pictureWidth, int pictureHeight);

// Resamples the area of src to exactly width x height into dst: an area
// average when reducing, linear when enlarging; colours weighted by alpha.
// tmp is scratch kept between calls.
void ReduceToBox(const TBitmap32& src, const TArea& area, int width, int height, TBitmap32& dst,
                 std::vector<float>& tmp);

enum class TThumbSource { ExifThumbnail, ScaledDecode, FullDecode };

class TThumbnailMaker {
 public:
  TThumbnailMaker();

  // Makes the thumbnail of the file into out, exactly ThumbnailSize of the
  // picture. JPEG files give their EXIF thumbnail when it covers the box, else
  // a DCT-scaled decode; camera RAW files the smallest embedded preview that
  // fills the box (ScaledDecode; FullDecode when the raw data had to be
  // developed); other formats (and JPEG files that fail there) the
  // full decode of LoadFull. Throws EImageError with the reader's message when
  // no reader can decode the file. Setting *stop (from another thread) ends a
  // decode in progress between rows with EDecodeStopped.
  TThumbSource Make(const std::string& path, TBitmap32& out,
                    const std::atomic<bool>* stop = nullptr);

  // After a Make that returned, the picture it reduced, reduced again to fit
  // side x side with the picture's aspect, for the desktop's shared thumbnail
  // cache; pictureWidth and pictureHeight get the picture's own size. False
  // when that picture was smaller than the fit (a small EXIF thumbnail of a
  // large photo): a stored thumbnail must not be blurrier than its size says.
  bool SharedPicture(int side, TBitmap32& out, int& pictureWidth, int& pictureHeight);

  // The side of the box, in device pixels: kThumbnailBox times the device
  // pixel ratio of the strip. Not to be changed while Make runs.
  int Box = kThumbnailBox;

  // The full decoder: the viewer's loader.
  std::function<void(const std::string&, TBitmap32&, const TDecodeOptions&)> LoadFull;

 private:
  bool TryExif(const uint8_t* data, size_t size, int width, int height, TBitmap32& out,
               const TDecodeOptions& options);

  // What the last Make reduced: which buffer, the part of it that shows the
  // picture, the picture's size.
  void Remember(const TBitmap32* source, const TArea& area, int width, int height);

  std::vector<uint8_t> bytes_;
  const TBitmap32* source_ = nullptr;
  TArea sourceArea_;
  TThumbSize pictureSize_;
  TBitmap32 decoded_;
  TBitmap32 embedded_;
  std::vector<float> tmp_;
};

}  // namespace lumaro
