#include "support/IsoFixtures.h"

namespace lumaro::test {

std::string U16BE(uint16_t v) { return {char(v >> 8), char(v)}; }

std::string U32BE(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string IsoBox(const char* type, const std::string& payload) {
  return U32BE(uint32_t(8 + payload.size())) + type + payload;
}

TIsoItemData SplitExifItem(const std::string& tiff, int n) {
  const std::string payload = U32BE(0) + tiff;
  TIsoItemData d;
  d.Extents.resize(size_t(n));
  const size_t piece = payload.size() / size_t(n);
  for (int k = n - 1; k >= 0; --k) {
    const size_t from = size_t(k) * piece, to = k == n - 1 ? payload.size() : from + piece;
    d.Data += "filler";
    d.Extents[size_t(k)] = {uint32_t(d.Data.size()), uint32_t(to - from)};
    d.Data += payload.substr(from, to - from);
  }
  d.Data += "filler";
  return d;
}

std::string MakeIsoExifFile(const TIsoItemData& item, bool inIdat, const std::string& after) {
  const std::string ftyp = IsoBox("ftyp", "heic" + U32BE(0) + "mif1heic");
  const std::string hdlr = IsoBox("hdlr", U32BE(0) + U32BE(0) + "pict" + std::string(13, '\0'));
  // infe version 2: item 1, no protection, type "Exif", empty name.
  const std::string infe = IsoBox("infe", std::string{2, 0, 0, 0} + U16BE(1) + U16BE(0) + "Exif" + '\0');
  const std::string iinf = IsoBox("iinf", U32BE(0) + U16BE(1) + infe);
  const auto meta = [&](uint32_t origin) {
    // iloc version 1: 4-byte offsets and lengths, no base offset, no index.
    std::string iloc = std::string{1, 0, 0, 0, 0x44, 0} + U16BE(1) + U16BE(1) + U16BE(inIdat ? 1 : 0) + U16BE(0);
    iloc += U16BE(uint16_t(item.Extents.size()));
    for (const TIsoExtent& e : item.Extents) iloc += U32BE(origin + e.Offset) + U32BE(e.Length);
    std::string body = U32BE(0) + hdlr + iinf + IsoBox("iloc", iloc);
    if (inIdat) body += IsoBox("idat", item.Data) + IsoBox("free", after);
    return IsoBox("meta", body);
  };
  if (inIdat) return ftyp + meta(0);
  // The offsets' width is fixed, so the meta box's size does not depend on them.
  const uint32_t origin = uint32_t(ftyp.size() + meta(0).size() + 8);
  return ftyp + meta(origin) + IsoBox("mdat", item.Data + after);
}

std::string MakeIlocBombFile(uint32_t items, uint16_t extentsEach, const std::string& tiff) {
  const std::string ftyp = IsoBox("ftyp", "heic" + U32BE(0) + "mif1heic");
  const std::string hdlr = IsoBox("hdlr", U32BE(0) + U32BE(0) + "pict" + std::string(13, '\0'));
  const uint32_t exifId = items + 1;
  // infe version 3 (a 32-bit item ID): type "Exif", empty name.
  const std::string infe = IsoBox("infe", std::string{3, 0, 0, 0} + U32BE(exifId) + U16BE(0) + "Exif" + '\0');
  const std::string iinf = IsoBox("iinf", U32BE(0) + U16BE(1) + infe);
  // iloc version 2 (32-bit IDs and count), all field widths zero. The Exif
  // item is built in idat (method 1): its one extent, offset 0 and length 0,
  // is then the whole of idat, which holds the offset prefix and the block.
  std::string iloc = std::string{2, 0, 0, 0, 0, 0} + U32BE(items + 1);
  for (uint32_t id = 1; id <= items; ++id) iloc += U32BE(id) + U16BE(0) + U16BE(0) + U16BE(extentsEach);
  iloc += U32BE(exifId) + U16BE(1) + U16BE(0) + U16BE(1);
  const std::string idat = IsoBox("idat", U32BE(0) + tiff);
  return ftyp + IsoBox("meta", U32BE(0) + hdlr + iinf + IsoBox("iloc", iloc) + idat);
}

}  // namespace lumaro::test
