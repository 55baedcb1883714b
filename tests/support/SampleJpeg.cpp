/*
 * Compresses bitmaps to JPEG in memory with libjpeg, and builds a small TIFF block by hand to wrap
 * a second JPEG as an EXIF thumbnail. The encoder turns library errors into a long jump and then
 * into EImageError. The block is written front to back, so its offsets are worked out before the
 * data they point to is appended.
 */
#include "support/SampleJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

#include "base/ImageError.h"

namespace lumaro {

namespace {

// mgr must stay the first member: libjpeg hands back a pointer to it, which EncodeErrorExit casts
// to the whole struct.
struct TEncodeError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void EncodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TEncodeError*>(cinfo->err)->jump, 1);
}

// cinfo, out and outSize live in the caller, so the jump back to setjmp leaves them in place for
// the caller's cleanup.
bool RunEncode(jpeg_compress_struct& cinfo, TEncodeError& err, const TBitmap32& bitmap,
               int quality, unsigned char*& out, unsigned long& outSize) {
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(bitmap.Width());
  cinfo.image_height = JDIMENSION(bitmap.Height());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(bitmap.ScanLine(int(cinfo.next_scanline))));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

void Put16(std::vector<uint8_t>& v, uint16_t x, bool be) {
  if (be) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  } else {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  }
}

void Put32(std::vector<uint8_t>& v, uint32_t x, bool be) {
  if (be) {
    Put16(v, uint16_t(x >> 16), true);
    Put16(v, uint16_t(x), true);
  } else {
    Put16(v, uint16_t(x), false);
    Put16(v, uint16_t(x >> 16), false);
  }
}

void PutEntry(std::vector<uint8_t>& v, uint16_t tag, uint16_t type, uint32_t value, bool be) {
  Put16(v, tag, be);
  Put16(v, type, be);
  Put32(v, 1, be);
  // A two-byte value sits at the start of the four-byte field: orientation 1 is 00 01 00 00 in
  // big-endian order, 01 00 00 00 in little-endian.
  if (type == 3) {
    Put16(v, uint16_t(value), be);
    Put16(v, 0, be);
  } else {
    Put32(v, value, be);
  }
}

}  // namespace

std::vector<uint8_t> EncodeJpegBytes(const TBitmap32& bitmap, int quality) {
  if (bitmap.Empty()) throw EImageError("JPEG: nothing to encode");
  jpeg_compress_struct cinfo;
  TEncodeError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = EncodeErrorExit;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const bool ok = RunEncode(cinfo, err, bitmap, quality, out, outSize);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(out, out + outSize);
  std::free(out);
  if (!ok) throw EImageError("JPEG: encoding failed");
  return bytes;
}

std::vector<uint8_t> AddExifThumbnail(const std::vector<uint8_t>& mainJpeg,
                                      const std::vector<uint8_t>& thumbJpeg, bool bigEndian) {
  if (mainJpeg.size() < 2 || mainJpeg[0] != 0xFF || mainJpeg[1] != 0xD8)
    throw EImageError("JPEG: not a JPEG stream");
  const bool be = bigEndian;
  std::vector<uint8_t> tiff;
  tiff.push_back(be ? 'M' : 'I');
  tiff.push_back(be ? 'M' : 'I');
  Put16(tiff, 42, be);
  Put32(tiff, 8, be);
  // IFD0: one entry (Orientation 1), then the link to IFD1.
  Put16(tiff, 1, be);
  PutEntry(tiff, 0x0112, 3, 1, be);
  // The link itself takes 4 bytes: 8 of header, 2 of count and 12 of entry make 22, so IFD1 starts
  // at 26.
  const uint32_t ifd1 = uint32_t(tiff.size() + 4);
  Put32(tiff, ifd1, be);
  // IFD1: compression JPEG, thumbnail offset and length.
  Put16(tiff, 3, be);
  // Past IFD1's count, three entries and closing link: 26 + 2 + 36 + 4 = 68.
  const uint32_t thumbAt = ifd1 + 2 + 3 * 12 + 4;
  PutEntry(tiff, 0x0103, 3, 6, be);
  PutEntry(tiff, 0x0201, 4, thumbAt, be);
  PutEntry(tiff, 0x0202, 4, uint32_t(thumbJpeg.size()), be);
  Put32(tiff, 0, be);
  tiff.insert(tiff.end(), thumbJpeg.begin(), thumbJpeg.end());

  // The length counts its own two bytes and the six of the Exif signature but not the marker, so
  // the thumbnail can have at most 65535 - 76 = 65459 bytes.
  const size_t segLen = 2 + 6 + tiff.size();
  if (segLen > 0xFFFF) throw EImageError("JPEG: EXIF thumbnail too large");
  static const uint8_t kHead[12] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> out(12 + tiff.size() + mainJpeg.size() - 2);
  std::memcpy(out.data(), kHead, 12);
  out[4] = uint8_t(segLen >> 8);
  out[5] = uint8_t(segLen);
  std::memcpy(out.data() + 12, tiff.data(), tiff.size());
  // kHead already holds an SOI, so the main stream is copied without its own.
  std::memcpy(out.data() + 12 + tiff.size(), mainJpeg.data() + 2, mainJpeg.size() - 2);
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) throw EImageError("cannot write \"" + path + "\"");
}

}  // namespace lumaro
