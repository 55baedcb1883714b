#include "picture/formats/JpegExif.h"

#include <algorithm>
#include <cstring>

#include "base/ByteSource.h"
#include "picture/formats/JpegSegments.h"
#include "picture/formats/TiffDirectory.h"
#include "picture/formats/TiffTags.h"

namespace lumaro {

namespace {

// The writes are checked like the reads: a position outside the block
// writes nothing and says so.
bool StoreU16(std::span<uint8_t> to, uint64_t at, bool motorola, uint16_t v) {
  if (at > to.size() || to.size() - at < 2) return false;
  to[at] = uint8_t(motorola ? v >> 8 : v);
  to[at + 1] = uint8_t(motorola ? v : v >> 8);
  return true;
}

bool StoreU32(std::span<uint8_t> to, uint64_t at, bool motorola, uint32_t v) {
  if (at > to.size() || to.size() - at < 4) return false;
  for (int i = 0; i < 4; ++i) to[at + size_t(i)] = uint8_t(v >> (motorola ? 24 - 8 * i : 8 * i));
  return true;
}

// One number held in the entry at at itself, replaced by value; false when the
// entry holds something else.
bool StoreNumber(std::span<uint8_t> tiff, uint64_t at, bool motorola, const TIfdEntry& entry, uint32_t value) {
  if (entry.Count != 1) return false;
  if (entry.Type == kTiffShort && value <= 0xFFFF)
    return StoreU16(tiff, at + 8, motorola, uint16_t(value)) && StoreU16(tiff, at + 10, motorola, 0);
  if (entry.Type == kTiffLong) return StoreU32(tiff, at + 8, motorola, value);
  return false;
}

}  // namespace

bool FindExifSegment(TByteSpan jpeg, TExifSegment& segment) {
  TByteSource src;
  src.AssignMemory(jpeg.data(), jpeg.size());
  uint64_t base = 0;
  if (!FindExifBlock(src, base)) return false;
  // base lies behind the marker (2 bytes), the length (2) and the signature
  // with its padding (6), which the walk has seen.
  segment.Start = size_t(base - 10);
  segment.Tiff = size_t(base);
  const uint64_t length = LoadU16(jpeg, base - 8, true);
  segment.End = size_t(std::min<uint64_t>(base - 8 + length, jpeg.size()));
  return segment.End >= segment.Tiff;
}

bool MakeExifUpright(std::span<uint8_t> tiff, int width, int height) {
  TByteSource src;
  src.AssignMemory(tiff.data(), tiff.size());
  TIfd0 ifd0;
  if (!ReadIfd0(src, 0, ifd0)) return false;
  const bool mm = ifd0.Motorola;
  uint32_t exifIfd = 0;
  for (uint16_t i = 0; i < ifd0.Count; ++i) {
    const uint64_t at = ifd0.Entries + 12 * uint64_t(i);
    TIfdEntry entry;
    if (!ReadIfdEntry(src, at, mm, entry)) return false;
    if (entry.Tag == kTagOrientation && !StoreNumber(tiff, at, mm, entry, 1)) return false;
    if (entry.Tag == kTagExifIfd && entry.Type == kTiffLong && entry.Count == 1) exifIfd = entry.ValueU32(mm);
  }
  // No link behind the entries means no IFD1 to drop.
  StoreU32(tiff, ifd0.Entries + 12 * uint64_t(ifd0.Count), mm, 0);
  // The picture's size as the EXIF directory states it, where it can hold
  // the new one; a directory that cannot be read keeps what it says.
  uint16_t count = 0;
  if (exifIfd == 0 || !src.U16(exifIfd, mm, count)) return true;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = exifIfd + 2 + 12 * uint64_t(i);
    TIfdEntry entry;
    if (!ReadIfdEntry(src, at, mm, entry)) break;
    if (entry.Tag == kTagPixelWidth) StoreNumber(tiff, at, mm, entry, uint32_t(width));
    if (entry.Tag == kTagPixelHeight) StoreNumber(tiff, at, mm, entry, uint32_t(height));
  }
  return true;
}

std::vector<uint8_t> UprightExifPayload(TByteSpan jpeg, int width, int height) {
  TExifSegment seg;
  if (!FindExifSegment(jpeg, seg)) return {};
  std::vector<uint8_t> payload(jpeg.begin() + ptrdiff_t(seg.Start + 4), jpeg.begin() + ptrdiff_t(seg.End));
  const size_t tiff = seg.Tiff - seg.Start - 4;
  if (!MakeExifUpright(std::span<uint8_t>(payload).subspan(tiff), width, height)) return {};
  return payload;
}

size_t MakeJpegExifUpright(std::span<uint8_t> jpeg, int width, int height) {
  TExifSegment seg;
  if (!FindExifSegment(jpeg, seg)) return jpeg.size();
  if (MakeExifUpright(jpeg.subspan(seg.Tiff, seg.End - seg.Tiff), width, height)) return jpeg.size();
  std::memmove(jpeg.data() + seg.Start, jpeg.data() + seg.End, jpeg.size() - seg.End);
  return jpeg.size() - (seg.End - seg.Start);
}

}  // namespace lumaro
