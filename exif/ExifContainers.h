#pragma once
// Where the EXIF block (its TIFF header) lies in files that are not JPEG:
// the "EXIF" chunk of a WebP, the "Exif" item of a HEIF/AVIF file, the
// "Exif" box of a JPEG XL container, and, for camera RAW files, the TIFF
// structure of the file itself or (Fujifilm) the JPEG embedded in it. The
// directories behind the header are walked by the EXIF reader as for JPEG.
#include <cstdint>
#include <vector>

#include "view/formats/ByteSource.h"

namespace lumaro {

// The file position of the TIFF header ("II" or "MM" and its magic), checked
// to be there; false when the file holds none the rules below recognise.
// cameraRaw admits the TIFF-shaped RAW layouts (with the Olympus and
// Panasonic magic numbers) and the Fujifilm header; it is set from the file's
// extension, so that a plain TIFF keeps showing no EXIF.
bool FindContainerExif(TByteSource& src, bool cameraRaw, uint64_t& base);

// A JPEG XL file whose EXIF box is Brotli-compressed (the encoders' default):
// the box inflated into a small container of its own, in which
// FindContainerExif finds the block. False for any other file, or when the
// box is broken or inflates beyond a sane size.
bool UnpackJxlExif(TByteSource& src, std::vector<uint8_t>& container);

}  // namespace lumaro
