/*
 * Locates TIFF directories and thumbnail bytes through a byte source, using 64-bit file positions.
 * ReadIfd0 settles the byte order and entry position that ReadNextIfdOffset relies on; the offset
 * that yields goes to ReadIfd1, whose entries ReadIfdEntry can decode one by one.
 */
#include "picture/formats/TiffDirectory.h"

#include <algorithm>
#include <cstring>

#include "picture/formats/TiffTags.h"

namespace lumaro {

bool ReadIfdEntry(TByteSource& src, uint64_t pos, bool motorola, TIfdEntry& entry) {
  TByteSpan p;
  if (!src.View(pos, 12, p)) return false;
  entry.Tag = LoadU16(p, 0, motorola);
  entry.Type = LoadU16(p, 2, motorola);
  entry.Count = LoadU32(p, 4, motorola);
  // Copied undecoded because the entry's type decides whether two or four bytes count.
  std::memcpy(entry.Value, p.data() + 8, 4);
  return true;
}

bool ReadIfd0(TByteSource& src, uint64_t base, TIfd0& ifd0) {
  TByteSpan h;
  if (!src.View(base, 12, h)) return false;
  const bool mm = h[0] == 0x4D && h[1] == 0x4D;
  ifd0.Motorola = mm;
  const uint32_t declared = LoadU32(h, 4, mm);
  uint64_t at = base + declared;
  uint16_t n = 0;
  if (declared < 8 || !src.U16(at, mm, n)) {
    at = base + 8;
    n = LoadU16(h, 8, mm);
  }
  ifd0.Entries = at + 2;
  // With the directory at 8, counts 0 then 5 put the first entry at 12, not 10.
  if (n == 0) {
    if (!src.U16(at + 2, mm, n)) n = 0;
    if (n == kTagMake) n = 0;
    ifd0.Entries = at + 4;
  }
  ifd0.Count = n;
  return true;
}

bool ReadNextIfdOffset(TByteSource& src, const TIfd0& ifd0, uint32_t& next) {
  // Three entries starting at 10 end at 46, where the offset is read.
  return src.U32(ifd0.Entries + 12 * uint64_t(ifd0.Count), ifd0.Motorola, next);
}

bool ReadIfd1(TByteSource& src, uint64_t base, bool motorola, uint32_t offset, uint64_t& entries,
              uint16_t& count) {
  if (offset == 0) return false;
  const uint64_t dir = base + offset;
  if (!src.U16(dir, motorola, count)) return false;
  // On this failure count is already overwritten, but entries is not.
  if (count < 1 || count > kIfd1MaxEntries) return false;
  entries = dir + 2;
  return true;
}

bool ThumbnailBytes(uint64_t fileSize, uint64_t base, int64_t offset, int64_t length,
                    bool zeroIsWholeFile, uint64_t& start, uint64_t& size) {
  if (offset <= 0 || length < 0) return false;
  const uint64_t pos = base + uint64_t(offset);
  if (pos >= fileSize) return false;
  start = pos;
  size = std::min<uint64_t>(uint64_t(length), fileSize - pos);
  // Since pos is inside the file, only a zero length gets here.
  if (size == 0) {
    if (!zeroIsWholeFile) return false;
    start = 0;
    size = fileSize;
  }
  return true;
}

}  // namespace lumaro
