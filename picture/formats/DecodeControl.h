#pragma once
// What a decode takes besides the bytes (a stop flag), what it hands back
// besides the pixels (whether the file ran out), and the budget that keeps a
// small file from claiming a huge picture.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/ImageError.h"

namespace lumaro {

class TBitmap32;

// Work on a picture's rows as they come out of its decode (counting them, for
// one), so that it is done when the decode is, not in a pass after it.
class TRowFollower {
 public:
  virtual ~TRowFollower() = default;
  // Rows [y0, y1) of picture are final: decoded and brought to sRGB. Called
  // top to bottom, each row once, never twice at the same time, possibly on
  // a thread of the decode's own while it decodes the rows below.
  virtual void Rows(const TBitmap32& picture, int y0, int y1) = 0;
};

struct TDecodeOptions {
  // Set by another thread to abandon the decode; checked between rows or
  // strips. nullptr: the decode always runs to its end.
  const std::atomic<bool>* Stop = nullptr;
  // Given to LoadPicture, the rows go to it as they become final: on another
  // core while the rest decodes where the reader can (a JPEG's streamed
  // decode), else all at once when the decode ends. A decode that returns has
  // handed over every row. LoadPicture gives it to a reader's LoadStreamed
  // alone, and a reader hands it to no decode nested in its own.
  TRowFollower* Follower = nullptr;
  // The file the bytes came from, for formats whose pictures need a file
  // beside them (a Dr. Halo palette); empty for bytes from memory.
  std::string Path;
};

// What the bitmap shows of the file: the picture itself, or (camera RAW) a
// preview the camera embedded, or the raw data developed at half size.
enum class TDecodedAs { Picture, RawPreview, RawHalfSize };

// The language constant that qualifies a picture's size in the status text
// and the Dimensions row ("lc_Preview", "lc_HalfSize"); "" for the picture
// itself.
constexpr const char* DecodedAsKey(TDecodedAs as) {
  switch (as) {
    case TDecodedAs::RawPreview: return "lc_Preview";
    case TDecodedAs::RawHalfSize: return "lc_HalfSize";
    case TDecodedAs::Picture: break;
  }
  return "";
}

// The built-in English of those constants: "preview" / "half-size" / "".
constexpr const char* DecodedAsWord(TDecodedAs as) {
  switch (as) {
    case TDecodedAs::RawPreview: return "preview";
    case TDecodedAs::RawHalfSize: return "half-size";
    case TDecodedAs::Picture: break;
  }
  return "";
}

// A language constant's text in the user's language, by its name; the
// built-in English where none is given.
using TLangWords = std::function<std::string(std::string_view name)>;

// The word for as in the language of words, or DecodedAsWord when words is
// empty; "" for the picture itself.
inline std::string DecodedAsText(TDecodedAs as, const TLangWords& words) {
  if (as == TDecodedAs::Picture) return {};
  return words ? words(DecodedAsKey(as)) : std::string(DecodedAsWord(as));
}

struct TDecodeResult {
  // The file ended or broke before the last row: the rows that decoded are
  // shown, the rest are blank (black, transparent or grey, as the format has it).
  bool Incomplete = false;
  TDecodedAs DecodedAs = TDecodedAs::Picture;
  // The reader already turned the picture as the file's own structure says
  // (HEIF/AVIF transformations, the JPEG XL orientation, a RAW preview): an
  // EXIF orientation in the same file must not turn it a second time.
  bool Upright = false;
};

inline TDecodeResult UprightResult(TDecodedAs as = TDecodedAs::Picture) {
  TDecodeResult r;
  r.DecodedAs = as;
  r.Upright = true;
  return r;
}

struct TPictureSize {
  int Width = 0;
  int Height = 0;
};

// A decode abandoned through its stop flag. Derives from EImageError so that
// callers which only show errors need no new case; a worker that asked for
// the stop tells it apart by type.
class EDecodeStopped : public EImageError {
 public:
  using EImageError::EImageError;
};

inline bool StopRequested(const TDecodeOptions& options) {
  return options.Stop && options.Stop->load(std::memory_order_relaxed);
}

// Throws EDecodeStopped("<format>: decoding was stopped") when asked to stop.
inline void ThrowIfStopped(const TDecodeOptions& options, const char* format) {
  if (StopRequested(options)) throw EDecodeStopped(std::string(format) + ": decoding was stopped");
}

// The rows of a width x height picture that a decode may allocate when its
// data can fill at most maxPixels pixels: a file claiming more than its bytes
// can hold gets only the rows they could fill, since the others would stay
// blank. Throws EImageError("<format>: ...") when not even one row fits.
inline int RowsWithinBudget(int64_t width, int64_t height, uint64_t maxPixels, const char* format) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t rows = maxPixels / uint64_t(width);
  if (rows == 0)
    throw EImageError(std::string(format) + ": the file is too small for a picture of " +
                      std::to_string(width) + " x " + std::to_string(height) +
                      " pixels (not even one row of it)");
  return rows < uint64_t(height) ? int(rows) : int(height);
}

// Products that saturate instead of wrapping: budgets multiply file sizes by
// large expansion factors.
inline uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace lumaro
