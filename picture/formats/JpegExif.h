#pragma once
// The EXIF block of a JPEG made to fit the picture once it stands upright:
// a lossless turn copies the block along, and a re-encode from a JPEG takes
// it over, and in both the orientation must then say 1 and the thumbnail,
// still showing the old turn, must go. The block is rewritten in place, never
// moved or grown; every write stays inside the block's own segment, whatever
// its offsets claim.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/ByteReader.h"

namespace lumaro {

// Where the EXIF APP1 segment lies in a JPEG in memory (found as the EXIF
// reader finds it): Start at its marker, Tiff at the TIFF header behind the
// signature, End behind its last byte (cut at the end of the bytes).
struct TExifSegment {
  size_t Start = 0;
  size_t Tiff = 0;
  size_t End = 0;
};
bool FindExifSegment(TByteSpan jpeg, TExifSegment& segment);

// Sets every orientation entry of IFD0 to 1, unlinks IFD1, the thumbnail's
// directory (its bytes stay behind, unreferenced), and sets the EXIF
// directory's pixel width and height to the picture's new size. False, with
// the block possibly half rewritten, when IFD0 cannot be read or an
// orientation entry is of a form that cannot hold the new value: the caller
// drops the block.
bool MakeExifUpright(std::span<uint8_t> tiff, int width, int height);

// The APP1 payload (signature on) of jpeg's EXIF block made upright for a
// picture of width x height, for a new encode to carry; empty when there is
// none or it is damaged.
std::vector<uint8_t> UprightExifPayload(TByteSpan jpeg, int width, int height);

// The same for a whole JPEG in place; a damaged block is taken out, the
// bytes behind it moved up. Returns the JPEG's new length.
size_t MakeJpegExifUpright(std::span<uint8_t> jpeg, int width, int height);

}  // namespace lumaro
