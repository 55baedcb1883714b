#pragma once
// The eight ways a picture can be turned or mirrored onto its own grid, how
// a run of them adds up to one, and the record of what happened to a picture
// since it was opened from a file. A JPEG can be turned without decoding it
// again, so the save asks this record whether the picture shown is still the
// file's pixels, only turned, and by which one transform.
#include <cstdint>
#include <string>

namespace lumaro {

// Numbered as the EXIF orientation whose display turn each is (1 to 8).
enum class TTurn : uint8_t {
  None = 1,
  FlipHorizontal = 2,
  Rotate180 = 3,
  FlipVertical = 4,
  Transpose = 5,   // mirrored on the top-left to bottom-right diagonal
  RotateRight = 6, // 90 degrees clockwise
  Transverse = 7,  // mirrored on the top-right to bottom-left diagonal
  RotateLeft = 8,  // 90 degrees counter-clockwise
};

// first, then second.
TTurn ComposeTurns(TTurn first, TTurn second);
// Whether the turn exchanges width and height.
bool SwapsSides(TTurn turn);

// What the working picture is, measured against the file it was opened from.
class TTurnRecord {
 public:
  // The picture of path, turned upright by upright at open.
  void Opened(const std::string& path, TTurn upright = TTurn::None);
  // No file stands behind the picture (an open that failed part-way).
  void Forget();
  // A turn or flip command.
  void Turned(TTurn turn);
  // A command that changed pixel values: the file still tells where the
  // picture came from (its EXIF block still applies), but not its pixels.
  void Changed();
  // A save of the picture to path went through; written says how. A save
  // over the source itself makes the new file the source.
  enum class TWritten { Encoded, Lossless, LosslessTrimmed };
  void Saved(const std::string& path, TWritten written);

  // The file behind the picture; empty when none.
  const std::string& Source() const { return source_; }
  // The picture is the source's pixels turned by Total(), nothing else.
  bool OnlyTurned() const { return !source_.empty() && !changed_; }
  TTurn Total() const { return total_; }

 private:
  std::string source_;
  TTurn total_ = TTurn::None;
  bool changed_ = false;
};

}  // namespace lumaro
