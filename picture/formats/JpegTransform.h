#pragma once
// Turns and flips a JPEG on its DCT blocks, without decoding it: nothing of
// the picture's quality is lost, every APP segment is carried over, and the
// EXIF block is made to fit the upright result (orientation 1, no thumbnail;
// see JpegExif.h). Blocks are 8 or 16 pixels a side (the MCU); a partial
// block at the right or bottom edge cannot move to the left or top, so some
// turns of a picture whose size is no multiple of the block either cut that
// edge off or must be re-encoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/ByteReader.h"
#include "picture/Orientation.h"

namespace lumaro {

struct TJpegTurnEdge {
  int Width = 0, Height = 0;  // the turned picture, before any trim
  int BlockWidth = 0, BlockHeight = 0;  // the MCU of the file as stored
  // Pixel columns and rows of the turned picture that a trim cuts off; the
  // edge is ragged when either is not 0.
  int Columns = 0, Rows = 0;
  bool Ragged() const { return Columns != 0 || Rows != 0; }
};

// From the JPEG's header. Throws EImageError("JPEG: ...") when the bytes hold
// no JPEG header the transform can take.
TJpegTurnEdge JpegTurnEdge(TByteSpan jpeg, TTurn turn);

// The turned file's bytes in the library's own buffer, written from where
// they are made: a copy of a large photo would cost as much as the turn.
struct TTurnedJpeg {
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> Data{nullptr, nullptr};
  size_t Size = 0;
  TByteSpan Bytes() const { return {Data.get(), Size}; }
};

// The file turned by turn. With trim, partial blocks a ragged edge would
// move are cut off; without, a ragged edge is an error. Throws
// EImageError("JPEG: ...") on any failure.
TTurnedJpeg TurnJpeg(TByteSpan jpeg, TTurn turn, bool trim);

}  // namespace lumaro
