#pragma once
// Writes JPEG files with an EXIF block in either byte order: IFD0, the EXIF
// sub-IFD, interoperability and GPS directories, a maker note, IFD1 with an
// embedded thumbnail, and any other segments (COM, APP0) around it. Values
// are given as numbers and encoded in the block's byte order, so one
// description makes an Intel and a Motorola file with the same content.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumaro::test {

struct TExifField {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint64_t> Numbers;  // encoded by Type's width
  std::string Bytes;              // BYTE, ASCII, SBYTE, UNDEFINED or raw data
  bool Raw = false;               // Bytes are written as they are, whatever Type says
};

TExifField Byte(uint16_t tag, std::string bytes);
TExifField Ascii(uint16_t tag, const std::string& text);  // adds the NUL
TExifField Undefined(uint16_t tag, std::string bytes);
TExifField Short(uint16_t tag, std::initializer_list<uint16_t> values);
TExifField Long(uint16_t tag, std::initializer_list<uint32_t> values);
TExifField SShort(uint16_t tag, int16_t value);
TExifField SLong(uint16_t tag, int32_t value);
TExifField Rational(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values);
TExifField SRational(uint16_t tag, std::initializer_list<std::pair<int32_t, int32_t>> values);
TExifField Float(uint16_t tag, float value);
TExifField Double(uint16_t tag, std::initializer_list<double> values);
// Any type and count with the data bytes exactly as given.
TExifField RawField(uint16_t tag, uint16_t type, uint32_t count, std::string bytes);
// A Canon settings array: little-endian length word (bytes, counting itself)
// and the values, little-endian whatever the block's order.
TExifField CanonArray(uint16_t tag, const std::vector<uint16_t>& valuesFromPosition1);

struct TMakerNoteLayout {
  std::string Header;            // bytes in front of the entry count
  std::optional<bool> Motorola;  // byte order of the entries; the block's when unset
  bool OffsetsFromStart = false;  // out-of-line offsets count from the maker note
  std::vector<TExifField> Fields;
  bool Terminate = true;  // a zero next-directory offset behind the entries
};

struct TExifLayout {
  bool Motorola = false;
  std::vector<TExifField> IFD0, Exif, Interop, Gps, IFD1;
  std::optional<TMakerNoteLayout> MakerNote;
  std::string Thumbnail;  // JPEG bytes placed behind IFD1
  bool ThumbnailLengthTag = true;
  // IFD0 placed here (TIFF-relative) instead of right behind the header.
  uint32_t IFD0Offset = 8;
};

// The TIFF block ("II*\0..." or "MM\0*...").
std::string BuildTiff(const TExifLayout& layout);
// The APP1 payload: signature, two padding bytes, the TIFF block.
std::string BuildExifApp1(const TExifLayout& layout, const std::string& signature = "Exif");
// One marker segment with its big-endian length word.
std::string Segment(uint8_t marker, const std::string& payload);
// A small real JPEG picture of w x h pixels (libjpeg), with the given
// segments put right behind its SOI.
std::string EncodeJpeg(int w, int h, const std::string& segmentsAfterSoi = "");
// A camera-style file: SOI, the segments before, the EXIF APP1, the segments
// after, then a tiny picture.
std::string BuildExifJpeg(const TExifLayout& layout, const std::string& before = "",
                          const std::string& after = "");

// A Canon-like layout with a maker note, GPS, interoperability and a thumbnail.
TExifLayout SampleCameraLayout(bool motorola);

}  // namespace lumaro::test
