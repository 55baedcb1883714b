#pragma once
// The program's own EXIF reader: finds the EXIF block of a JPEG file (or of
// a WebP, HEIF/AVIF, JPEG XL or camera RAW file), walks
// its directories (IFD0, IFD1, EXIF sub-IFD, interoperability, GPS, maker
// note), keeps the entries whose tags are in the tag tables, picks up the JPEG
// comment and decodes the embedded thumbnail. Every query returns a copy.
// Texts are UTF-8; bytes from the file that are not valid UTF-8 are read as
// Windows-1252.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exif/EXIF_Defs.h"
#include "picture/TBitmap32.h"

namespace lumaro {

// One kept directory entry. The first four fields copy the tag table's row.
struct TTagEntry {
  uint16_t Tag = 0;
  uint8_t Count = 0;  // from the tag table, not from the file
  std::string Name;   // at most 255 characters
  std::string Units;  // at most 255 characters
  uint16_t DataType = 0;  // TIFF field type 1..12 from the file; 0 fresh
  std::array<double, 4> Values{};
  std::string Text;  // at most 255 characters

  static TTagEntry FromDef(const TTagDef& def);
  friend bool operator==(const TTagEntry&, const TTagEntry&) = default;
};

struct TExifContent;

class TEXIF {
 public:
  TEXIF();
  ~TEXIF();
  TEXIF(const TEXIF&) = delete;
  TEXIF& operator=(const TEXIF&) = delete;

  // For an existing file: FileName := fileName, Clear, parse; returns true.
  // For a file that does not exist nothing changes and the result is false.
  // Throws EImageError only when the file exists but cannot be opened or read.
  bool LoadFromFile(const std::string& fileName);
  // The same parse over bytes already in memory (FileName becomes "").
  // cameraRaw stands for a RAW extension, which LoadFromFile takes from the name.
  void LoadFromMemory(const uint8_t* data, size_t size, bool cameraRaw = false);
  // Empties the comment and all seven lists.
  void Clear();
  // Exchanges everything read, the file name included (a file read ahead on
  // another thread becomes the shown one's).
  void Swap(TEXIF& other) noexcept;

  int IFD0Count() const;
  int EXIFCount() const;
  int InteropCount() const;
  int MakerNoteCount() const;
  int IFD1Count() const;
  int GPSCount() const;

  // 0 <= index < the list's count; an index outside throws std::out_of_range.
  TTagEntry GetIFD0Entry(uint16_t index) const;
  TTagEntry GetEXIFEntry(uint16_t index) const;
  TTagEntry GetInteropEntry(uint16_t index) const;
  TTagEntry GetMakerNoteEntry(uint16_t index) const;
  TTagEntry GetIFD1Entry(uint16_t index) const;
  TTagEntry GetGPSEntry(uint16_t index) const;

  // entry is cleared to all zero, then the list's first entry with that tag
  // is copied into it and its index returned. When there is none, entry
  // stays all zero (Tag 0 tells so) and the result is the list's count, or
  // -1 when the list is empty.
  int FindIFD0Tag(uint16_t tag, TTagEntry& entry) const;
  int FindEXIFTag(uint16_t tag, TTagEntry& entry) const;
  int FindMakerNoteTag(uint16_t tag, TTagEntry& entry) const;
  int FindIFD1Tag(uint16_t tag, TTagEntry& entry) const;
  int FindPointerTag(uint16_t tag, TTagEntry& entry) const;
  // The found entry alone (all zero when absent).
  TTagEntry FindIFD0Tag(uint16_t tag) const;
  TTagEntry FindEXIFTag(uint16_t tag) const;
  TTagEntry FindMakerNoteTag(uint16_t tag) const;
  TTagEntry FindIFD1Tag(uint16_t tag) const;
  TTagEntry FindPointerTag(uint16_t tag) const;

  uint8_t MakerType() const;
  const std::string& Comment() const;  // at most 256 characters
  // The decoded IFD1 thumbnail; an empty bitmap when there is none.
  bool HasThumbnail() const;
  const TBitmap32& Thumbnail() const;
  bool Motorola() const;
  // File position of the TIFF header; 0 = no EXIF, except in a camera RAW
  // file that is itself the TIFF block (IFD0Count tells then).
  uint32_t BaseOffset() const;
  uint32_t IFD1Offset() const;
  const std::string& FileName() const;

  // Width and height of the thumbnail as stored (0 x 0 when there is none);
  // also known in the check-only mode.
  int ThumbnailWidth() const;
  int ThumbnailHeight() const;

  // An embedded thumbnail of more pixels than this is not decoded (as if it
  // could not be). Unlimited by default; tools that read untrusted files in
  // bulk may set a cap.
  void SetThumbnailPixelLimit(uint64_t pixels);

  // Decode: the thumbnail is decoded into Thumbnail(). SizeOnly, for tools
  // that report nothing but the size: it is decoded at an eighth of its size,
  // which fails exactly where the full decode would but skips most of the
  // work, and Thumbnail() stays empty.
  enum class TThumbnailMode { Decode, SizeOnly };
  void SetThumbnailMode(TThumbnailMode mode);

 private:
  std::unique_ptr<TExifContent> c_;
  std::string fileName_;
};

// Display texts of entries (the Value column of the property tree and of the
// EXIF dialog). Numbers use the user's decimal separator.
std::string IFDValueText(const TTagEntry& entry);
std::string EXIFValueText(const TTagEntry& entry);
std::string InteropValueText(const TTagEntry& entry);
std::string GPSValueText(const TTagEntry& entry);
std::string MakerNoteValueText(uint8_t makerType, const TTagEntry& entry);

}  // namespace lumaro
