// The frame sources: each format's frames composed as the file says (checked
// against frames composed here from the fixture's description), their delays
// and loop counts, and files that break or lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/formats/FrameSource.h"
#include "picture/formats/GifReader.h"
#include "tests/support/AnimationFixtures.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"

namespace lumaro {
namespace {
namespace animation_frames_test {

using test::AnimColor;
using test::TApngFrameSpec;
using test::TGifFrameSpec;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives null for a file that is not to be played as an animation, so the tests assert the pointer
// before using it, and expect null for still pictures.
std::unique_ptr<TFrameSource> Open(const std::string& file) { return OpenFrameSource(Bytes(file)); }

// Every frame the source gives, with its delay.
struct TFrames {
  std::vector<TBitmap32> pictures;
  std::vector<int> delays;
};
// Plays from wherever the source stands until Next returns false; it does not rewind. Next draws
// into the same canvas each time, so every picture is copied out before the next call. An
// exception from Next passes through to the test.
TFrames ReadAll(TFrameSource& source) {
  TFrames out;
  TBitmap32 canvas;
  int delay = 0;
  while (source.Next(canvas, delay)) {
    out.pictures.push_back(canvas);
    out.delays.push_back(delay);
  }
  return out;
}

// The first pixel where two pictures differ, as text; "" when equal.
std::string Difference(const TBitmap32& got, const std::vector<TColor32>& want, int w) {
  // Only the pixel counts are compared; w just turns an index into coordinates for the message.
  // With w = 12, index 30 is reported as 6,2.
  if (got.PixelCount() != want.size()) return "size differs";
  for (size_t i = 0; i < want.size(); ++i)
    if (got.Bits()[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "at %d,%d: %08X, want %08X", int(i) % w, int(i) / w, got.Bits()[i], want[i]);
      return text;
    }
  return "";
}

// ---- GIF ----------------------------------------------------------------------

// The frames a GIF of these frames shows, composed by the rules of the format
// written out plainly: the earlier frame's disposal first, then the frame's
// pixels but its transparent ones.
std::vector<std::vector<TColor32>> ComposeGif(int w, int h, const std::vector<TGifFrameSpec>& frames) {
  std::vector<TColor32> canvas(size_t(w * h), 0), saved;
  std::vector<std::vector<TColor32>> out;
  const TGifFrameSpec* before = nullptr;
  for (const TGifFrameSpec& f : frames) {
    // Disposal belongs to the earlier frame but takes effect only now, so the picture already
    // pushed to out still shows that frame whole. Disposal 2 clears its rectangle to transparent,
    // clipped at the right and bottom edges; 0 and 1 leave the canvas as it is.
    if (before && before->disposal == 2) {
      for (int y = before->y; y < before->y + before->h && y < h; ++y)
        for (int x = before->x; x < before->x + before->w && x < w; ++x) canvas[size_t(y * w + x)] = 0;
    } else if (before && before->disposal == 3) {
      canvas = saved;
    }
    // The copy is taken after the earlier frame's disposal and before this frame's pixels. Taken
    // any later, it would hold the very pixels that disposal 3 has to remove in the next round.
    if (f.disposal == 3) saved = canvas;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        const int cx = f.x + x, cy = f.y + y, index = f.index(x, y);
        // A transparent value of -1 matches no index the tests use, so such a frame is drawn
        // solid.
        if (cx < w && cy < h && index != f.transparent) canvas[size_t(cy * w + cx)] = AnimColor(index);
      }
    out.push_back(canvas);
    before = &f;
  }
  return out;
}

// A frame of one colour with a transparent-index hole at its centre.
TGifFrameSpec GifFrame(int x, int y, int w, int h, int color, int disposal, int delayCs, bool hole = false) {
  TGifFrameSpec f;
  f.x = x, f.y = y, f.w = w, f.h = h;
  // Index 0 is the hole and is declared transparent only when hole is set. In a 5 x 4 frame the
  // hole is at 2,2 of the frame, so a frame placed at 2,2 has it at 4,4 of the canvas.
  f.index = [=](int fx, int fy) { return hole && fx == w / 2 && fy == h / 2 ? 0 : color; };
  f.disposal = disposal;
  f.delayCs = delayCs;
  f.transparent = hole ? 0 : -1;
  return f;
}

struct TGifCase {
  const char* name;
  int disposal;    // of the middle frame
  bool hole;       // the middle frame has a transparent pixel
  bool interlace;  // the last frame is interlaced
};

// Runs the same three-frame file through each disposal of the middle frame and compares every
// composed picture with ComposeGif. The disposal shows in the third picture, because the third
// frame covers only part of the middle one.
TEST(AnimationGif, FramesDisposalTransparencyAndDelaysMatchTheRules) {
  const TGifCase cases[] = {
      {"unspecified", 0, false, false}, {"keep", 1, true, false},        {"background", 2, false, false},
      {"background, hole", 2, true, true}, {"previous", 3, false, false}, {"previous, hole", 3, true, true},
  };
  for (const TGifCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TGifFrameSpec> frames = {
        GifFrame(0, 0, 12, 10, 1, 1, 10),
        GifFrame(2, 2, 5, 4, 2, c.disposal, 0, c.hole),  // a 0 delay: given as 0, played at 100 ms
        GifFrame(4, 3, 6, 9, 3, 0, 25),                  // reaches past the bottom edge
    };
    frames[2].interlace = c.interlace;
    // Diagonal stripes of colours 3 to 6 replace the single colour: a solid frame would look right
    // even with its interlaced rows put back in the wrong order.
    frames[2].index = [](int x, int y) { return 3 + (x + y) % 4; };
    const std::string file = test::MakeAnimatedGif(12, 10, frames, 2);
    const auto source = Open(file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Facts().FrameCount, 3);
    EXPECT_EQ(source->Facts().LoopCount, 3);  // two repeats after the first play
    // The total counts the 0 delay as the 100 ms it is played at, while the delays from Next,
    // checked below, keep the file's own 0.
    EXPECT_EQ(source->Facts().TotalMs, 100 + 100 + 250);
    const TFrames got = ReadAll(*source);
    const auto want = ComposeGif(12, 10, frames);
    ASSERT_EQ(got.pictures.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Difference(got.pictures[i], want[i], 12), "") << "frame " << i;
    EXPECT_EQ(got.delays, (std::vector<int>{100, 0, 250}));

    // Played again from the start, the frames are the same.
    source->Rewind();
    // The third picture is compared because it builds on the two before it, disposal included.
    const TFrames again = ReadAll(*source);
    ASSERT_EQ(again.pictures.size(), 3u);
    EXPECT_EQ(Difference(again.pictures[2], want[2], 12), "");
  }
}

TEST(AnimationGif, FirstFrameIsWhatTheStillReaderShows) {
  std::vector<TGifFrameSpec> frames = {GifFrame(1, 1, 6, 5, 4, 0, 10, true), GifFrame(0, 0, 8, 8, 5, 0, 10)};
  frames[0].interlace = true;
  // This replaces the index function made by GifFrame, but transparent stays 0 from its hole
  // argument. Every pixel where x * 3 + y divides by 5 is therefore see-through, such as 0,0 and
  // 1,2, and the still reader and the frame source must agree on those, on the uncovered border
  // and on the interlaced rows.
  frames[0].index = [](int x, int y) { return (x * 3 + y) % 5; };
  const std::string file = test::MakeAnimatedGif(8, 8, frames, 0);
  TBitmap32 still;
  DecodeGif(TByteSpan(reinterpret_cast<const uint8_t*>(file.data()), file.size()), still);
  const auto source = Open(file);
  ASSERT_TRUE(source);
  TBitmap32 first;
  int delay = 0;
  ASSERT_TRUE(source->Next(first, delay));
  ASSERT_EQ(first.PixelCount(), still.PixelCount());
  EXPECT_TRUE(std::equal(first.Bits(), first.Bits() + first.PixelCount(), still.Bits()));
}

TEST(AnimationGif, LoopCountsAndStillFiles) {
  const std::vector<TGifFrameSpec> two = {GifFrame(0, 0, 4, 4, 1, 0, 10), GifFrame(0, 0, 4, 4, 2, 0, 10)};
  const struct {
    // The file stores repeats and Facts gives plays, so 1 becomes 2 and 65535 becomes 65536, one
    // more than 16 bits hold. 0 stays 0, which means without end, and -1 gives a single play.
    int loops, plays;
  } cases[] = {{-1, 1}, {0, 0}, {1, 2}, {65535, 65536}};
  for (const auto& c : cases) {
    const auto source = Open(test::MakeAnimatedGif(4, 4, two, c.loops));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Facts().LoopCount, c.plays) << c.loops;
  }
  // One frame is a still picture, whatever its loop extension says.
  EXPECT_FALSE(Open(test::MakeAnimatedGif(4, 4, {two[0]}, 0)));
}

// ---- APNG ---------------------------------------------------------------------

TApngFrameSpec ApngFrame(int x, int y, int w, int h, TColor32 color, uint8_t dispose, uint8_t blend,
                         bool hole = false) {
  TApngFrameSpec f;
  f.pixels = test::FilledBitmap(w, h, color);
  // The hole is a fully transparent pixel. Blend 0 copies it and so clears the canvas there, while
  // blend 1 leaves what was underneath; the hole is what tells the two apart.
  if (hole) f.pixels.SetPixel(w / 2, h / 2, 0);
  f.x = x, f.y = y, f.dispose = dispose, f.blend = blend;
  return f;
}

// The frames, composed as the format's rules say; pixels are opaque or
// transparent, so "over" keeps what is under a transparent one.
std::vector<std::vector<TColor32>> ComposeApng(int w, int h, const std::vector<TApngFrameSpec>& frames) {
  std::vector<TColor32> canvas(size_t(w * h), 0), saved;
  std::vector<std::vector<TColor32>> out;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TApngFrameSpec& f = frames[i];
    if (i > 0) {
      const TApngFrameSpec& b = frames[i - 1];
      const int dispose = (i == 1 && b.dispose == 2) ? 1 : b.dispose;  // the first frame cannot go back
      if (dispose == 1)
        for (int y = b.y; y < b.y + b.pixels.Height() && y < h; ++y)
          for (int x = b.x; x < b.x + b.pixels.Width() && x < w; ++x) canvas[size_t(y * w + x)] = 0;
      // The copy was made in the previous round, just before frame b was drawn, since b's dispose
      // is what caused it.
      if (dispose == 2) canvas = saved;
    }
    if (f.dispose == 2) saved = canvas;
    for (int y = 0; y < f.pixels.Height(); ++y)
      for (int x = 0; x < f.pixels.Width(); ++x) {
        const int cx = f.x + x, cy = f.y + y;
        const TColor32 c = f.pixels.Pixel(x, y);
        // Blend 0 replaces the canvas pixel whatever its alpha. Any other blend draws only alpha
        // 255 and mixes nothing, so this helper suits only pixels that are wholly opaque or wholly
        // transparent.
        if (cx < w && cy < h && (f.blend == 0 || AlphaOf(c) == 255)) canvas[size_t(cy * w + cx)] = c;
      }
    out.push_back(canvas);
  }
  return out;
}

// Covers each pairing of the three dispose and two blend values on the middle frame. Two of the
// cases add a default picture that is not part of the animation, which must change neither the
// frame count nor the composed pictures.
TEST(AnimationApng, FramesDisposalBlendAndDelaysMatchTheRules) {
  const struct {
    uint8_t dispose, blend;
    bool defaultIsFirst;
  } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {1, 1, false}, {2, 0, true}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dispose " << int(c.dispose) << " blend " << int(c.blend)
                                    << (c.defaultIsFirst ? "" : ", hidden default picture"));
    // The middle frame covers columns 2 to 6 and rows 1 to 4, and the last one starts at row 5.
    // They never overlap, so the third picture shows the middle frame's whole area after disposal:
    // kept, cleared or back to red.
    std::vector<TApngFrameSpec> frames = {
        ApngFrame(0, 0, 10, 8, Color32(200, 0, 0), 0, 0),
        ApngFrame(2, 1, 5, 4, Color32(0, 200, 0), c.dispose, c.blend, true),
        ApngFrame(6, 5, 3, 3, Color32(0, 0, 200, 255), 0, 1),
    };
    // A zero denominator is read as 100, so 3 over 0 gives 30 ms and not a division by zero.
    frames[0].delayNum = 3, frames[0].delayDen = 0;       // 3/100 s
    frames[1].delayNum = 1, frames[1].delayDen = 100;     // 10 ms: played at 100
    frames[2].delayNum = 250, frames[2].delayDen = 1000;  // 250 ms
    test::TApngOptions options;
    options.plays = 4;
    options.defaultIsFirst = c.defaultIsFirst;
    const auto source = Open(test::MakeApng(10, 8, frames, options));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Facts().FrameCount, 3);
    EXPECT_EQ(source->Facts().LoopCount, 4);
    // The total uses played times: 10 ms is raised to 100, but 30 ms is long enough to stay as it
    // is. Next still hands out 10.
    EXPECT_EQ(source->Facts().TotalMs, 30 + 100 + 250);
    const TFrames got = ReadAll(*source);
    const auto want = ComposeApng(10, 8, frames);
    ASSERT_EQ(got.pictures.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Difference(got.pictures[i], want[i], 10), "") << "frame " << i;
    EXPECT_EQ(got.delays, (std::vector<int>{30, 10, 250}));
  }
}

TEST(AnimationApng, PlainPngAndSingleFrameAreStill) {
  std::vector<TApngFrameSpec> one = {ApngFrame(0, 0, 4, 4, Color32(1, 2, 3), 0, 0)};
  EXPECT_FALSE(Open(test::MakeApng(4, 4, one)));
  EXPECT_FALSE(Open(test::MakePngFromBitmap(test::FilledBitmap(4, 4, Color32(1, 2, 3)))));
}

// ---- WebP, AVIF, JPEG XL ---------------------------------------------------------

std::vector<TBitmap32> ColourFrames(int w, int h, int count) {
  std::vector<TBitmap32> frames;
  // Each frame is a bar of colour i + 1 on a ground of colour 7, and the bar grows from frame to
  // frame. With w = 16 and count = 3 the bars end at x = 4, 8 and 12, so neighbouring frames
  // differ and pixel 0,0 alone tells which frame it is.
  for (int i = 0; i < count; ++i) {
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < (i + 1) * w / (count + 1) ? AnimColor(i + 1) : AnimColor(7));
    frames.push_back(b);
  }
  return frames;
}

TEST(AnimationWebp, FramesAndDelaysAsEncoded) {
  const std::vector<TBitmap32> frames = ColourFrames(16, 12, 3);
  const auto source = Open(test::MakeWebpAnimation(frames, {50, 5, 200}, 3));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Facts().Width, 16);
  EXPECT_EQ(source->Facts().FrameCount, 3);
  // Here the number given to the encoder is already the count of plays, so 3 stays 3, unlike a
  // GIF's repeats.
  EXPECT_EQ(source->Facts().LoopCount, 3);
  EXPECT_EQ(source->Facts().TotalMs, 50 + 100 + 200);
  // The second pass gets its frames only because of the Rewind that ends the first one.
  for (int pass = 0; pass < 2; ++pass) {
    const TFrames got = ReadAll(*source);
    ASSERT_EQ(got.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(Difference(got.pictures[i], {frames[i].Bits(), frames[i].Bits() + frames[i].PixelCount()}, 16), "")
          << "frame " << i;
    EXPECT_EQ(got.delays, (std::vector<int>{50, 5, 200}));
    source->Rewind();
  }
  EXPECT_FALSE(Open(test::MakeWebp(frames[0], {})));
}

TEST(AnimationModern, AvifSequenceAndJxlAnimationPlayTheirFrames) {
  const std::vector<TBitmap32> frames = ColourFrames(16, 16, 3);
  const auto jxl = Open(test::MakeJxlAnimation(frames, 40, 2));
  ASSERT_TRUE(jxl);
  EXPECT_EQ(jxl->Facts().FrameCount, 3);
  EXPECT_EQ(jxl->Facts().LoopCount, 2);
  EXPECT_EQ(jxl->Facts().TotalMs, 120);
  const TFrames fromJxl = ReadAll(*jxl);
  ASSERT_EQ(fromJxl.pictures.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Difference(fromJxl.pictures[i], {frames[i].Bits(), frames[i].Bits() + frames[i].PixelCount()}, 16), "");
  EXPECT_EQ(fromJxl.delays, (std::vector<int>{40, 40, 40}));

  const auto avif = Open(test::MakeAvifSequence(frames, 40));
  ASSERT_TRUE(avif);
  EXPECT_EQ(avif->Facts().FrameCount, 3);
  EXPECT_EQ(avif->Facts().TotalMs, 120);
  const TFrames fromAvif = ReadAll(*avif);
  ASSERT_EQ(fromAvif.pictures.size(), 3u);
  // Lossless in the identity matrix: the colours come back within a step.
  for (size_t i = 0; i < 3; ++i) {
    // Pixel 0,0 lies in the bar, whose colour changes with each frame, so a frame out of order
    // would show.
    const TColor32 got = fromAvif.pictures[i].Pixel(0, 0), want = frames[i].Pixel(0, 0);
    EXPECT_NEAR(RedOf(got), RedOf(want), 2) << i;
    EXPECT_NEAR(GreenOf(got), GreenOf(want), 2) << i;
  }
  EXPECT_EQ(fromAvif.delays, (std::vector<int>{40, 40, 40}));
}

// ---- Hostile files -----------------------------------------------------------------

TEST(AnimationHostile, CutMidFrameEndsOnTheLastWholeFrame) {
  std::vector<TGifFrameSpec> gifFrames = {GifFrame(0, 0, 16, 16, 1, 0, 10), GifFrame(0, 0, 16, 16, 2, 0, 10),
                                          GifFrame(0, 0, 16, 16, 3, 0, 10)};
  // Busy pixels, so that each frame's data runs to a few hundred bytes.
  for (TGifFrameSpec& f : gifFrames) f.index = [](int x, int y) { return (x * 7 + y * 3) % 16; };
  std::string gif = test::MakeAnimatedGif(16, 16, gifFrames, 0);
  gif.resize(gif.size() - 12);  // inside the last frame's data
  const auto fromGif = Open(gif);
  ASSERT_TRUE(fromGif);
  // The count comes from opening the file, before any frame is asked for, and leaves out the cut
  // one.
  EXPECT_EQ(fromGif->Facts().FrameCount, 2);  // the whole ones
  TBitmap32 canvas;
  int delay = 0;
  ASSERT_TRUE(fromGif->Next(canvas, delay));
  ASSERT_TRUE(fromGif->Next(canvas, delay));
  // A cut GIF frame is reported by an exception, not by the false that marks a normal end, so a
  // caller can tell a broken file from a finished one.
  EXPECT_THROW(fromGif->Next(canvas, delay), EImageError);

  std::vector<TApngFrameSpec> apngFrames = {ApngFrame(0, 0, 16, 16, Color32(1, 0, 0), 0, 0),
                                            ApngFrame(0, 0, 16, 16, Color32(2, 0, 0), 0, 0),
                                            ApngFrame(0, 0, 16, 16, Color32(3, 0, 0), 0, 0)};
  std::string apng = test::MakeApng(16, 16, apngFrames);
  // The IEND chunk is 12 bytes: length, type and checksum, 4 each. The other 10 take the last
  // fdAT's 4-byte checksum and 6 bytes of its data.
  apng.resize(apng.size() - 12 - 10);  // IEND and the last fdAT's tail
  const auto fromApng = Open(apng);
  ASSERT_TRUE(fromApng);
  EXPECT_EQ(fromApng->Facts().FrameCount, 2);
  // ReadAll lets exceptions through, so this also shows that the cut APNG ends with a plain false
  // after two frames, where the GIF above throws.
  EXPECT_EQ(ReadAll(*fromApng).pictures.size(), 2u);
}

TEST(AnimationHostile, FramesOutsideTheCanvasAreClipped) {
  // GIF: a frame hanging over the corner, one wholly outside.
  const std::vector<TGifFrameSpec> gifFrames = {GifFrame(0, 0, 8, 8, 1, 0, 10), GifFrame(6, 5, 7, 9, 2, 2, 10),
                                                GifFrame(300, 200, 4, 4, 3, 3, 10), GifFrame(0, 0, 2, 2, 4, 0, 10)};
  const auto gif = Open(test::MakeAnimatedGif(8, 8, gifFrames, 0));
  ASSERT_TRUE(gif);
  // Of the 7 x 9 frame at 6,5 only 2 x 3 pixels fall on the 8 x 8 canvas, and its disposal must
  // clear just those. The frame at 300,200 draws nothing, yet it still counts as a picture and its
  // disposal 3 is still carried out.
  const TFrames got = ReadAll(*gif);
  const auto want = ComposeGif(8, 8, gifFrames);
  ASSERT_EQ(got.pictures.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Difference(got.pictures[i], want[i], 8), "") << "frame " << i;

  // APNG, with the frame control's offsets beyond any canvas.
  std::vector<TApngFrameSpec> apngFrames = {ApngFrame(0, 0, 8, 8, Color32(9, 0, 0), 0, 0),
                                            ApngFrame(5, 6, 6, 6, Color32(0, 9, 0), 2, 0),
                                            ApngFrame(0, 0, 3, 3, Color32(0, 0, 9), 0, 0)};
  apngFrames.push_back(ApngFrame(0, 0, 2, 2, Color32(7, 7, 7), 0, 0));
  // Close to the top of int, yet adding the frame's width of 2 does not overflow in ComposeApng. A
  // reader that multiplied or added more to the offset before clipping could wrap round.
  apngFrames[3].x = 0x7FFFFFF0;
  const auto apng = Open(test::MakeApng(8, 8, apngFrames));
  ASSERT_TRUE(apng);
  const TFrames gotApng = ReadAll(*apng);
  const auto wantApng = ComposeApng(8, 8, apngFrames);
  ASSERT_EQ(gotApng.pictures.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Difference(gotApng.pictures[i], wantApng[i], 8), "") << "frame " << i;
}

TEST(AnimationHostile, AbsurdCountsAndSizesAreRefusedBeforeAllocating) {
  // An APNG claiming two billion frames has the frames it holds.
  test::TApngOptions lying;
  lying.claimedFrames = 0x7FFFFFFF;
  std::vector<TApngFrameSpec> two = {ApngFrame(0, 0, 4, 4, Color32(1, 0, 0), 0, 0),
                                     ApngFrame(0, 0, 4, 4, Color32(2, 0, 0), 0, 0)};
  const auto apng = Open(test::MakeApng(4, 4, two, lying));
  ASSERT_TRUE(apng);
  // The count follows the frames found in the file, not the number claimed in its header.
  EXPECT_EQ(apng->Facts().FrameCount, 2);

  // A GIF frame of 65535 x 65535 pixels in a file of a few hundred bytes.
  std::vector<TGifFrameSpec> frames = {GifFrame(0, 0, 8, 8, 1, 0, 10), GifFrame(0, 0, 8, 8, 2, 0, 10)};
  std::string gif = test::MakeAnimatedGif(8, 8, frames, 0);
  // The pattern is a GIF image descriptor: the 0x2C mark, then left 0, top 0, width 8 and height 8
  // as little-endian 16-bit values. Its length of 9 is given because the zero bytes would
  // otherwise end the string, and rfind picks the last match, which is the second frame.
  const size_t second = gif.rfind(std::string("\x2C\0\0\0\0\x08\0\x08\0", 9));
  ASSERT_NE(second, std::string::npos);
  // Bytes 5 to 8 are the width and height, each becoming 0xFFFF, or 65535.
  gif[second + 5] = gif[second + 6] = gif[second + 7] = gif[second + 8] = char(0xFF);
  const auto big = Open(gif);
  ASSERT_TRUE(big);
  TBitmap32 canvas;
  int delay = 0;
  // Opening succeeds and the first frame still plays; the absurd size stops only the frame that
  // carries it.
  ASSERT_TRUE(big->Next(canvas, delay));
  EXPECT_THROW(big->Next(canvas, delay), EImageError);

  // A canvas of 30000 x 30000 from a few hundred bytes is no animation to play.
  std::string huge = test::MakeAnimatedGif(8, 8, frames, 0);
  // Bytes 6 to 9 of a GIF hold the canvas width and height, low byte first: 0x30 then 0x75 is
  // 0x7530, or 30000. At 4 bytes a pixel such a canvas would take 3.6 GB, so opening gives null.
  huge[6] = huge[8] = char(0x30), huge[7] = huge[9] = char(0x75);
  EXPECT_FALSE(Open(huge));
}

}  // namespace animation_frames_test
}  // namespace
}  // namespace lumaro
