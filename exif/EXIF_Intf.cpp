/*
 * Turns the bytes of a picture file into lists of named EXIF entries, a comment and a thumbnail.
 * TEXIF is the outer shell: a load empties the shared TExifContent, opens a byte source and runs
 * TExifParser over it, and the queries afterwards only read that content. The parser first fixes
 * the position of the TIFF header, then the byte order, and then walks the directories, each of
 * which may supply offsets for a later one. Data that ends early stops the current directory but
 * keeps the entries already read. If the block cannot be read in place, it is unpacked and parsed
 * a second time.
 */
#include "exif/EXIF_Intf.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "exif/ExifContainers.h"
#include "exif/ExifParser.h"
#include "picture/ImageFormats.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/JpegSegments.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/TiffTags.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

namespace {

// Counts characters after conversion to UTF-8, while kMaxAsciiBytes limits the bytes taken from
// the file before it.
constexpr size_t kMaxText = 255;
constexpr size_t kMaxComment = 256;
constexpr size_t kMaxAsciiBytes = 256;

struct TMakerPrefix {
  std::string_view Prefix;
  uint8_t Type;
};
// Prefixes must be exactly five characters long, because SetMakerType compares them with the first
// five characters of the Make text. A Make starting with "Nikon" or "NIKON" gives mkNikon.
constexpr TMakerPrefix kMakerPrefixes[] = {
    {"CANON", mkCanon}, {"NIKON", mkNikon},   {"OLYMP", mkOlympus}, {"PANAS", mkPanasonic},
    {"FUJIF", mkFujifilm}, {"CASIO", mkCasio}, {"MINOL", mkMinolta},
};

// Only a to z change, by 32 ('a' 97 becomes 'A' 65), whatever the locale; bytes of UTF-8 sequences
// pass unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range below. A Make shorter than five characters therefore matches no
  // prefix.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Text of an ASCII or UNDEFINED value: cut at the first NUL, blanks and
// control characters trimmed, UTF-8, at most 255 characters.
std::string ValueText(std::string_view bytes) {
  // Without a NUL, find returns npos and min turns that into the full size.
  bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  bytes = TrimControls(bytes);
  std::string text = FileTextToUtf8(bytes);
  // A text of at most 255 bytes cannot have more than 255 characters, so the cut is needed only
  // for longer ones.
  return text.size() <= kMaxText ? text : Utf8Left(text, kMaxText);
}

// A zero denominator gives 0 instead of infinity or NaN; for unsigned fractions the entry's text
// still shows the pair, such as "5/0".
double Quotient(double num, double den) { return den != 0 ? num / den : 0.0; }

void AppendInt(std::string& s, int64_t v) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room. It
  // writes no NUL, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

int EntryIndex(const std::vector<TTagEntry>& list, uint16_t tag, TTagEntry& entry) {
  // Clearing first lets a caller reuse one entry for several lookups without seeing the values of
  // the previous one.
  entry = TTagEntry();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Tag == tag) {
      entry = list[i];
      return int(i);
    }
  }
  return list.empty() ? -1 : int(list.size());
}

bool IsCameraRawName(const std::string& fileName) {
  // A null result from FindReader stays null through the cast, so a name without a reader counts
  // as not RAW.
  return dynamic_cast<const TRawReader*>(FindReader(fileName)) != nullptr;
}

const TBitmap32& NoThumbnail() {
  // One shared empty bitmap gives Thumbnail() something that outlives the call to refer to.
  static const TBitmap32 empty;
  return empty;
}

}  // namespace

TTagEntry TTagEntry::FromDef(const TTagDef& def) {
  // DataType, Values and Text keep their empty defaults until ReadTagValue or KeepPointer fills
  // them.
  TTagEntry e;
  e.Tag = def.Tag;
  e.Count = def.Count;
  e.Name.assign(def.Name.substr(0, kMaxText));
  e.Units.assign(def.Units.substr(0, kMaxText));
  return e;
}

// ---------------------------------------------------------------- parse steps

bool TExifParser::ReadEntry(uint64_t pos, TRawEntry& raw) {
  // Reads in the byte order held in c_.Motorola, so ReadHeaderAndIFD0 must have set it before the
  // first call.
  return ReadIfdEntry(src_, pos, c_.Motorola, raw);
}

bool TExifParser::ReadTagValue(const TRawEntry& raw, uint64_t dataBase, TTagEntry& e) {
  const bool mm = c_.Motorola;
  // Values too big for the four-byte field lie at this offset from dataBase. The sum is computed
  // for every type but used only by those that need it, and 64 bits keep it from wrapping at 4
  // GiB.
  const uint64_t at = dataBase + raw.ValueU32(mm);
  e.DataType = raw.Type;
  e.Text.clear();
  switch (raw.Type) {
    case 1:  // BYTE
      // The GPS version has a count of 4, so the bytes 2, 2, 0, 0 become 0x02020000 = 33685504 in
      // Motorola order and 0x00000202 = 514 in the other.
      e.Values[0] = e.Count == 1 ? raw.Value[0] : raw.ValueU32(mm);
      break;
    case 2:    // ASCII
    case 7: {  // UNDEFINED
      const size_t n = std::min<size_t>(raw.Count, kMaxAsciiBytes);
      // Up to four bytes sit in the value field itself. From five on the field is an offset, and
      // the view is replaced by the bytes found there.
      TByteSpan bytes(raw.Value, std::min<size_t>(n, 4));
      if (raw.Count >= 5 && !src_.View(at, n, bytes)) return false;
      if (raw.Tag == kTagComponents) {
        uint32_t mask = 0;
        for (size_t i = 0; i < n; ++i)
          if (bytes[i] >= 1 && bytes[i] <= 6) mask |= 1u << bytes[i];
        e.Values[0] = mask;
      }
      e.Text = ValueText(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
      return true;
    }
    case kTiffShort:
      e.Values[0] = raw.ValueU16(mm);
      break;
    case kTiffLong:
      e.Values[0] = raw.ValueU32(mm);
      break;
    case 5:     // RATIONAL
    case 10: {  // SRATIONAL
      TByteSpan p;
      // The number of fractions comes from the table row, not from the file. Checking the whole
      // block at once keeps the LoadU32 calls below inside the view.
      if (!src_.View(at, uint64_t(e.Count) * 8, p)) return false;
      for (size_t k = 0; k < e.Count && k < e.Values.size(); ++k) {
        const uint32_t un = LoadU32(p, 8 * k, mm), ud = LoadU32(p, 8 * k + 4, mm);
        if (raw.Type == 5) {
          // The value and its exact text are kept side by side: 1 and 125 give 0.008 and "1/125".
          e.Values[k] = Quotient(un, ud);
          AppendInt(e.Text, un);
          e.Text += '/';
          AppendInt(e.Text, ud);
        } else {
          // Widened to 64 bits so that the negations below also work for -2147483648, which has no
          // positive 32-bit counterpart.
          const int64_t sn = int32_t(un), sd = int32_t(ud);
          e.Values[k] = Quotient(double(sn), double(sd));
          // Both -1/3 and 1/-3 come out as "-1/3".
          if (e.Values[k] < 0) {  // one minus sign for the whole fraction
            e.Text += '-';
            AppendInt(e.Text, sn < 0 ? -sn : sn);
            e.Text += '/';
            AppendInt(e.Text, sd < 0 ? -sd : sd);
          } else {
            AppendInt(e.Text, sn);
            e.Text += '/';
            AppendInt(e.Text, sd);
          }
        }
        e.Text += ' ';
      }
      break;
    }
    case 6:
      // The cast restores the sign: the byte 0xFF becomes -1, not 255. The two signed cases below
      // do the same for 16 and 32 bits.
      e.Values[0] = int8_t(raw.Value[0]);
      break;
    case 8:
      e.Values[0] = int16_t(raw.ValueU16(mm));
      break;
    case 9:
      e.Values[0] = int32_t(raw.ValueU32(mm));
      break;
    case 11:
      // Reinterprets the bits as a float; an ordinary conversion would turn the bit pattern into a
      // large whole number.
      e.Values[0] = std::bit_cast<float>(raw.ValueU32(mm));
      break;
    case 12: {
      for (size_t k = 0; k < e.Count && k < e.Values.size(); ++k) {
        uint64_t bits = 0;
        // Eight bytes never fit the value field, so the numbers are always fetched from the
        // offset, each with its own check for the end of the data.
        if (!src_.U64(at + 8 * k, mm, bits)) return false;
        e.Values[k] = std::bit_cast<double>(bits);
      }
      break;
    }
    default:
      // An unknown type is no failure: the entry is kept with zero values and an empty text, and
      // the walk goes on.
      break;
  }
  // Removes the blank that the fraction loop leaves behind the last pair.
  if (!e.Text.empty()) e.Text = std::string(TrimControls(e.Text));
  return true;
}

bool TExifParser::KeepEntry(const TRawEntry& raw, std::span<const TTagDef> table,
                            std::vector<TTagEntry>& list, uint64_t dataBase, bool skipZeroTag) {
  const TTagDef* def = FindTagDef(table, raw.Tag, skipZeroTag);
  // An unknown tag returns true so that the caller goes on with the next entry. False means that
  // the value could not be read, and callers then stop the directory.
  if (!def) return true;
  TTagEntry e = TTagEntry::FromDef(*def);
  if (!ReadTagValue(raw, dataBase, e)) return false;
  // Added only after its value was read, so a list never holds a half-read entry. Callers compare
  // the list's size before and after to learn whether the entry was kept.
  list.push_back(std::move(e));
  return true;
}

void TExifParser::KeepPointer(const TRawEntry& raw) {
  const TTagDef* def = FindTagDef(PointerTags, raw.Tag);
  if (!def) return;
  TTagEntry e = TTagEntry::FromDef(*def);
  e.DataType = raw.Type;
  // The field is stored as it stands, whatever type the file declares. A double holds every 32-bit
  // number exactly, so PointerOffset gets the same offset back.
  e.Values[0] = raw.ValueU32(c_.Motorola);
  c_.Pointer.push_back(std::move(e));
}

void TExifParser::SetMakerType(const std::string& make) {
  const std::string_view head = std::string_view(make).substr(0, 5);
  // Without a match MakerType stays as it was, which is mkNone after StartParse.
  for (const TMakerPrefix& m : kMakerPrefixes) {
    if (EqualsNoCase(head, m.Prefix)) {
      c_.MakerType = m.Type;
      return;
    }
  }
}

int64_t TExifParser::PointerOffset(uint16_t tag) const {
  for (const TTagEntry& e : c_.Pointer)
    if (e.Tag == tag) return TruncToInt64(e.Values[0]);
  // Stands for a missing pointer; WalkSubDirectory then skips the directory.
  return 0;
}

// The segments in front of the EXIF block: COM texts are kept, the APP1
// segment whose signature reads "EXIF" sets BaseOffset. Returns whether it
// was found.
bool TExifParser::ScanMarkers() {
  uint8_t soi[2];
  // A JPEG file gives 0xFFD8 here, which FindBlock tests later. A file shorter than two bytes
  // leaves the 0 set by StartParse.
  if (src_.Read(0, soi, 2)) c_.FileStart = uint16_t((soi[0] << 8) | soi[1]);
  uint64_t base = 0;
  const bool found = FindExifBlock(src_, base, [&](const TJpegSegment& s) {
    if (s.Marker != 0xFE) return TWalk::Next;
    // The stored length includes its own two bytes, so 12 means 10 bytes of text.
    const uint32_t len = s.Length - 2;
    TByteSpan payload;
    if (!src_.View(s.Body, len, payload)) return TWalk::End;  // runs past the end of the file
    std::string_view text(reinterpret_cast<const char*>(payload.data()), len);
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    // Replaces any earlier text, so of several comments the last one walked remains.
    c_.Comment = Utf8Left(FileTextToUtf8(text), kMaxComment);
    return TWalk::Next;
  });
  // BaseOffset has 32 bits; a block that starts beyond them is treated as not found rather than
  // cut to a wrong position.
  if (!found || base > UINT32_MAX) return false;
  c_.BaseOffset = uint32_t(base);
  return true;
}

// A JPEG file keeps to its APP1 rules alone; any other file may hold the
// block in a container of its own.
bool TExifParser::FindBlock() {
  if (ScanMarkers()) return true;
  // Depends on ScanMarkers having stored FileStart just before.
  if (c_.FileStart == 0xFFD8) return false;
  uint64_t base = 0;
  if (!FindContainerExif(src_, cameraRaw_, base) || base > UINT32_MAX) return false;
  c_.BaseOffset = uint32_t(base);
  return true;
}

void TExifParser::ReadHeaderAndIFD0() {
  const uint64_t base = c_.BaseOffset;
  TIfd0 ifd0;
  if (!ReadIfd0(src_, base, ifd0)) return;
  // Must come before the loop, because ReadEntry and ReadTagValue decode by it.
  c_.Motorola = ifd0.Motorola;
  for (uint32_t i = 0; i < ifd0.Count; ++i) {
    TRawEntry raw;
    // Leaves the loop rather than the method, so the offset of IFD1 is still read after a broken
    // entry. Entries are 12 bytes apart: the one with index 3 starts 36 bytes in.
    if (!ReadEntry(ifd0.Entries + 12 * uint64_t(i), raw)) break;
    const size_t before = c_.IFD0.size();
    if (!KeepEntry(raw, IFDTags, c_.IFD0, base)) break;
    // The size comparison makes sure that back() is the Make entry just added and not an older
    // one.
    if (raw.Tag == kTagMake && c_.IFD0.size() > before) SetMakerType(c_.IFD0.back().Text);
    KeepPointer(raw);
  }
  uint32_t next = 0;
  c_.IFD1Offset = ReadNextIfdOffset(src_, ifd0, next) ? next : 0;
}

void TExifParser::ReadIFD1() {
  uint64_t entries = 0;
  uint16_t count = 0;
  if (!ReadIfd1(src_, c_.BaseOffset, c_.Motorola, c_.IFD1Offset, entries, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    TRawEntry raw;
    // Entries kept so far remain, so a thumbnail can still be found if its two tags came first.
    if (!ReadEntry(entries + 12 * uint64_t(i), raw)) return;
    if (!KeepEntry(raw, IFDTags, c_.IFD1, c_.BaseOffset)) return;
  }
}

// EXIF, interoperability and GPS directories are read entry by entry from
// behind their count (which is not used) until a stop tag or the end of file.
void TExifParser::WalkSubDirectory(uint16_t pointerTag, std::span<const TTagDef> table,
                                   std::vector<TTagEntry>& list, bool keepPointers, bool gps) {
  const int64_t offset = PointerOffset(pointerTag);
  if (offset <= 0) return;
  // A closing next-directory offset of 0 reads as tag 0, which ends the EXIF and interoperability
  // walks. In GPS, tag 0 is the version, so another number has to mark the end.
  const uint16_t stopTag = gps ? 0xFFFF : 0;
  bool versionKept = false;  // GPS: tag 0 is a real tag once
  // Offsets count from the TIFF header, and 2 skips the entry count: with BaseOffset 12 and offset
  // 100 the entries start at 114, then 126.
  for (uint64_t pos = uint64_t(c_.BaseOffset) + uint64_t(offset) + 2;; pos += 12) {
    TRawEntry raw;
    if (!ReadEntry(pos, raw)) return;
    // A second tag 0 is turned into the stop tag, so it matches no row and ends the walk below.
    if (gps && raw.Tag == 0 && versionKept) raw.Tag = 0xFFFF;
    const size_t before = list.size();
    if (!KeepEntry(raw, table, list, c_.BaseOffset)) return;
    if (gps && raw.Tag == 0 && list.size() > before) versionKept = true;
    // Done only for the EXIF directory, whose entries locate the interoperability directory.
    if (keepPointers) KeepPointer(raw);
    if (raw.Tag == stopTag) return;
  }
}

void TExifParser::ReadThumbnail() {
  TTagEntry e;
  // The returned index is not needed: a missing tag leaves e at zero, which ThumbnailBytes
  // receives as offset or length 0.
  EntryIndex(c_.IFD1, kTagThumbOffset, e);
  const int64_t offset = TruncToInt64(e.Values[0]);
  EntryIndex(c_.IFD1, kTagThumbLength, e);
  const int64_t declared = TruncToInt64(e.Values[0]);
  uint64_t start = 0, length = 0;
  // No length: the whole file.
  if (!ThumbnailBytes(src_.Size(), c_.BaseOffset, offset, declared, true, start, length)) return;
  TByteSpan thumbnail;
  if (!src_.View(start, length, thumbnail)) return;
  const uint8_t* bytes = thumbnail.data();
  // A thumbnail that cannot be decoded is left out: the picture itself and
  // its other data are still good.
  try {
    int w = 0, h = 0;
    const bool sizeOnly = c_.ThumbnailMode == TEXIF::TThumbnailMode::SizeOnly;
    // The header is read first only if its size is needed, for the report or for the limit.
    if (sizeOnly || c_.ThumbnailPixelLimit != UINT64_MAX) {
      ReadJpegSize(bytes, size_t(length), w, h);
      CheckImageSize(w, h, "JPEG");
      // Multiplied in 64 bits, since 65535 * 65535 exceeds an int. A picture of exactly the limit
      // passes, and a larger one leaves the 0 x 0 set by StartParse.
      if (uint64_t(w) * uint64_t(h) > c_.ThumbnailPixelLimit) return;
    }
    if (sizeOnly) {
      // Decoded only to see whether it works; w and h keep the full size from the header, not that
      // of the reduced bitmap.
      DecodeJpeg(bytes, size_t(length), c_.Thumbnail, 8);  // pixels not kept
    } else {
      DecodeJpeg(bytes, size_t(length), c_.Thumbnail);
      w = c_.Thumbnail.Width();
      h = c_.Thumbnail.Height();
    }
    c_.HasThumbnail = w > 0 && h > 0;
    c_.ThumbnailWidth = w;
    c_.ThumbnailHeight = h;
  } catch (const std::exception&) {
    c_.HasThumbnail = false;
  }
}

void TExifParser::Parse() {
  // A comment found by ScanMarkers stays even when there is no EXIF block.
  if (!FindBlock()) return;
  ReadHeaderAndIFD0();
  ReadIFD1();
  // Has to precede the interoperability walk, whose pointer it collects, just as IFD0 has to
  // precede this one. ReadThumbnail relies on the IFD1 entries.
  WalkSubDirectory(kTagExifIfd, EXIFTags, c_.EXIF, true, false);
  WalkSubDirectory(kTagInteropIfd, InteropTags, c_.Interop, false, false);
  WalkSubDirectory(kTagGpsIfd, GPSTags, c_.GPS, false, true);
  ReadMakerNote();
  ReadThumbnail();
}

// ---------------------------------------------------------------- TEXIF

TEXIF::TEXIF() : c_(std::make_unique<TExifContent>()) {}
// Defined here because unique_ptr needs the complete TExifContent to delete it, and the header
// only declares that type.
TEXIF::~TEXIF() = default;

namespace {

void ClearContent(TExifContent& c) {
  c.Comment.clear();
  c.IFD0.clear();
  c.EXIF.clear();
  c.Interop.clear();
  c.MakerNote.clear();
  c.Pointer.clear();
  c.IFD1.clear();
  c.GPS.clear();
}

void StartParse(TExifContent& c) {
  // Resets results only. ThumbnailMode and ThumbnailPixelLimit are settings and carry over from
  // one load to the next.
  c.MakerType = 0;
  c.HasThumbnail = false;
  c.ThumbnailWidth = c.ThumbnailHeight = 0;
  c.BaseOffset = 0;
  c.FileStart = 0;
}

// Walks src; a file whose EXIF block is not in one piece (a compressed JPEG
// XL box, a HEIF item in several extents) is walked again from the block
// unpacked.
void Parse(TByteSource& src, TExifContent& c, bool cameraRaw) {
  TExifParser(src, c, cameraRaw).Parse();
  std::vector<uint8_t> unpacked;
  // A position other than 0 means the block was found in place. Position 0 also occurs for a RAW
  // file that is itself the TIFF block, so UnpackContainerExif has the last word.
  if (c.BaseOffset != 0 || !UnpackContainerExif(src, unpacked)) return;
  // Drops what the first walk left, so that nothing appears twice in the lists.
  ClearContent(c);
  StartParse(c);
  TByteSource inflated;
  inflated.AssignMemory(unpacked.data(), unpacked.size());
  TExifParser(inflated, c, false).Parse();
}

}  // namespace

void TEXIF::Clear() { ClearContent(*c_); }

void TEXIF::Swap(TEXIF& other) noexcept {
  // Only pointers change hands, so nothing can throw. The thumbnail settings are part of the
  // content and move with it, as do references obtained from Comment().
  c_.swap(other.c_);
  fileName_.swap(other.fileName_);
}

bool TEXIF::LoadFromFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno before the message is built.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    // The file exists but cannot be opened: the object takes its name and is emptied before the
    // throw, so no data of the previous file shows under it.
    fileName_ = fileName;
    Clear();
    StartParse(*c_);
    throw EImageError("EXIF: cannot open \"" + fileName + "\": " + std::strerror(err));
  }
  struct TCloser {
    int fd;
    // Declared before the release guard and therefore run after it: the source lets go of the file
    // first, then the descriptor is closed, also when Parse throws.
    ~TCloser() { close(fd); }
  } closer{fd};
  fileName_ = fileName;
  Clear();
  StartParse(*c_);
  TByteSource& source = c_->Source;
  source.AssignFile(fd, fileName);
  struct TRelease {
    TByteSource& s;
    ~TRelease() { s.Release(); }
  } release{source};
  Parse(source, *c_, IsCameraRawName(fileName));
  return true;
}

void TEXIF::LoadFromMemory(const uint8_t* data, size_t size, bool cameraRaw) {
  fileName_.clear();
  Clear();
  StartParse(*c_);
  TByteSource source;
  // The source exists only during this call, and the results are kept in the content, apart from
  // it.
  source.AssignMemory(data, size);
  Parse(source, *c_, cameraRaw);
}

int TEXIF::IFD0Count() const { return int(c_->IFD0.size()); }
int TEXIF::EXIFCount() const { return int(c_->EXIF.size()); }
int TEXIF::InteropCount() const { return int(c_->Interop.size()); }
int TEXIF::MakerNoteCount() const { return int(c_->MakerNote.size()); }
int TEXIF::IFD1Count() const { return int(c_->IFD1.size()); }
int TEXIF::GPSCount() const { return int(c_->GPS.size()); }

TTagEntry TEXIF::GetIFD0Entry(uint16_t index) const { return c_->IFD0.at(index); }
TTagEntry TEXIF::GetEXIFEntry(uint16_t index) const { return c_->EXIF.at(index); }
TTagEntry TEXIF::GetInteropEntry(uint16_t index) const { return c_->Interop.at(index); }
TTagEntry TEXIF::GetMakerNoteEntry(uint16_t index) const { return c_->MakerNote.at(index); }
TTagEntry TEXIF::GetIFD1Entry(uint16_t index) const { return c_->IFD1.at(index); }
TTagEntry TEXIF::GetGPSEntry(uint16_t index) const { return c_->GPS.at(index); }

int TEXIF::FindIFD0Tag(uint16_t tag, TTagEntry& e) const { return EntryIndex(c_->IFD0, tag, e); }
int TEXIF::FindEXIFTag(uint16_t tag, TTagEntry& e) const { return EntryIndex(c_->EXIF, tag, e); }
int TEXIF::FindMakerNoteTag(uint16_t tag, TTagEntry& e) const {
  return EntryIndex(c_->MakerNote, tag, e);
}
int TEXIF::FindIFD1Tag(uint16_t tag, TTagEntry& e) const { return EntryIndex(c_->IFD1, tag, e); }
int TEXIF::FindPointerTag(uint16_t tag, TTagEntry& e) const {
  // Values[0] of the entry found is the raw value field; for a directory it counts from
  // BaseOffset, not from the start of the file.
  return EntryIndex(c_->Pointer, tag, e);
}

TTagEntry TEXIF::FindIFD0Tag(uint16_t tag) const {
  TTagEntry e;
  FindIFD0Tag(tag, e);
  return e;
}
TTagEntry TEXIF::FindEXIFTag(uint16_t tag) const {
  TTagEntry e;
  FindEXIFTag(tag, e);
  return e;
}
TTagEntry TEXIF::FindMakerNoteTag(uint16_t tag) const {
  TTagEntry e;
  FindMakerNoteTag(tag, e);
  return e;
}
TTagEntry TEXIF::FindIFD1Tag(uint16_t tag) const {
  TTagEntry e;
  FindIFD1Tag(tag, e);
  return e;
}
TTagEntry TEXIF::FindPointerTag(uint16_t tag) const {
  TTagEntry e;
  FindPointerTag(tag, e);
  return e;
}

uint8_t TEXIF::MakerType() const { return c_->MakerType; }
const std::string& TEXIF::Comment() const { return c_->Comment; }
bool TEXIF::HasThumbnail() const { return c_->HasThumbnail; }
const TBitmap32& TEXIF::Thumbnail() const {
  // The bitmap is handed out only after a successful full decode. In SizeOnly mode it was merely
  // used for the reduced decode, and after a failure it may not belong to this file.
  return c_->HasThumbnail && c_->ThumbnailMode == TThumbnailMode::Decode ? c_->Thumbnail
                                                                         : NoThumbnail();
}
int TEXIF::ThumbnailWidth() const { return c_->ThumbnailWidth; }
int TEXIF::ThumbnailHeight() const { return c_->ThumbnailHeight; }
// Set it before loading, since ReadThumbnail consults the mode while the file is parsed. The same
// goes for the pixel limit, where UINT64_MAX means none.
void TEXIF::SetThumbnailMode(TThumbnailMode mode) { c_->ThumbnailMode = mode; }
bool TEXIF::Motorola() const { return c_->Motorola; }
uint32_t TEXIF::BaseOffset() const { return c_->BaseOffset; }
uint32_t TEXIF::IFD1Offset() const { return c_->IFD1Offset; }
const std::string& TEXIF::FileName() const { return fileName_; }
void TEXIF::SetThumbnailPixelLimit(uint64_t pixels) { c_->ThumbnailPixelLimit = pixels; }

}  // namespace lumaro
