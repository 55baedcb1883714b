// Zoom rules: wheel steps, percentage texts, the scale box's parsing, the
// automatic fit rule and where the view puts the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/ScaleMath.h"

namespace lumaro {
namespace {
namespace scale_math_test {

std::vector<int> WheelPercents(float start, bool in, int notches) {
  std::vector<int> out;
  float s = start;
  for (int i = 0; i < notches; ++i) {
    s = in ? WheelZoomIn(s) : WheelZoomOut(s);
    out.push_back(ScalePercent(s));
  }
  return out;
}

TEST(ScaleWheel, TowardsTheUserFrom100) {
  const std::vector<int> p = WheelPercents(1.0f, true, 40);
  const std::vector<int> head(p.begin(), p.begin() + 5);
  EXPECT_EQ(head, (std::vector<int>{110, 121, 133, 146, 161}));
  // ... 1745, 1919, then the clamp.
  size_t i = 0;
  while (i < p.size() && p[i] != 1745) ++i;
  ASSERT_LT(i + 3, p.size());
  EXPECT_EQ(p[i + 1], 1919);
  EXPECT_EQ(p[i + 2], 2000);
  for (size_t k = i + 2; k < p.size(); ++k) EXPECT_EQ(p[k], 2000);
  EXPECT_EQ(WheelZoomIn(20.0f), 20.0f);
}

TEST(ScaleWheel, AwayFromTheUserFrom100) {
  const std::vector<int> p = WheelPercents(1.0f, false, 30);
  const std::vector<int> head(p.begin(), p.begin() + 4);
  EXPECT_EQ(head, (std::vector<int>{91, 83, 75, 68}));
  size_t i = 0;
  while (i < p.size() && p[i] != 24) ++i;
  ASSERT_LT(i + 3, p.size());
  EXPECT_EQ(p[i + 1], 22);
  EXPECT_EQ(p[i + 2], 20);
  for (size_t k = i + 2; k < p.size(); ++k) EXPECT_EQ(p[k], 20);
  EXPECT_EQ(WheelZoomOut(0.2f), 0.2f);
}

TEST(ScaleWheel, From25OneNotchGives28) {
  // The single-precision product lies just above 0.275.
  const float s = WheelZoomIn(0.25f);
  EXPECT_GT(double(s), 0.275);
  EXPECT_EQ(ScalePercentText(s), "28%");
}

TEST(ScalePercentTexts, HalvesRoundToEven) {
  EXPECT_EQ(ScalePercent(0.125f), 12);
  EXPECT_EQ(ScalePercent(0.375f), 38);
  EXPECT_EQ(ScalePercent(0.625f), 62);
  EXPECT_EQ(ScalePercent(1.0f), 100);
  EXPECT_EQ(ScalePercentText(20.0f), "2000%");
}

struct TComboCase {
  const char* text;
  float before;
  bool changed;
  float after;
  const char* newText;
};

TEST(ScaleComboText, Table) {
  const TComboCase cases[] = {
      {"    25%", 1.0f, true, 0.25f, "25%"},  // list item
      {"1600%", 1.0f, true, 16.0f, "1600%"},
      {"2000", 1.0f, true, 20.0f, "2000%"},
      {"1%", 2.0f, true, 0.01f, "1%"},
      {"2001%", 2.0f, true, 2.0f, "200%"},  // out of range: the current scale
      {"0%", 0.5f, true, 0.5f, "50%"},
      {"-5%", 0.5f, true, 0.5f, "50%"},
      {"abc%", 0.25f, true, 0.25f, "25%"},
      {"1.5%", 0.25f, true, 0.25f, "25%"},
      {"1 5 0", 1.0f, true, 1.5f, "150%"},  // spaces go before reading
      {"99999999999999999999%", 3.0f, true, 3.0f, "300%"},
      {"", 3.0f, false, 3.0f, ""},
      {"%", 3.0f, false, 3.0f, ""},
      {"  % ", 3.0f, false, 3.0f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const TScaleComboEdit e = ScaleComboEdit(c.text, c.before);
    EXPECT_EQ(e.Changed, c.changed);
    EXPECT_EQ(e.Scale, c.after);
    if (c.changed) {
      EXPECT_EQ(e.Text, c.newText);
      EXPECT_EQ(e.Caret, int(e.Text.size()) - 1);  // just before "%"
    }
  }
}

TEST(ScaleComboText, TypingDigitByDigit) {
  // Each typed digit goes in at the caret, which the handler leaves before "%".
  std::string text;
  int caret = 0;
  float scale = 1.0f;
  std::vector<float> applied;
  std::vector<std::string> texts;
  for (char digit : std::string("2001")) {
    text.insert(size_t(caret), 1, digit);
    const TScaleComboEdit e = ScaleComboEdit(text, scale);
    ASSERT_TRUE(e.Changed);
    scale = e.Scale;
    text = e.Text;
    caret = e.Caret;
    applied.push_back(scale);
    texts.push_back(text);
  }
  EXPECT_EQ(applied, (std::vector<float>{0.02f, 0.2f, 2.0f, 2.0f}));
  EXPECT_EQ(texts, (std::vector<std::string>{"2%", "20%", "200%", "200%"}));
}

TEST(ScaleAutoRule, WiderOrHigherFits) {
  struct {
    int pw, ph, vw, vh;
    TScaleMode mode;
  } cases[] = {
      {801, 600, 800, 600, smResize},   // wider
      {800, 601, 800, 600, smResize},   // higher (portrait stored upright)
      {4000, 3000, 800, 600, smResize},
      {800, 600, 800, 600, smNormal},   // exactly the view
      {10, 10, 800, 600, smNormal},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoScaleMode(c.pw, c.ph, c.vw, c.vh), c.mode) << c.pw << "x" << c.ph;
}

TEST(ScaleLayout, SmallPictureCentredAtNaturalSize) {
  const TViewLayout l = LayoutView(100, 50, smNormal, 3.0f, -10, 400, 300, 15);
  EXPECT_EQ(l.DisplayScale, 1.0f);
  EXPECT_EQ(l.ScaledW, 100);
  EXPECT_FALSE(l.HBar || l.VBar);
  EXPECT_EQ(l.OriginX, 150);
  EXPECT_EQ(l.OriginY, 125);
  EXPECT_EQ(l.RangeX, 0);
}

TEST(ScaleLayout, FitKeepsAspectForWideAndTallPictures) {
  const TViewLayout wide = LayoutView(4000, 3000, smResize, 1.0f, -10, 800, 500, 15);
  EXPECT_EQ(wide.ScaledH, 500);
  EXPECT_EQ(wide.ScaledW, 667);
  EXPECT_EQ(wide.OriginX, (800 - 667) / 2);
  EXPECT_EQ(wide.OriginY, 0);
  EXPECT_FALSE(wide.HBar || wide.VBar);
  const TViewLayout tall = LayoutView(3000, 4000, smResize, 1.0f, -10, 800, 600, 15);
  EXPECT_EQ(tall.ScaledW, 450);
  EXPECT_EQ(tall.ScaledH, 600);
  EXPECT_EQ(tall.OriginX, 175);
  // Enlarging to fit too.
  const TViewLayout small = LayoutView(40, 30, smResize, 1.0f, -10, 800, 600, 15);
  EXPECT_EQ(small.ScaledW, 800);
  EXPECT_EQ(small.DisplayScale, 20.0f);
}

TEST(ScaleLayout, OverSizeHidesEdgeStripsTimesScale) {
  // 300 x 200 at 2: 600 x 400, treated as 560 x 360 for scrolling, so 20
  // screen pixels (10 picture pixels) of each edge stay out of sight.
  const TViewLayout l = LayoutView(300, 200, smScale, 2.0f, -10, 400, 300, 15);
  EXPECT_TRUE(l.HBar && l.VBar);
  EXPECT_EQ(l.AreaW, 385);
  EXPECT_EQ(l.AreaH, 285);
  EXPECT_EQ(l.OriginX, -20);
  EXPECT_EQ(l.RangeX, 560 - 385);
  EXPECT_EQ(l.RangeY, 360 - 285);
  // Scrolled fully right, the picture's right edge is 20 pixels past the area.
  EXPECT_EQ(l.OriginX - l.RangeX + l.ScaledW, l.AreaW + 20);
  // Without over-size the whole picture scrolls into view.
  const TViewLayout plain = LayoutView(300, 200, smScale, 2.0f, 0, 400, 300, 15);
  EXPECT_EQ(plain.OriginX, 0);
  EXPECT_EQ(plain.RangeX, 600 - 385);
}

TEST(ScaleLayout, OneBarCanBringTheOther) {
  // Only a little wider than the area: the horizontal bar takes height, and
  // then the picture no longer fits vertically either.
  const TViewLayout l = LayoutView(430, 310, smNormal, 1.0f, -10, 400, 300, 15);  // 410 x 290
  EXPECT_TRUE(l.HBar);
  EXPECT_TRUE(l.VBar);
  EXPECT_EQ(l.AreaW, 385);
  EXPECT_EQ(l.AreaH, 285);
  const TViewLayout none = LayoutView(410, 300, smNormal, 1.0f, -10, 400, 300, 15);  // 390 x 280
  EXPECT_FALSE(none.HBar || none.VBar);
  EXPECT_EQ(none.OriginX, -5);  // centred, its strips clipped
}

}  // namespace scale_math_test
}  // namespace
}  // namespace lumaro
