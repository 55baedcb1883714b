#pragma once
// The vocabulary of the EXIF reader: one table of known tags per kind of
// directory and one per camera maker. A directory entry is kept only when its
// tag is in the table that serves its directory; the table row gives the kept
// entry its name, its unit suffix and the number of values to read.
#include <cstdint>
#include <span>
#include <string_view>

namespace lumaro {

struct TTagDef {
  uint16_t Tag;
  // Values read for RATIONAL, SRATIONAL and DOUBLE entries; for a BYTE entry
  // 1 means one byte, anything else the whole value field as a 32-bit number.
  uint8_t Count;
  std::string_view Name;
  std::string_view Units;  // appended to numbers; a leading blank belongs to it
};

// Sub-directory offsets, maker note and user comment (IFD0 and EXIF sub-IFD).
extern const std::span<const TTagDef> PointerTags;
extern const std::span<const TTagDef> IFDTags;  // IFD0 and IFD1
extern const std::span<const TTagDef> EXIFTags;
extern const std::span<const TTagDef> InteropTags;
extern const std::span<const TTagDef> GPSTags;
extern const std::span<const TTagDef> CanonTags;
extern const std::span<const TTagDef> NikonTags;
extern const std::span<const TTagDef> OlympusTags;
extern const std::span<const TTagDef> PanasonicTags;
extern const std::span<const TTagDef> FujifilmTags;
extern const std::span<const TTagDef> CasioTags;
extern const std::span<const TTagDef> MinoltaTags;

// Makers told apart by the Make entry; 0 = none (no maker note is read).
enum TMakerType : uint8_t {
  mkNone = 0,
  mkCanon = 1,
  mkNikon = 2,
  mkOlympus = 3,
  mkPanasonic = 4,
  mkFujifilm = 5,
  mkCasio = 6,
  mkMinolta = 7,
};

// The maker table for a maker type; empty for 0 and unknown codes.
std::span<const TTagDef> MakerTags(uint8_t makerType);

// The first row with that tag, or nullptr. With skipZeroTag a row of tag 0
// never matches (the maker-note walk keeps only one leading tag-0 entry).
const TTagDef* FindTagDef(std::span<const TTagDef> table, uint16_t tag, bool skipZeroTag = false);

}  // namespace lumaro
