#pragma once
// The frames of an animated picture, composed one at a time on the canvas the
// file describes. A source holds the file's bytes and the canvas of now (and,
// for formats that restore an earlier canvas, that part of it), never the
// frames decoded so far: an animation of any length costs a frame or two.
//
// A source is used from one thread at a time; the player runs it on its worker.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

// What the headers say of an animation, read without decoding a pixel.
struct TAnimationFacts {
  int Width = 0, Height = 0;  // the canvas
  int FrameCount = 0;         // frames the file holds (blocks or chunks counted)
  // Times the animation plays through; 0 for forever.
  int LoopCount = 0;
  // Sum of the frames' delays as played (PlayedDelayMs).
  int64_t TotalMs = 0;
};

// Files ask for delays of 0 or 10 ms and mean "as fast as sensible": such
// frames play at 100 ms, as every common viewer has them.
constexpr int kShortestDelayMs = 10;
constexpr int kShortDelayPlayedMs = 100;
constexpr int PlayedDelayMs(int fileDelayMs) {
  return fileDelayMs <= kShortestDelayMs ? kShortDelayPlayedMs : fileDelayMs;
}

// A frame decode may cost at most this many pixels of work (the frame's own
// area, before clipping to the canvas), so one hostile frame cannot hold the
// worker for minutes.
constexpr uint64_t kFrameWorkPixels = uint64_t(1) << 28;

class TFrameSource {
 public:
  virtual ~TFrameSource() = default;
  // The format's short name, as in error texts ("GIF").
  virtual std::string Name() const = 0;
  const TAnimationFacts& Facts() const { return facts_; }
  // Composes the next frame and copies the whole canvas into canvas (resized
  // to the canvas size); delayMs gets the delay the file gives it, before
  // PlayedDelayMs. False, canvas untouched, after the last frame. Throws
  // EImageError when the file breaks inside a frame, EDecodeStopped when the
  // stop flag is set; canvas may then hold a part of the frame, and the
  // source can only be rewound.
  virtual bool Next(TBitmap32& canvas, int& delayMs) = 0;
  // Back to before the first frame, the canvas cleared.
  virtual void Rewind() = 0;

 protected:
  TAnimationFacts facts_;
};

// Whether the file at path is an animation a source can play: a GIF, WebP,
// PNG, AVIF or JPEG XL file of two frames or more, by its content, not its
// name. Reads the file's head first and the rest only for those formats.
// Returns nullptr for a still picture, another format or a file that cannot
// be read as an animation (the still reader then shows what it can); throws
// EDecodeStopped when options.Stop is set.
std::unique_ptr<TFrameSource> OpenFrameSource(const std::string& path, const TDecodeOptions& options = {});

// The same over bytes already read (tests, fuzzing); the source keeps them.
std::unique_ptr<TFrameSource> OpenFrameSource(std::vector<uint8_t> bytes, const TDecodeOptions& options = {});

// The facts of an animated file, or false for a still one (or one that
// cannot be read as an animation).
bool QueryAnimation(const std::string& path, TAnimationFacts& facts);

// One source per format; each throws EImageError("<format>: ...") for a file
// it cannot open and returns nullptr for a still picture.
std::unique_ptr<TFrameSource> OpenGifFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options);
std::unique_ptr<TFrameSource> OpenWebpFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options);
std::unique_ptr<TFrameSource> OpenApngFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options);
std::unique_ptr<TFrameSource> OpenAvifFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options);
std::unique_ptr<TFrameSource> OpenJxlFrames(std::vector<uint8_t> bytes, const TDecodeOptions& options);

// Shared by the sources: the source made over the file's bytes, or nullptr
// when it found a still picture (TSource::Animated() false).
template <class TSource>
std::unique_ptr<TFrameSource> MakeIfAnimated(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  auto source = std::make_unique<TSource>(std::move(bytes), options);
  if (!source->Animated()) return nullptr;
  return source;
}

// Shared by the sources: source-over of straight-alpha pixels (the canvas
// keeps straight alpha, as every reader's bitmap does).
TColor32 BlendOver(TColor32 dst, TColor32 src);

}  // namespace lumaro
