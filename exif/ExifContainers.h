#pragma once
// Where the EXIF block (its TIFF header) lies in files that are not JPEG:
// the "EXIF" chunk of a WebP, the "Exif" item of a HEIF/AVIF file, the
// "Exif" box of a JPEG XL container, and, for camera RAW files, the TIFF
// structure of the file itself or (Fujifilm) the JPEG embedded in it. The
// directories behind the header are walked by the EXIF reader as for JPEG.
#include <cstdint>
#include <vector>

#include "base/ByteSource.h"

namespace lumaro {

// The file position of the TIFF header ("II" or "MM" and its magic), checked
// to be there; false when the file holds none the rules below recognise.
// cameraRaw admits the TIFF-shaped RAW layouts (with the Olympus and
// Panasonic magic numbers) and the Fujifilm header; it is set from the file's
// extension, so that a plain TIFF keeps showing no EXIF.
bool FindContainerExif(TByteSource& src, bool cameraRaw, uint64_t& base);

// The EXIF block of a file that does not hold it in one piece, copied into a
// small container of its own in which FindContainerExif finds it: a JPEG XL
// file whose EXIF box is Brotli-compressed (the encoders' default), inflated;
// a HEIF/AVIF file whose Exif item is stored in several extents, joined.
// False for any other file, or when the box is broken, a piece lies outside
// the file, or the block would grow beyond a sane size.
bool UnpackContainerExif(TByteSource& src, std::vector<uint8_t>& container);

}  // namespace lumaro
