#pragma once
// Internals of the EXIF reader shared by its units: what one parse fills, the
// raw directory entry, and the steps that the maker-note walk reuses.
#include <cstdint>
#include <span>
#include <vector>

#include "base/ByteSource.h"
#include "exif/EXIF_Intf.h"
#include "picture/formats/TiffDirectory.h"

namespace lumaro {

struct TExifContent {
  uint8_t MakerType = 0;
  std::vector<TTagEntry> IFD0, EXIF, Interop, MakerNote, Pointer, IFD1, GPS;
  uint16_t FileStart = 0;
  uint32_t BaseOffset = 0;
  uint32_t IFD1Offset = 0;
  bool Motorola = false;
  bool HasThumbnail = false;
  TBitmap32 Thumbnail;
  std::string Comment;
  int ThumbnailWidth = 0;
  int ThumbnailHeight = 0;
  uint64_t ThumbnailPixelLimit = UINT64_MAX;
  TEXIF::TThumbnailMode ThumbnailMode = TEXIF::TThumbnailMode::Decode;
  TByteSource Source;  // kept so that its buffer serves the next file too
};

// One 12-byte directory entry with tag, type and count decoded; the value
// field keeps its four bytes in file order.
using TRawEntry = TIfdEntry;

// One parse over a source; the content must have been cleared.
class TExifParser {
 public:
  // cameraRaw: the file's extension names a camera RAW format, whose TIFF
  // layouts are then looked for (see FindContainerExif).
  TExifParser(TByteSource& src, TExifContent& c, bool cameraRaw = false)
      : src_(src), c_(c), cameraRaw_(cameraRaw) {}
  void Parse();

  // Reads the entry at pos in the current byte order; false past the end.
  bool ReadEntry(uint64_t pos, TRawEntry& raw);
  // Decodes the value of raw into entry; out-of-line data lies at dataBase +
  // the value field. False when the data lies past the end of the file (the
  // entry is then not kept).
  bool ReadTagValue(const TRawEntry& raw, uint64_t dataBase, TTagEntry& entry);
  // Keeps raw in list when its tag is in table; false when its value could
  // not be read.
  bool KeepEntry(const TRawEntry& raw, std::span<const TTagDef> table,
                 std::vector<TTagEntry>& list, uint64_t dataBase, bool skipZeroTag = false);

  // Maker note walk (MakerNotes.cpp).
  void ReadMakerNote();

  TByteSource& Source() { return src_; }
  TExifContent& Content() { return c_; }

 private:
  bool ScanMarkers();
  bool FindBlock();
  void ReadHeaderAndIFD0();
  void ReadIFD1();
  void WalkSubDirectory(uint16_t pointerTag, std::span<const TTagDef> table,
                        std::vector<TTagEntry>& list, bool keepPointers, bool gps);
  void ReadThumbnail();
  void KeepPointer(const TRawEntry& raw);
  void SetMakerType(const std::string& make);
  int64_t PointerOffset(uint16_t tag) const;
  bool CanonSettings(const TRawEntry& raw, int which);
  bool MinoltaSettings(const TRawEntry& raw);

  TByteSource& src_;
  TExifContent& c_;
  bool cameraRaw_ = false;
};

}  // namespace lumaro
