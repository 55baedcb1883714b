#include "picture/Orientation.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace lumaro {

namespace {

// Each turn as the matrix that moves a pixel's offset from the picture's
// centre (x to the right, y downwards): {a, b, c, d} sends (x, y) to
// (a x + b y, c x + d y). Composing turns is multiplying their matrices,
// which leaves no case table to get wrong.
using TMatrix = std::array<int, 4>;

constexpr std::array<TMatrix, 8> kMatrices = {{
    {1, 0, 0, 1},    // None
    {-1, 0, 0, 1},   // FlipHorizontal
    {-1, 0, 0, -1},  // Rotate180
    {1, 0, 0, -1},   // FlipVertical
    {0, 1, 1, 0},    // Transpose
    {0, -1, 1, 0},   // RotateRight: the top edge's middle goes to the right edge
    {0, -1, -1, 0},  // Transverse
    {0, 1, -1, 0},   // RotateLeft
}};

const TMatrix& MatrixOf(TTurn t) { return kMatrices[size_t(t) - 1]; }

}  // namespace

TTurn ComposeTurns(TTurn first, TTurn second) {
  const TMatrix& a = MatrixOf(first);
  const TMatrix& b = MatrixOf(second);
  const TMatrix m = {b[0] * a[0] + b[1] * a[2], b[0] * a[1] + b[1] * a[3],
                     b[2] * a[0] + b[3] * a[2], b[2] * a[1] + b[3] * a[3]};
  for (size_t i = 0; i < kMatrices.size(); ++i)
    if (kMatrices[i] == m) return TTurn(i + 1);
  return TTurn::None;  // unreachable: the eight are closed under composition
}

bool SwapsSides(TTurn turn) { return MatrixOf(turn)[0] == 0; }

void TTurnRecord::Opened(const std::string& path, TTurn upright) {
  source_ = path;
  total_ = upright;
  changed_ = false;
}

void TTurnRecord::Forget() { Opened({}); }

void TTurnRecord::Turned(TTurn turn) { total_ = ComposeTurns(total_, turn); }

void TTurnRecord::Changed() { changed_ = true; }

void TTurnRecord::Saved(const std::string& path, TWritten written) {
  std::error_code ec;
  if (source_.empty() || !std::filesystem::equivalent(path, source_, ec)) return;
  // The source now holds what was written: after a whole lossless turn, the
  // picture exactly as shown; otherwise pixels that differ from the shown ones
  // (re-encoded, or an edge cut off), though its EXIF block still applies.
  if (written == TWritten::Lossless)
    Opened(source_);
  else
    changed_ = true;
}

}  // namespace lumaro
