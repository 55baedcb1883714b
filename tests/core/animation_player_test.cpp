// The player on a test clock: frames shown when due and not before, the
// short-delay rule, loops, pause and resume, a broken file ending on its last
// good frame, a stop that leaves no worker behind, and the frames held at
// once for a long animation.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/Dispatcher.h"
#include "picture/formats/FrameSource.h"
#include "tests/support/AnimationFixtures.h"
#include "view/AnimationPlayer.h"

namespace lumaro {
namespace {
namespace animation_player_test {

using test::AnimColor;
using test::TGifFrameSpec;

TGifFrameSpec Solid(int w, int h, int color, int delayCs) {
  TGifFrameSpec f;
  f.w = w, f.h = h;
  f.index = [color](int, int) { return color; };
  f.delayCs = delayCs;
  return f;
}

std::unique_ptr<TFrameSource> Source(const std::string& file) {
  return OpenFrameSource(std::vector<uint8_t>(file.begin(), file.end()));
}

// A player on a clock the test moves, with the colour of every frame shown.
struct TPlayerRig {
  int64_t now = 0;
  TQueueDispatcher dispatcher;
  TAnimationPlayer player{dispatcher, [this] { return now; }};
  std::vector<TColor32> shown;
  TPlayerRig() {
    player.OnFrame = [this](TBitmap32& frame, int64_t) { shown.push_back(frame.Pixel(0, 0)); };
  }
  // Runs the worker's hand-overs until a frame is waiting (or playback ended).
  bool WaitForFrame() {
    return dispatcher.RunUntil([this] { return player.NextFrameReady(); });
  }
  // Moves the clock to t and shows what is due then.
  bool TickAt(int64_t t) {
    now = t;
    EXPECT_TRUE(WaitForFrame());
    return player.Tick();
  }
};

TEST(AnimationPlayer, FramesShowWhenDueWithTheShortDelayRuleAndLoops) {
  // Delays 100 ms, 0 (played at 100 ms), 50 ms; two plays.
  const std::string file = test::MakeAnimatedGif(
      4, 4, {Solid(4, 4, 1, 10), Solid(4, 4, 2, 0), Solid(4, 4, 3, 5)}, 1);
  TPlayerRig rig;
  rig.player.Start(Source(file));
  ASSERT_TRUE(rig.player.Active());
  // The first frame is on screen already; the second is due at 100 ms.
  EXPECT_FALSE(rig.TickAt(99));
  EXPECT_TRUE(rig.TickAt(100));
  EXPECT_FALSE(rig.TickAt(199));
  EXPECT_TRUE(rig.TickAt(200));
  EXPECT_FALSE(rig.TickAt(249));
  EXPECT_TRUE(rig.TickAt(250));  // the second play begins with the first frame
  EXPECT_TRUE(rig.TickAt(350));
  EXPECT_TRUE(rig.TickAt(450));
  EXPECT_FALSE(rig.TickAt(5000));  // two plays, then the last frame stays
  EXPECT_FALSE(rig.player.Active());
  EXPECT_EQ(rig.shown, (std::vector<TColor32>{AnimColor(2), AnimColor(3), AnimColor(1), AnimColor(2), AnimColor(3)}));
  EXPECT_FALSE(rig.player.EndedBroken());
}

TEST(AnimationPlayer, PauseHoldsTheFrameAndResumeKeepsWhatWasLeft) {
  const std::string file = test::MakeAnimatedGif(4, 4, {Solid(4, 4, 1, 20), Solid(4, 4, 2, 20)}, 0);
  TPlayerRig rig;
  rig.player.Start(Source(file));
  EXPECT_TRUE(rig.TickAt(200));
  rig.now = 250;
  rig.player.Pause();  // as a picture command does: 150 ms of this frame left
  EXPECT_EQ(rig.player.MsUntilDue(), -1);
  EXPECT_FALSE(rig.TickAt(10000));
  rig.player.Resume();
  EXPECT_FALSE(rig.TickAt(10149));
  EXPECT_TRUE(rig.TickAt(10150));
  EXPECT_EQ(rig.shown, (std::vector<TColor32>{AnimColor(2), AnimColor(1)}));
}

TEST(AnimationPlayer, BrokenFrameEndsOnTheLastGoodOne) {
  std::vector<TGifFrameSpec> frames = {Solid(16, 16, 1, 10), Solid(16, 16, 2, 10), Solid(16, 16, 3, 10)};
  for (TGifFrameSpec& f : frames) f.index = [](int x, int y) { return (x * 7 + y * 3) % 16; };
  frames[1].index = [](int x, int y) { return (x * 5 + y) % 16; };
  std::string file = test::MakeAnimatedGif(16, 16, frames, 0);
  file.resize(file.size() - 12);  // inside the third frame's data
  TPlayerRig rig;
  rig.player.Start(Source(file));
  EXPECT_TRUE(rig.TickAt(100));
  EXPECT_FALSE(rig.TickAt(200));
  EXPECT_FALSE(rig.player.Active());
  EXPECT_TRUE(rig.player.EndedBroken());
  EXPECT_EQ(rig.shown.size(), 1u);
}

// Frames forever, counting how many were asked for.
class TEndlessSource final : public TFrameSource {
 public:
  explicit TEndlessSource(std::atomic<int>& calls) : calls_(calls) {
    facts_.Width = facts_.Height = 2;
    facts_.FrameCount = 2;
  }
  std::string Name() const override { return "test"; }
  bool Next(TBitmap32& canvas, int& delayMs) override {
    ++calls_;
    canvas.SetSize(2, 2);
    canvas.Clear(Color32(uint8_t(calls_.load()), 0, 0));
    delayMs = 40;
    return true;
  }
  void Rewind() override {}

 private:
  std::atomic<int>& calls_;
};

TEST(AnimationPlayer, PictureChangeStopsTheWorkerAndDropsItsHandOvers) {
  std::atomic<int> calls{0};
  TPlayerRig rig;
  int ready = 0;
  rig.player.OnReady = [&] { ++ready; };
  rig.player.Start(std::make_unique<TEndlessSource>(calls));
  ASSERT_TRUE(rig.WaitForFrame());
  EXPECT_TRUE(rig.TickAt(40));
  // The worker stays kFramesAhead frames ahead and no further.
  const int peak = rig.player.PeakFramesHeld();
  EXPECT_LE(peak, int(TAnimationPlayer::kFramesAhead) + 2);
  rig.player.Stop();  // what opening another picture does
  EXPECT_FALSE(rig.player.Active());
  const int callsAtStop = calls.load();
  const int readyAtStop = ready;
  rig.dispatcher.RunPending();  // hand-overs posted before the stop do nothing now
  EXPECT_EQ(ready, readyAtStop);
  EXPECT_FALSE(rig.player.Tick());
  EXPECT_EQ(calls.load(), callsAtStop);
  EXPECT_LE(callsAtStop, 1 + 1 + int(TAnimationPlayer::kFramesAhead) + 1);
}

TEST(AnimationPlayer, ThousandFramesOfAMegapixelHoldAFewFramesAtMost) {
  // A 1000 x 1000 first frame, then 999 small changes 20 ms apart.
  std::vector<TGifFrameSpec> frames = {Solid(1000, 1000, 1, 2)};
  for (int i = 1; i < 1000; ++i) {
    TGifFrameSpec f = Solid(10, 10, 2 + i % 14, 2);
    f.x = (i * 37) % 990, f.y = (i * 53) % 990;
    frames.push_back(f);
  }
  const std::string file = test::MakeAnimatedGif(1000, 1000, frames, -1);
  TPlayerRig rig;
  int64_t lastIndex = 0;
  rig.player.OnFrame = [&](TBitmap32& frame, int64_t index) {
    EXPECT_EQ(frame.Width(), 1000);
    lastIndex = index;
  };
  const auto source = Source(file);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Facts().FrameCount, 1000);
  rig.player.Start(Source(file));
  for (int64_t t = 20; rig.player.Active(); t += 20) rig.TickAt(t);
  EXPECT_EQ(lastIndex, 999);
  EXPECT_EQ(rig.player.FramesShown(), 999);
  EXPECT_LE(rig.player.PeakFramesHeld(), int(TAnimationPlayer::kFramesAhead) + 2);
}

}  // namespace animation_player_test
}  // namespace
}  // namespace lumaro
