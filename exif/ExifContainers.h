#pragma once
// Where the EXIF block (its TIFF header) lies in files that are not JPEG:
// the "EXIF" chunk of a WebP, the "Exif" item of a HEIF/AVIF file, the
// "Exif" box of a JPEG XL container, and, for camera RAW files, the TIFF
// structure of the file itself or (Fujifilm) the JPEG embedded in it. The
// directories behind the header are walked by the EXIF reader as for JPEG.
#include <cstdint>

#include "view/formats/ByteSource.h"

namespace lumaro {

// The file position of the TIFF header ("II" or "MM" and its magic), checked
// to be there; false when the file holds none the rules below recognise.
// cameraRaw admits the TIFF-shaped RAW layouts (with the Olympus and
// Panasonic magic numbers) and the Fujifilm header; it is set from the file's
// extension, so that a plain TIFF keeps showing no EXIF.
bool FindContainerExif(TByteSource& src, bool cameraRaw, uint64_t& base);

}  // namespace lumaro
