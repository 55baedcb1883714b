#pragma once
// A reader turns the bytes of one picture file into the working bitmap. Readers
// keep no state between calls, so one instance serves every thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ByteReader.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

class TPackedBitmap;
class TPackedRowSink;

// A read of a file without a limit on its length.
constexpr uint64_t kWholeFile = UINT64_MAX;

// What a size query reads of a file: its first Head bytes. A format whose
// header sits at a fixed place needs no more, and a header not found there is
// an error. A format whose header usually sits near the start but may lie
// further (a JPEG's frame header after large APP segments, a HEIF's meta box
// after its media data) says ElseWholeFile: a header not found in the head is
// looked for in the whole file, which then also gives the error.
struct THeadRead {
  uint64_t Head = kWholeFile;
  bool ElseWholeFile = false;
};

// The first try of a format whose header usually sits near its start.
constexpr THeadRead kNearStart{uint64_t(1) << 20, true};

class TPictureReader {
 public:
  virtual ~TPictureReader() = default;
  // Short name of the reader, e.g. "PNG"; error texts begin with it.
  virtual std::string Name() const = 0;
  // Decodes bytes into bitmap (its memory reused when large enough) or throws
  // EImageError (EDecodeStopped when options.Stop was set). On failure bitmap
  // may hold a partial picture or be resized.
  virtual TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                             const TDecodeOptions& options = {}) const = 0;
  // The picture's size from its headers alone; no pixels are decoded and
  // nothing of the picture's size is allocated. Throws EImageError.
  virtual TPictureSize QuerySize(TByteSpan bytes) const = 0;
  // How many bytes at the start of a file the size query needs: the registry
  // reads no more than that for it (see THeadRead).
  virtual THeadRead SizeQueryHead() const { return {}; }
  // Given the first SizeQueryHead() bytes of a file, how many bytes at its
  // start a decode can use at most (what its header lets the pixels take),
  // so that a file padded far past its picture costs only the picture.
  // kWholeFile when that cannot be told from the head.
  virtual uint64_t DecodeBytes(TByteSpan head) const {
    (void)head;
    return kWholeFile;
  }
  // Decodes the file at path as it is read, for a reader that needs no copy
  // of the whole file, and returns true. False, with nothing read, for the
  // others: the registry then reads the file and calls Load.
  virtual bool LoadStreamed(const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options,
                            TDecodeResult& result) const {
    (void)path, (void)bitmap, (void)options, (void)result;
    return false;
  }
  // Decodes the file at path into packed rows where the reader can write
  // them, and returns true; false, with no pixels read, otherwise.
  virtual bool LoadPacked(const std::string& path, TPackedBitmap& packed, const TDecodeOptions& options,
                          TDecodeResult& result) const {
    (void)path, (void)packed, (void)options, (void)result;
    return false;
  }
  // Decodes the file at path into sink a band of packed rows at a time, as
  // they decode, where the reader can, and returns true; false, with nothing
  // read and sink untouched, otherwise.
  virtual bool LoadPackedRows(const std::string& path, TPackedRowSink& sink, const TDecodeOptions& options,
                              TDecodeResult& result) const {
    (void)path, (void)sink, (void)options, (void)result;
    return false;
  }
};

// The size query of a reader whose header parser gives the picture's width
// and height: the parser's error, in the reader's words, is the query's.
template <class THeader>
TPictureSize SizeFromHeader(const TPictureReader& reader, TByteSpan bytes, THeader (*parse)(TByteReader&)) {
  const std::string format = reader.Name();
  TByteReader r(bytes, format.c_str());
  const THeader header = parse(r);
  return {header.width, header.height};
}

// A registry entry makes its reader through one of these; description is the
// entry's file-type description, used by readers whose texts name it.
using TReaderFactory = std::unique_ptr<TPictureReader> (*)(std::string_view description);

}  // namespace lumaro
