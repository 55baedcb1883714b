#pragma once
// The numbers of the TIFF directory entries that more than one part of the
// program looks for or patches (the EXIF listing, the thumbnail maker, the
// JPEG writer's upright EXIF, the RAW preview walk), and the field types of
// entries that hold a plain number. Named once, so a reader and a writer of
// the same entry cannot drift apart.
#include <cstdint>

namespace lumaro {

// Field types whose single value sits in the entry's own four bytes.
enum TTiffType : uint16_t {
  kTiffShort = 3,
  kTiffLong = 4,
};

enum TTiffTag : uint16_t {
  kTagMake = 0x010F,
  kTagOrientation = 0x0112,
  // Where the embedded thumbnail (JPEG) lies, in IFD1 and in RAW directories.
  kTagThumbOffset = 0x0201,
  kTagThumbLength = 0x0202,
  // Pointers from IFD0 to the sub-directories.
  kTagExifIfd = 0x8769,
  kTagGpsIfd = 0x8825,
  kTagInteropIfd = 0xA005,
  kTagComponents = 0x9101,
  // The picture's size as the EXIF directory states it.
  kTagPixelWidth = 0xA002,
  kTagPixelHeight = 0xA003,
};

}  // namespace lumaro
