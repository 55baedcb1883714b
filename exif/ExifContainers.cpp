#include "exif/ExifContainers.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/ImageError.h"
#include "picture/formats/JpegSegments.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "EXIF";

// Boxes and chunks a walk visits before it gives up: real files have a
// dozen at the top level; a hostile one may claim millions of tiny ones.
constexpr int kMaxBoxes = 4096;
// The HEIF "meta" box is read whole; real ones are a few kilobytes.
constexpr uint64_t kMaxMetaBytes = 4 * 1024 * 1024;
// The item table (iloc) of a HEIF/AVIF file: items walked, extents one item
// may have, and extents walked in all. Real files have a few hundred items
// (the tiles of a grid) of one extent each; a hostile one with zero-width
// fields claims billions of extents in a megabyte, each costing no bytes.
constexpr uint32_t kMaxItems = 4096;
constexpr uint32_t kMaxExtentsPerItem = 256;
constexpr uint32_t kMaxExtents = 16384;
// An EXIF block copied out of its file (inflated, or joined from pieces);
// real ones stay well below a megabyte.
constexpr size_t kMaxExifPayload = 16 << 20;

bool FourCC(TByteSpan bytes, std::string_view code) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), code.data(), 4) == 0;
}

// A TIFF header at pos in the usual form ("II*\0" / "MM\0*"), or, when
// rawMagic, with the Olympus ("RO", "RS") or Panasonic (0x55) numbers.
bool TiffHeaderAt(TByteSource& src, uint64_t pos, bool rawMagic) {
  uint8_t h[4];
  if (!src.Read(pos, h, 4)) return false;
  bool motorola;
  if (h[0] == 'I' && h[1] == 'I') motorola = false;
  else if (h[0] == 'M' && h[1] == 'M') motorola = true;
  else return false;
  const uint16_t magic = motorola ? uint16_t((h[2] << 8) | h[3]) : uint16_t(h[2] | (h[3] << 8));
  if (magic == 42) return true;
  return rawMagic && (magic == 0x4F52 || magic == 0x5352 || magic == 0x55);
}

// A payload that starts with a 4-byte big-endian offset to the TIFF header
// (HEIF Exif items, JPEG XL Exif boxes).
bool OffsetPrefixedTiff(TByteSource& src, uint64_t payload, uint64_t size, uint64_t& base) {
  uint32_t skip = 0;
  if (size < 4 || !src.U32(payload, true, skip)) return false;
  if (uint64_t(skip) > size - 4) return false;
  base = payload + 4 + skip;
  return TiffHeaderAt(src, base, false);
}

// ------------------------------------------------------------------ WebP

// RIFF chunks: four-character code, little-endian size, payload padded to
// an even length. The EXIF payload holds the TIFF block, some writers put
// the JPEG "Exif\0\0" signature in front of it.
bool FindWebpExif(TByteSource& src, uint64_t& base) {
  uint8_t h[12];
  if (!src.Read(0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0)
    return false;
  uint64_t pos = 12;
  for (int n = 0; n < kMaxBoxes && src.Has(pos, 8); ++n) {
    char code[4];
    uint32_t size = 0;
    if (!src.Read(pos, code, 4) || !src.U32(pos + 4, false, size)) return false;
    const bool exif = std::memcmp(code, "EXIF", 4) == 0;
    const uint64_t payload = pos + 8;
    if (!src.Has(payload, size)) return false;  // a chunk running past the end is broken
    if (exif) {
      uint8_t sig[6];
      if (size >= 6 && src.Read(payload, sig, 6) && std::memcmp(sig, "Exif\0\0", 6) == 0) {
        base = payload + 6;
      } else {
        base = payload;
      }
      return TiffHeaderAt(src, base, false);
    }
    pos = payload + uint64_t(size) + (size & 1);
  }
  return false;
}

// ------------------------------------------------------------- ISO boxes

struct TBox {
  uint64_t Start = 0;    // the first byte of the payload
  uint64_t Size = 0;     // of the payload
  char Type[4] = {};
};

// The box at pos within [pos, end): its size 1 means a 64-bit size follows,
// 0 means up to end. False for a size that does not fit between pos and end.
bool ReadBox(TByteSource& src, uint64_t pos, uint64_t end, TBox& box) {
  if (pos > end || end - pos < 8) return false;
  uint32_t size32 = 0;
  if (!src.U32(pos, true, size32) || !src.Read(pos + 4, box.Type, 4)) return false;
  uint64_t header = 8, size = size32;
  if (size32 == 1) {
    if (end - pos < 16 || !src.U64(pos + 8, true, size)) return false;
    header = 16;
  } else if (size32 == 0) {
    size = end - pos;
  }
  if (size < header || size > end - pos) return false;
  box.Start = pos + header;
  box.Size = size - header;
  return true;
}

bool IsType(const TBox& box, std::string_view type) { return std::memcmp(box.Type, type.data(), 4) == 0; }

// The same inside a box already in memory.
struct TSubBox {
  TByteSpan Payload;
  char Type[4] = {};
};

bool NextSubBox(TByteReader& r, TSubBox& box) {
  if (r.Remaining() < 8) return false;
  uint64_t size = r.U32BE();
  const TByteSpan type = r.Take(4);
  std::memcpy(box.Type, type.data(), 4);
  uint64_t header = 8;
  if (size == 1) {
    size = (uint64_t(r.U32BE()) << 32) | r.U32BE();
    header = 16;
  } else if (size == 0) {
    size = r.Remaining() + header;
  }
  if (size < header || size - header > r.Remaining()) return false;
  box.Payload = r.Take(size - header);
  return true;
}

bool IsType(const TSubBox& box, std::string_view type) { return std::memcmp(box.Type, type.data(), 4) == 0; }

uint64_t ReadSized(TByteReader& r, unsigned bytes) {
  switch (bytes) {
    case 0: return 0;
    case 4: return r.U32BE();
    case 8: return (uint64_t(r.U32BE()) << 32) | r.U32BE();
    default: r.Fail("an item location field has an unknown width");
  }
}

// infe boxes of version 2 and 3 name the item's type; the Exif item's ID.
bool FindExifItemId(TByteSpan iinf, uint32_t& id) {
  TByteReader r(iinf, kFormat);
  const uint8_t version = r.U8();
  r.Skip(3);
  const uint32_t count = std::min(version == 0 ? r.U16BE() : r.U32BE(), kMaxItems);
  TSubBox infe;
  for (uint32_t i = 0; i < count && NextSubBox(r, infe); ++i) {
    if (!IsType(infe, "infe")) continue;
    TByteReader e(infe.Payload, kFormat);
    const uint8_t v = e.U8();
    if (v < 2) continue;  // older entries carry no item type
    e.Skip(3);
    const uint32_t itemId = v == 2 ? e.U16BE() : e.U32BE();
    e.Skip(2);  // protection index
    if (FourCC(e.Take(4), "Exif")) {
      id = itemId;
      return true;
    }
  }
  return false;
}

struct TExtent {
  uint64_t Offset = 0;
  uint64_t Length = 0;  // 0: up to the end of the file (or idat)
};

struct TItemPlace {
  uint8_t Method = 0;  // 0: file offset, 1: inside idat
  std::vector<TExtent> Extents;  // in the order the item's bytes join
};

// The item's extents from iloc; false when the item is not there or is built
// in a way other than from the file or idat, and for a table past the caps
// above (items, extents of one item, extents in all).
bool FindItemPlace(TByteSpan iloc, uint32_t id, TItemPlace& place) {
  TByteReader r(iloc, kFormat);
  const uint8_t version = r.U8();
  r.Skip(3);
  const uint8_t sizes1 = r.U8(), sizes2 = r.U8();
  const unsigned offsetSize = sizes1 >> 4, lengthSize = sizes1 & 15, baseSize = sizes2 >> 4;
  const unsigned indexSize = version >= 1 ? sizes2 & 15 : 0;
  const uint32_t count = version < 2 ? r.U16BE() : r.U32BE();
  uint32_t walked = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i == kMaxItems) return false;
    const uint32_t itemId = version < 2 ? r.U16BE() : r.U32BE();
    uint8_t method = 0;
    if (version >= 1) method = uint8_t(r.U16BE() & 15);
    r.Skip(2);  // data reference index
    const uint64_t baseOffset = ReadSized(r, baseSize);
    const uint16_t extents = r.U16BE();
    if (extents > kMaxExtentsPerItem || extents > kMaxExtents - walked) return false;
    walked += extents;
    if (itemId == id) {
      place.Method = method;
      place.Extents.clear();
    }
    for (uint16_t k = 0; k < extents; ++k) {
      ReadSized(r, indexSize);
      const uint64_t offset = ReadSized(r, offsetSize);
      const uint64_t length = ReadSized(r, lengthSize);
      if (itemId != id) continue;
      if (offset > UINT64_MAX - baseOffset) return false;
      place.Extents.push_back({baseOffset + offset, length});
    }
    if (itemId == id) return method <= 1 && !place.Extents.empty();
  }
  return false;
}

// The Exif item's extents as spans of the file, each checked to lie within
// the file (or, built in idat, within idat); a length of 0 reaches to the end
// of what holds the item. False for a file without one.
bool LocateIsoExif(TByteSource& src, std::vector<TExtent>& extents) {
  TBox box;
  if (!ReadBox(src, 0, src.Size(), box) || !IsType(box, "ftyp")) return false;
  uint64_t pos = box.Start + box.Size;
  for (int n = 0; n < kMaxBoxes && ReadBox(src, pos, src.Size(), box); ++n) {
    pos = box.Start + box.Size;
    if (!IsType(box, "meta")) continue;
    if (box.Size > kMaxMetaBytes) return false;
    TByteSpan meta;
    if (!src.View(box.Start, box.Size, meta)) return false;
    const uint64_t metaStart = box.Start;
    TByteReader r(meta, kFormat);
    r.Skip(4);  // version and flags
    TByteSpan iinf, iloc;
    uint64_t idat = 0, idatSize = 0;
    bool haveIdat = false;
    TSubBox sub;
    while (NextSubBox(r, sub)) {
      if (IsType(sub, "iinf")) iinf = sub.Payload;
      if (IsType(sub, "iloc")) iloc = sub.Payload;
      if (IsType(sub, "idat")) {
        idat = metaStart + uint64_t(sub.Payload.data() - meta.data());
        idatSize = sub.Payload.size();
        haveIdat = true;
      }
    }
    uint32_t id = 0;
    TItemPlace place;
    if (iinf.empty() || iloc.empty() || !FindExifItemId(iinf, id) || !FindItemPlace(iloc, id, place))
      return false;
    if (place.Method == 1 && !haveIdat) return false;
    // What the offsets count from, and how far the item's bytes may reach.
    const uint64_t origin = place.Method == 1 ? idat : 0;
    const uint64_t room = place.Method == 1 ? idatSize : src.Size();
    for (TExtent& e : place.Extents) {
      if (e.Offset > room) return false;
      if (e.Length == 0) e.Length = room - e.Offset;
      // A single extent may claim more than the file holds (its TIFF block
      // is then read as far as it goes); the pieces of a split one must
      // all be there, or they would not join up.
      if (e.Length > room - e.Offset) {
        if (place.Extents.size() > 1) return false;
        e.Length = room - e.Offset;
      }
      e.Offset += origin;
    }
    extents = std::move(place.Extents);
    return true;
  }
  return false;
}

// The item in place, when it lies in one piece.
bool FindIsoExif(TByteSource& src, uint64_t& base) {
  std::vector<TExtent> extents;
  if (!LocateIsoExif(src, extents) || extents.size() != 1) return false;
  return OffsetPrefixedTiff(src, extents[0].Offset, extents[0].Length, base);
}

// ---------------------------------------------------------------- JPEG XL

constexpr uint64_t kMaxCompressedExif = 16 << 20;
constexpr uint8_t kJxlSignature[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Inflates a whole Brotli stream into out; false when it is broken, cut
// short or would grow beyond limit.
bool InflateBrotli(TByteSpan packed, size_t limit, std::vector<uint8_t>& out) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  size_t availableIn = packed.size();
  const uint8_t* nextIn = packed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t chunk[16384];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t availableOut = sizeof chunk;
    uint8_t* nextOut = chunk;
    result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    const size_t got = sizeof chunk - availableOut;
    if (out.size() + got > limit) {
      result = BROTLI_DECODER_RESULT_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
  }
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS;
}


// The first top-level box of a JPEG XL container that wanted accepts; false
// when the file is no such container or no box is accepted.
bool FindJxlBox(TByteSource& src, const std::function<bool(const TBox&)>& wanted, TBox& found) {
  uint8_t h[12];
  if (!src.Read(0, h, 12) || std::memcmp(h, kJxlSignature, 12) != 0) return false;
  uint64_t pos = 12;
  for (int n = 0; n < kMaxBoxes && ReadBox(src, pos, src.Size(), found); ++n) {
    if (wanted(found)) return true;
    pos = found.Start + found.Size;
  }
  return false;
}

// The container's top-level "Exif" box. A Brotli-compressed one ("brob",
// the encoders' default) is unpacked by UnpackContainerExif first.
bool FindJxlExif(TByteSource& src, uint64_t& base) {
  TBox box;
  return FindJxlBox(src, [](const TBox& b) { return IsType(b, "Exif"); }, box) &&
         OffsetPrefixedTiff(src, box.Start, box.Size, base);
}

// An EXIF payload (offset prefix, then the TIFF block) in a container of its
// own: the JPEG XL signature and one plain "Exif" box, which FindJxlExif then
// walks like any other, whatever file the payload came from.
bool WrapExifPayload(const std::vector<uint8_t>& payload, std::vector<uint8_t>& container) {
  if (payload.size() > UINT32_MAX - 8) return false;
  container.assign(kJxlSignature, kJxlSignature + 12);
  const uint32_t size = uint32_t(payload.size() + 8);
  const uint8_t header[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                             'E', 'x', 'i', 'f'};
  container.insert(container.end(), header, header + 8);
  container.insert(container.end(), payload.begin(), payload.end());
  return true;
}

// A "brob" box whose inner type is "Exif", inflated. Compressed and inflated
// sizes are capped.
bool UnpackJxlExifBox(TByteSource& src, std::vector<uint8_t>& container) {
  const auto compressedExif = [&src](const TBox& b) {
    char inner[4];
    return IsType(b, "brob") && b.Size >= 4 && src.Read(b.Start, inner, 4) && std::memcmp(inner, "Exif", 4) == 0;
  };
  TBox box;
  if (!FindJxlBox(src, compressedExif, box) || box.Size - 4 > kMaxCompressedExif) return false;
  TByteSpan packed;
  if (!src.View(box.Start + 4, box.Size - 4, packed)) return false;
  std::vector<uint8_t> payload;
  return InflateBrotli(packed, kMaxExifPayload, payload) && WrapExifPayload(payload, container);
}

// A HEIF/AVIF Exif item stored in several extents, joined in their order.
// Every extent was checked against the file when located; the joined size
// is capped like an inflated block.
bool JoinIsoExifItem(TByteSource& src, std::vector<uint8_t>& container) {
  std::vector<TExtent> extents;
  if (!LocateIsoExif(src, extents) || extents.size() < 2) return false;
  uint64_t total = 0;
  for (const TExtent& e : extents) {
    if (e.Length > kMaxExifPayload - total) return false;
    total += e.Length;
  }
  std::vector<uint8_t> payload(static_cast<size_t>(total));
  size_t at = 0;
  for (const TExtent& e : extents) {
    if (!src.Read(e.Offset, payload.data() + at, size_t(e.Length))) return false;
    at += size_t(e.Length);
  }
  return WrapExifPayload(payload, container);
}

// ------------------------------------------------------------- camera RAW

// The Fujifilm header names its embedded JPEG, whose APP1 carries the EXIF
// block as in any camera JPEG.
bool FindRafExif(TByteSource& src, uint64_t& base) {
  static constexpr char kMagic[] = "FUJIFILMCCD-RAW ";
  uint8_t h[16];
  if (!src.Read(0, h, 16) || std::memcmp(h, kMagic, 16) != 0) return false;
  uint32_t offset = 0, length = 0;
  if (!src.U32(84, true, offset) || !src.U32(88, true, length)) return false;
  if (!src.Has(offset, length)) return false;
  uint64_t found = 0;
  if (!FindExifBlock(src, found, {}, offset)) return false;
  base = found;
  return TiffHeaderAt(src, base, false);
}

}  // namespace

bool UnpackContainerExif(TByteSource& src, std::vector<uint8_t>& container) {
  try {
    return UnpackJxlExifBox(src, container) || JoinIsoExifItem(src, container);
  } catch (const EImageError&) {
    return false;
  }
}

bool FindContainerExif(TByteSource& src, bool cameraRaw, uint64_t& base) {
  try {
    if (FindWebpExif(src, base) || FindIsoExif(src, base) || FindJxlExif(src, base)) return true;
    if (!cameraRaw) return false;
    if (FindRafExif(src, base)) return true;
    base = 0;
    return TiffHeaderAt(src, 0, true);
  } catch (const EImageError&) {
    return false;  // a box runs past its parent: no EXIF
  }
}

}  // namespace lumaro
