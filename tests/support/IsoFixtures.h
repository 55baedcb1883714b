#pragma once
// HEIF files made by hand, box by box, for layouts the encoders never write
// (an Exif item split in several extents, pieces stored out of order).
#include <cstdint>
#include <string>
#include <vector>

namespace lumaro::test {

std::string U16BE(uint16_t v);
std::string U32BE(uint32_t v);
// A box: 32-bit size, type, payload.
std::string IsoBox(const char* type, const std::string& payload);

struct TIsoExtent {
  uint32_t Offset = 0;  // into TIsoItemData::Data
  uint32_t Length = 0;
};

// Where an Exif item's bytes lie: the data that holds them, and the extents
// to join in order.
struct TIsoItemData {
  std::string Data;
  std::vector<TIsoExtent> Extents;
};

// The item's payload (offset prefix, then the TIFF block) cut into n pieces
// stored last first, with filler around each: only a reader that joins the
// extents in their listed order finds the block.
TIsoItemData SplitExifItem(const std::string& tiff, int n);

// A HEIF file holding just the Exif item: its data in an "mdat" box behind
// "meta" (construction method 0, file offsets), or in "idat" inside "meta"
// (method 1), followed there by a "free" box holding after.
std::string MakeIsoExifFile(const TIsoItemData& item, bool inIdat, const std::string& after = {});

// A HEIF file whose item table (iloc version 2, every offset and length of
// zero width) lists items 1 .. items, each claiming extentsEach extents that
// take no bytes, then the Exif item (ID items + 1) with one extent holding
// tiff behind the meta box. An unbounded walk of it costs items x extentsEach
// steps in a file of about ten bytes per item.
std::string MakeIlocBombFile(uint32_t items, uint16_t extentsEach, const std::string& tiff);

}  // namespace lumaro::test
