/*
 * Builds EXIF data byte by byte, in either byte order, and wraps it into small JPEG files made
 * with libjpeg. Field helpers such as Short or Rational describe entries, AppendDirectory turns a
 * list of them into a TIFF directory, and BuildTiff links the directories by offsets. Pointers are
 * first written as zero and patched once the target's position is known, so the order of appending
 * and patching matters. BuildExifJpeg puts the finished block into an APP1 segment behind the
 * JPEG's start marker.
 */
#include "support/ExifBuilder.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace lumaro::test {

namespace {

void PutU16(std::string& out, uint16_t v, bool mm) {
  if (mm) {
    out += char(v >> 8);
    out += char(v);
  } else {
    out += char(v);
    out += char(v >> 8);
  }
}

void PutU32(std::string& out, uint32_t v, bool mm) {
  if (mm) {
    PutU16(out, uint16_t(v >> 16), true);
    PutU16(out, uint16_t(v), true);
  } else {
    PutU16(out, uint16_t(v), false);
    PutU16(out, uint16_t(v >> 16), false);
  }
}

// Overwrites four bytes that must already exist; the length of out does not change, so positions
// noted earlier stay valid.
void PatchU32(std::string& out, size_t at, uint32_t v, bool mm) {
  std::string b;
  PutU32(b, v, mm);
  out.replace(at, 4, b);
}

// The field's data bytes in the given order.
std::string FieldData(const TExifField& f, bool mm) {
  // Raw fields and those without numbers give their bytes unchanged, whatever the byte order.
  if (f.Raw || f.Numbers.empty()) return f.Bytes;
  std::string d;
  for (uint64_t n : f.Numbers) {
    switch (f.Type) {
      // Types 3 and 8 take two bytes and type 12 takes eight. The rest take four per number, so a
      // rational, stored as two numbers, comes to eight.
      case 3: case 8: PutU16(d, uint16_t(n), mm); break;
      case 12:
        if (mm) {
          PutU32(d, uint32_t(n >> 32), true);
          PutU32(d, uint32_t(n), true);
        } else {
          PutU32(d, uint32_t(n), false);
          PutU32(d, uint32_t(n >> 32), false);
        }
        break;
      default: PutU32(d, uint32_t(n), mm); break;
    }
  }
  return d;
}

// count is the entry's count of values, not the length of numbers: a rational with one pair has
// count 1 and two numbers.
TExifField Numbers(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> numbers) {
  TExifField f;
  f.Tag = tag;
  f.Type = type;
  f.Count = count;
  f.Numbers = std::move(numbers);
  return f;
}

TExifField BytesField(uint16_t tag, uint16_t type, std::string bytes) {
  TExifField f;
  f.Tag = tag;
  f.Type = type;
  f.Count = uint32_t(bytes.size());
  f.Bytes = std::move(bytes);
  return f;
}

// Writes a directory at the end of out: entries, next offset, then the data
// that does not fit in the value fields. Offsets are out's positions minus
// bias. Returns the positions of the entries' value fields.
std::vector<size_t> AppendDirectory(std::string& out, const std::vector<TExifField>& fields,
                                    bool mm, uint32_t bias, bool withCount, bool terminate) {
  if (withCount) PutU16(out, uint16_t(fields.size()), mm);
  const size_t entriesAt = out.size();
  std::vector<size_t> valueAt;
  for (const TExifField& f : fields) {
    PutU16(out, f.Tag, mm);
    PutU16(out, f.Type, mm);
    PutU32(out, f.Count, mm);
    valueAt.push_back(out.size());
    // Room for the value or its offset; the second loop fills it, because data can only be placed
    // once all entries are written.
    out.append(4, '\0');
  }
  // The offset of the next directory; zero ends the chain. BuildTiff patches it in IFD0 when an
  // IFD1 follows.
  if (terminate) out.append(4, '\0');
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string data = FieldData(fields[i], mm);
    // Up to four bytes live in the value field itself, from its left end. A Short of 6 becomes 06
    // 00 00 00 in II order and 00 06 00 00 in MM order.
    if (data.size() <= 4) {
      out.replace(valueAt[i], data.size(), data);
    } else {
      // The offset is taken before the data is appended, so it points at the first byte. With a
      // bias of 100, data at position 150 is recorded as 50.
      PatchU32(out, valueAt[i], uint32_t(out.size() - bias), mm);
      out += data;
      // An odd end is padded so that whatever comes next starts at an even position. The entry's
      // count leaves the pad byte out.
      if (out.size() % 2) out += '\0';
    }
  }
  (void)entriesAt;
  return valueAt;
}

// jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller, so it is released
// with free, not delete.
struct TJpegDest {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~TJpegDest() { std::free(data); }
};

}  // namespace

TExifField Byte(uint16_t tag, std::string bytes) { return BytesField(tag, 1, std::move(bytes)); }
TExifField Ascii(uint16_t tag, const std::string& text) {
  // The closing NUL belongs to the value and is counted: "N" has count 2.
  return BytesField(tag, 2, text + std::string(1, '\0'));
}
TExifField Undefined(uint16_t tag, std::string bytes) {
  return BytesField(tag, 7, std::move(bytes));
}
TExifField Short(uint16_t tag, std::initializer_list<uint16_t> values) {
  return Numbers(tag, 3, uint32_t(values.size()), {values.begin(), values.end()});
}
TExifField Long(uint16_t tag, std::initializer_list<uint32_t> values) {
  return Numbers(tag, 4, uint32_t(values.size()), {values.begin(), values.end()});
}
TExifField SShort(uint16_t tag, int16_t value) {
  // The step through uint16_t keeps the sign from spreading into the upper bits: -1 is held as
  // 0xFFFF.
  return Numbers(tag, 8, 1, {uint64_t(uint16_t(value))});
}
TExifField SLong(uint16_t tag, int32_t value) {
  return Numbers(tag, 9, 1, {uint64_t(uint32_t(value))});
}
TExifField Rational(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
  std::vector<uint64_t> n;
  for (auto [a, b] : values) {
    n.push_back(a);
    n.push_back(b);
  }
  return Numbers(tag, 5, uint32_t(values.size()), n);
}
TExifField SRational(uint16_t tag, std::initializer_list<std::pair<int32_t, int32_t>> values) {
  std::vector<uint64_t> n;
  for (auto [a, b] : values) {
    n.push_back(uint32_t(a));
    n.push_back(uint32_t(b));
  }
  return Numbers(tag, 10, uint32_t(values.size()), n);
}
TExifField Float(uint16_t tag, float value) {
  // Stores the bit pattern, not the rounded number, so that the byte order is applied as for any
  // 32-bit integer.
  return Numbers(tag, 11, 1, {std::bit_cast<uint32_t>(value)});
}
TExifField Double(uint16_t tag, std::initializer_list<double> values) {
  std::vector<uint64_t> n;
  for (double v : values) n.push_back(std::bit_cast<uint64_t>(v));
  return Numbers(tag, 12, uint32_t(values.size()), n);
}
// Count and bytes are independent here, so an entry may claim more or fewer values than its data
// holds. Nothing is swapped for the byte order.
TExifField RawField(uint16_t tag, uint16_t type, uint32_t count, std::string bytes) {
  TExifField f;
  f.Tag = tag;
  f.Type = type;
  f.Count = count;
  f.Bytes = std::move(bytes);
  f.Raw = true;
  return f;
}
TExifField CanonArray(uint16_t tag, const std::vector<uint16_t>& values) {
  std::string bytes;
  // The array starts with its own length in bytes, that word included: 28 values give 58 and an
  // entry count of 29.
  PutU16(bytes, uint16_t(2 * (values.size() + 1)), false);
  for (uint16_t v : values) PutU16(bytes, v, false);
  return RawField(tag, 3, uint32_t(values.size() + 1), bytes);
}

std::string BuildTiff(const TExifLayout& layout) {
  const bool mm = layout.Motorola;
  std::string out = mm ? "MM" : "II";
  PutU16(out, 42, mm);
  PutU32(out, layout.IFD0Offset, mm);
  // Fills the gap up to the wanted directory position with zeros: an offset of 16 adds 8 bytes
  // after the 8-byte header.
  if (out.size() < layout.IFD0Offset) out.resize(layout.IFD0Offset, '\0');

  std::vector<TExifField> ifd0 = layout.IFD0;
  // Interop and maker note are reached through the Exif directory, so either one brings it into
  // being even when it has no fields of its own.
  const bool hasExif = !layout.Exif.empty() || !layout.Interop.empty() || layout.MakerNote;
  // The index is noted before the push, so it names the pointer's entry in ifd0Values. Pointers go
  // after the caller's fields and are not sorted by tag.
  const size_t exifPtr = ifd0.size();
  if (hasExif) ifd0.push_back(Long(0x8769, {0}));
  const size_t gpsPtr = ifd0.size();
  if (!layout.Gps.empty()) ifd0.push_back(Long(0x8825, {0}));
  const bool hasIfd1 = !layout.IFD1.empty() || !layout.Thumbnail.empty();

  const size_t ifd0At = out.size();
  const std::vector<size_t> ifd0Values = AppendDirectory(out, ifd0, mm, 0, true, true);
  // Position of IFD0's next-directory field: two bytes of count and twelve per entry. With two
  // entries at offset 8 it is 8 + 2 + 24 = 34.
  const size_t nextAt = ifd0At + 2 + 12 * ifd0.size();

  if (hasExif) {
    std::vector<TExifField> exif = layout.Exif;
    const size_t interopPtr = exif.size();
    if (!layout.Interop.empty()) exif.push_back(Long(0xA005, {0}));
    const size_t makerPtr = exif.size();
    // An empty placeholder: its count and offset are both patched once the maker note has been
    // written behind this directory.
    if (layout.MakerNote) exif.push_back(RawField(0x927C, 7, 0, ""));
    // out ends exactly where the directory is about to be appended, so its size is the pointer's
    // value. Nothing may be written between these two steps.
    PatchU32(out, ifd0Values[exifPtr], uint32_t(out.size()), mm);
    const std::vector<size_t> exifValues = AppendDirectory(out, exif, mm, 0, true, true);
    if (!layout.Interop.empty()) {
      PatchU32(out, exifValues[interopPtr], uint32_t(out.size()), mm);
      AppendDirectory(out, layout.Interop, mm, 0, true, true);
    }
    if (layout.MakerNote) {
      const TMakerNoteLayout& mn = *layout.MakerNote;
      const size_t start = out.size();
      out += mn.Header;
      // A maker note may have a byte order of its own; when none is set, it follows the file's.
      const bool mnOrder = mn.Motorola.value_or(mm);
      // Offsets count from the first byte of the maker note's header when OffsetsFromStart is set,
      // otherwise from the start of the TIFF data.
      AppendDirectory(out, mn.Fields, mnOrder, mn.OffsetsFromStart ? uint32_t(start) : 0, true,
                      mn.Terminate);
      // The value field takes the note's position; the count field lies in the four bytes just
      // before it. The length can only be known now, as it includes the data behind the directory.
      PatchU32(out, exifValues[makerPtr], uint32_t(start), mm);
      // The entry's count is the maker note's length.
      PatchU32(out, exifValues[makerPtr] - 4, uint32_t(out.size() - start), mm);
    }
  }
  if (!layout.Gps.empty()) {
    PatchU32(out, ifd0Values[gpsPtr], uint32_t(out.size()), mm);
    AppendDirectory(out, layout.Gps, mm, 0, true, true);
  }
  if (hasIfd1) {
    std::vector<TExifField> ifd1 = layout.IFD1;
    const size_t thumbPtr = ifd1.size();
    if (!layout.Thumbnail.empty()) {
      ifd1.push_back(Long(0x201, {0}));
      // The length entry can be left out, which gives a thumbnail with a known start but no stated
      // size. It is pushed after the offset, so thumbPtr stays right.
      if (layout.ThumbnailLengthTag) ifd1.push_back(Long(0x202, {uint32_t(layout.Thumbnail.size())}));
    }
    // Links IFD1 from IFD0; without this patch the field stays zero and the chain ends there.
    PatchU32(out, nextAt, uint32_t(out.size()), mm);
    const std::vector<size_t> ifd1Values = AppendDirectory(out, ifd1, mm, 0, true, true);
    if (!layout.Thumbnail.empty()) {
      PatchU32(out, ifd1Values[thumbPtr], uint32_t(out.size()), mm);
      out += layout.Thumbnail;
    }
  }
  return out;
}

std::string BuildExifApp1(const TExifLayout& layout, const std::string& signature) {
  return signature + std::string(2, '\0') + BuildTiff(layout);
}

std::string Segment(uint8_t marker, const std::string& payload) {
  std::string s;
  s += char(0xFF);
  s += char(marker);
  // The length counts its own two bytes and is big-endian whatever the order of the EXIF data. It
  // has 16 bits, so a payload may have at most 65533 bytes.
  PutU16(s, uint16_t(payload.size() + 2), true);
  return s + payload;
}

std::string EncodeJpeg(int w, int h, const std::string& segmentsAfterSoi) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  TJpegDest dest;
  jpeg_mem_dest(&cinfo, &dest.data, &dest.size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which turns the header on. Without a JFIF segment, the caller's
  // segments are the first thing after the start marker.
  cinfo.write_JFIF_header = FALSE;
  jpeg_set_quality(&cinfo, 75, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < w; ++x) {
      // A ramp from 0 to 255 across the width: at w = 8, x = 1 gives 36 and x = 7 gives 255. A
      // width of 1 divides by 1 instead of 0.
      row[size_t(x) * 3] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      row[size_t(x) * 3 + 1] = uint8_t(cinfo.next_scanline * 255 / JDIMENSION(h > 1 ? h - 1 : 1));
      row[size_t(x) * 3 + 2] = 128;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Finishing flushes the last bytes and sets the final pointer and size in dest, so they are read
  // only afterwards.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(dest.data), dest.size);
  // The first two bytes are the start-of-image marker; the extra segments go right behind it.
  return jpeg.substr(0, 2) + segmentsAfterSoi + jpeg.substr(2);
}

std::string BuildExifJpeg(const TExifLayout& layout, const std::string& before,
                          const std::string& after) {
  return EncodeJpeg(8, 8, before + Segment(0xE1, BuildExifApp1(layout)) + after);
}

TExifLayout SampleCameraLayout(bool motorola) {
  TExifLayout s;
  s.Motorola = motorola;
  s.IFD0 = {Ascii(271, "Canon"), Ascii(272, "Canon PowerShot S40"), Short(274, {6}),
            Rational(282, {{180, 1}}), Short(296, {2}), Ascii(306, "2003:12:14 12:01:44"),
            Short(0x9999, {7})};
  s.Exif = {Rational(33434, {{1, 250}}), Rational(33437, {{49, 10}}), Undefined(36864, "0220"),
            Undefined(37121, std::string("\1\2\3\0", 4)), SRational(37380, {{-2, 3}}),
            Short(37383, {5}), Short(37385, {24}), Short(40961, {1}),
            Long(40962, {2272}), Undefined(41729, std::string(1, '\1'))};
  s.Interop = {Ascii(1, "R98"), Undefined(2, "0100"), Short(4097, {2272})};
  // The position is 50 degrees 5 minutes 30 seconds north and 8 degrees 40 minutes east, in
  // decimal about 50.0917 and 8.6667; the altitude is 120 m.
  s.Gps = {Byte(0, std::string("\2\2\0\0", 4)), Ascii(1, "N"),
           Rational(2, {{50, 1}, {5, 1}, {30, 1}}), Ascii(3, "E"),
           Rational(4, {{8, 1}, {40, 1}, {0, 1}}), Byte(5, std::string(1, '\0')),
           Rational(6, {{120, 1}})};
  // CanonArray puts the length word at index 0, so the entry with index n in the finished array is
  // settings1[n - 1]; the subscripts below spell this out.
  std::vector<uint16_t> settings1(28, 0);
  settings1[2 - 1] = 10;   // self timer
  settings1[11 - 1] = 4;   // program: slow shutter
  settings1[20 - 1] = 3;   // exposure mode: Av priority
  settings1[23 - 1] = 682;
  settings1[24 - 1] = 227;
  std::vector<uint16_t> settings2(16, 0);
  settings2[15 - 1] = 0xFFE0;
  TMakerNoteLayout mn;
  mn.Fields = {CanonArray(1, settings1), CanonArray(4, settings2), Ascii(6, "IMG:PowerShot S40 JPEG"),
               Ascii(7, "Firmware Version 1.10"), Long(8, {1001234}), Long(12, {5})};
  s.MakerNote = mn;
  s.IFD1 = {Short(259, {6}), Rational(282, {{180, 1}}), Short(296, {2})};
  // A real JPEG of 16 x 12, a different size from the 8 x 8 picture of BuildExifJpeg, so the two
  // can be told apart.
  s.Thumbnail = EncodeJpeg(16, 12);
  return s;
}

}  // namespace lumaro::test
