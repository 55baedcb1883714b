#pragma once
// The directories (IFDs) of a TIFF block such as the one inside EXIF, walked
// one way for the whole program: the EXIF reader and the thumbnail maker
// locate IFD0, IFD1 and the embedded thumbnail with the same rules. Offsets
// are relative to base, the position of the block's "II*\0" or "MM\0*" header.
#include <cstdint>

#include "base/ByteSource.h"

namespace lumaro {

// One 12-byte directory entry; the value field keeps its four bytes in file order.
struct TIfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};
  uint16_t ValueU16(bool motorola) const { return LoadU16(TByteSpan(Value), 0, motorola); }
  uint32_t ValueU32(bool motorola) const { return LoadU32(TByteSpan(Value), 0, motorola); }
};

// Reads the entry at pos; false when it is not wholly there.
bool ReadIfdEntry(TByteSource& src, uint64_t pos, bool motorola, TIfdEntry& entry);

struct TIfd0 {
  bool Motorola = false;
  uint64_t Entries = 0;  // file position of the first entry
  uint16_t Count = 0;
};

// The header at base and where IFD0's entries lie. IFD0 sits where the header
// says; at offset 8 when that place cannot be read or lies inside the 8-byte
// header itself. A zero count with another count behind it (some writers
// leave one) is skipped, unless that second count is 271, the tag of the
// first entry of such directories. False when the 12 bytes of the header and
// a count are not there.
bool ReadIfd0(TByteSource& src, uint64_t base, TIfd0& ifd0);

// The next-IFD offset behind IFD0's entries (IFD1's); false when unreadable.
bool ReadNextIfdOffset(TByteSource& src, const TIfd0& ifd0, uint32_t& next);

// IFD1 at offset: the position of its first entry and its count, which must be
// 1 to 30 (a larger count is taken for a damaged directory). False otherwise.
constexpr uint16_t kIfd1MaxEntries = 30;
bool ReadIfd1(TByteSource& src, uint64_t base, bool motorola, uint32_t offset, uint64_t& entries,
              uint16_t& count);

// Where the embedded thumbnail's bytes lie, from its offset and length tags
// (0513 and 0514; a missing length counts as 0): none for an offset of 0 or
// less or one at or past the end of the file; a length reaching past the end
// is cut there. A length of 0 means the whole file when zeroIsWholeFile (the
// EXIF reader's rule); otherwise there is no thumbnail.
bool ThumbnailBytes(uint64_t fileSize, uint64_t base, int64_t offset, int64_t length,
                    bool zeroIsWholeFile, uint64_t& start, uint64_t& size);

}  // namespace lumaro
