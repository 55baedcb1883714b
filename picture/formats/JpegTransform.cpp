#include "picture/formats/JpegTransform.h"

#include <turbojpeg.h>

#include <climits>
#include <string>

#include "picture/formats/JpegExif.h"

namespace lumaro {

namespace {

// The library's own names, from the same turns.
int OpOf(TTurn turn) {
  switch (turn) {
    case TTurn::None: return TJXOP_NONE;
    case TTurn::FlipHorizontal: return TJXOP_HFLIP;
    case TTurn::Rotate180: return TJXOP_ROT180;
    case TTurn::FlipVertical: return TJXOP_VFLIP;
    case TTurn::Transpose: return TJXOP_TRANSPOSE;
    case TTurn::RotateRight: return TJXOP_ROT90;
    case TTurn::Transverse: return TJXOP_TRANSVERSE;
    case TTurn::RotateLeft: return TJXOP_ROT270;
  }
  return TJXOP_NONE;
}

// A partial block may stay where it is, on the right or bottom edge: a turn
// is imperfect when it would carry the stored right edge (needsWidth) or
// bottom edge (needsHeight) elsewhere.
void EdgesMoved(TTurn turn, bool& needsWidth, bool& needsHeight) {
  needsWidth = turn == TTurn::FlipHorizontal || turn == TTurn::Rotate180 || turn == TTurn::Transverse ||
               turn == TTurn::RotateLeft;
  needsHeight = turn == TTurn::FlipVertical || turn == TTurn::Rotate180 || turn == TTurn::Transverse ||
                turn == TTurn::RotateRight;
}

class TTjHandle {
 public:
  TTjHandle() : h_(tjInitTransform()) {
    if (!h_) throw EImageError("JPEG: the transform cannot start");
  }
  ~TTjHandle() { tjDestroy(h_); }
  TTjHandle(const TTjHandle&) = delete;
  TTjHandle& operator=(const TTjHandle&) = delete;
  tjhandle Get() const { return h_; }
  [[noreturn]] void Fail() const { throw EImageError(std::string("JPEG: ") + tjGetErrorStr2(h_)); }

 private:
  tjhandle h_;
};

// The library takes a non-const pointer and a 32-bit size.
unsigned long CheckedSize(TByteSpan jpeg) {
  if (jpeg.size() > 0xFFFFFFFFu) throw EImageError("JPEG: the file is too large to turn");
  return static_cast<unsigned long>(jpeg.size());
}

}  // namespace

TJpegTurnEdge JpegTurnEdge(TByteSpan jpeg, TTurn turn) {
  const TTjHandle tj;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.Get(), jpeg.data(), CheckedSize(jpeg), &w, &h, &subsamp, &colorspace) != 0)
    tj.Fail();
  if (subsamp < 0 || subsamp >= TJ_NUMSAMP || w <= 0 || h <= 0)
    throw EImageError("JPEG: the file's block layout cannot be turned");
  TJpegTurnEdge edge;
  edge.BlockWidth = tjMCUWidth[subsamp];
  edge.BlockHeight = tjMCUHeight[subsamp];
  bool needsWidth = false, needsHeight = false;
  EdgesMoved(turn, needsWidth, needsHeight);
  const int cutColumns = needsWidth ? w % edge.BlockWidth : 0;
  const int cutRows = needsHeight ? h % edge.BlockHeight : 0;
  const bool swap = SwapsSides(turn);
  edge.Width = swap ? h : w;
  edge.Height = swap ? w : h;
  edge.Columns = swap ? cutRows : cutColumns;
  edge.Rows = swap ? cutColumns : cutRows;
  return edge;
}

TTurnedJpeg TurnJpeg(TByteSpan jpeg, TTurn turn, bool trim) {
  const TTjHandle tj;
  tjtransform xform{};
  xform.op = OpOf(turn);
  // Without trim, a ragged edge is refused rather than left as a strip of
  // unturned blocks.
  xform.options = trim ? TJXOPT_TRIM : TJXOPT_PERFECT;
  // A turn keeps about the source's size: a buffer of that size up front
  // spares the library growing its own by doubling and copying.
  const unsigned long sourceSize = CheckedSize(jpeg);
  unsigned long outSize = sourceSize < INT_MAX - 65536 ? sourceSize + 65536 : 0;
  unsigned char* out = outSize ? tjAlloc(int(outSize)) : nullptr;
  if (!out) outSize = 0;
  const int rc =
      tjTransform(tj.Get(), const_cast<unsigned char*>(jpeg.data()), sourceSize, 1, &out, &outSize, &xform, 0);
  TTurnedJpeg turned;
  turned.Data = {out, [](uint8_t* p) { tjFree(p); }};
  // A warning (damaged entropy data, say) still gives the whole result: the
  // blocks are carried over as they are, damage included, as a decode shows them.
  if (rc != 0 && tjGetErrorCode(tj.Get()) != TJERR_WARNING) tj.Fail();
  if (!out || outSize == 0) throw EImageError("JPEG: the transform gave no picture");
  // The library states the new size in the EXIF block only when that block
  // comes first; said here for every layout.
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.Get(), out, outSize, &w, &h, &subsamp, &colorspace) != 0) tj.Fail();
  turned.Size = MakeJpegExifUpright(std::span<uint8_t>(out, outSize), w, h);
  return turned;
}

}  // namespace lumaro
