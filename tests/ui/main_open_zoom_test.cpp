// Zoom at the window: the mode switch, the scale box (list, typing digit by
// digit, caret before "%") and the wheel over the view.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QScrollBar>
#include <QWheelEvent>
#include <vector>

#include "main_fixture.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_open_zoom_test {

class TZoomTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    ShowWindow();
  }
  // Opens a picture of w x h pixels.
  void Open(int w, int h) {
    const auto path = dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    WriteFile(path, MakePngFromBitmap(PhotoLikeBitmap(w, h)));
    Window->OpenImage(QString::fromStdString(path.string()));
    QApplication::processEvents();
  }
  TImgView32& View() { return *Window->ImgView1; }
  QString Text() const { return Window->ScaleCombo->currentText(); }
  // One wheel notch over the view; towards the user when `towards`.
  void Notch(bool towards) {
    QWidget* vp = View().viewport();
    QWheelEvent e(QPointF(20, 20), QPointF(vp->mapToGlobal(QPoint(20, 20))), QPoint(),
                  QPoint(0, towards ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
  }
  void UserScale() {
    Window->acMode->trigger();
    ASSERT_EQ(View().ScaleMode(), smScale);
  }
  TTempDir dir;
};

TEST_F(TZoomTest, RegimesSwitchTogether) {
  Open(50, 40);
  EXPECT_EQ(View().ScaleMode(), smNormal);
  EXPECT_FALSE(Window->acMode->isChecked());
  EXPECT_FALSE(Window->ScaleCombo->isEnabled());

  UserScale();
  EXPECT_TRUE(Window->acMode->isChecked());
  EXPECT_TRUE(Window->ScaleCombo->isEnabled());
  EXPECT_TRUE(View().hasFocus());

  Window->acMode->trigger();  // back: small picture, natural size, centred
  EXPECT_EQ(View().ScaleMode(), smNormal);
  EXPECT_FALSE(Window->acMode->isChecked());
  EXPECT_FALSE(Window->ScaleCombo->isEnabled());
  // Centred: the margins on either side differ by the odd pixel at most.
  const QRect pic = View().PictureRect(), port = View().viewport()->rect();
  EXPECT_LE(std::abs((pic.left() - port.left()) - (port.right() - pic.right())), 1);
  EXPECT_LE(std::abs((pic.top() - port.top()) - (port.bottom() - pic.bottom())), 1);

  Open(1500, 1000);  // back in the automatic regime a large one is fitted
  EXPECT_EQ(View().ScaleMode(), smResize);
  UserScale();
  Window->acMode->trigger();
  EXPECT_EQ(View().ScaleMode(), smResize);
}

TEST_F(TZoomTest, WheelOverTheViewsScrollBarsZoomsAndDoesNotScroll) {
  Open(1500, 1000);
  UserScale();
  Window->ScaleCombo->setEditText("200%");
  QApplication::processEvents();
  QScrollBar* bar = View().verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QPoint local(2, 20);
  QWheelEvent e(QPointF(local), QPointF(bar->mapToGlobal(local)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &e);
  EXPECT_EQ(Text(), "220%");  // one notch towards the user: the zoom handler ran
  EXPECT_FLOAT_EQ(View().Scale(), 2.2f);
}

TEST_F(TZoomTest, WheelDoesNothingInTheAutomaticRegime) {
  Open(50, 40);
  for (bool towards : {true, false, true}) Notch(towards);
  EXPECT_EQ(View().Scale(), 1.0f);
  EXPECT_EQ(View().ScaleMode(), smNormal);
  EXPECT_EQ(Text(), "100%");
}

TEST_F(TZoomTest, ListItemAndOneNotch) {
  Open(50, 40);
  UserScale();
  Window->ScaleCombo->setCurrentIndex(0);  // "    25%"
  EXPECT_EQ(View().Scale(), 0.25f);
  EXPECT_EQ(Text(), "25%");
  Notch(true);
  EXPECT_EQ(Text(), "28%");
  EXPECT_GT(double(View().Scale()), 0.275);
  EXPECT_EQ(View().DisplayScale(), View().Scale());
}

TEST_F(TZoomTest, TypingDigitByDigit) {
  Open(50, 40);
  UserScale();
  QLineEdit* edit = Window->ScaleCombo->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);  // an emptied box changes nothing
  EXPECT_EQ(View().Scale(), 1.0f);
  std::vector<float> applied;
  std::vector<QString> texts;
  for (char digit : {'2', '0', '0', '1'}) {
    QTest::keyClick(edit, digit);
    applied.push_back(View().Scale());
    texts.push_back(Text());
    EXPECT_EQ(edit->cursorPosition(), Text().size() - 1);  // caret before "%"
  }
  EXPECT_EQ(applied, (std::vector<float>{0.02f, 0.2f, 2.0f, 2.0f}));
  EXPECT_EQ(texts, (std::vector<QString>{"2%", "20%", "200%", "200%"}));

  // "1600%" is the one list entry that starts with a digit: the first typed 1
  // must stay 1 %, not be completed to it.
  edit->selectAll();
  applied.clear();
  texts.clear();
  for (char digit : {'1', '5', '0'}) {
    QTest::keyClick(edit, digit);
    applied.push_back(View().Scale());
    texts.push_back(Text());
  }
  EXPECT_EQ(applied, (std::vector<float>{0.01f, 0.15f, 1.5f}));
  EXPECT_EQ(texts, (std::vector<QString>{"1%", "15%", "150%"}));

  edit->selectAll();
  QTest::keyClicks(edit, "2000");
  EXPECT_EQ(View().Scale(), 20.0f);
  EXPECT_EQ(Text(), "2000%");
  edit->selectAll();
  QTest::keyClicks(edit, "x");
  EXPECT_EQ(View().Scale(), 20.0f);  // not a number: the current scale comes back
  EXPECT_EQ(Text(), "2000%");
}

TEST_F(TZoomTest, NotchesFrom100UpToTheLimit) {
  Open(50, 40);
  UserScale();
  std::vector<QString> up;
  for (int i = 0; i < 35; ++i) {
    Notch(true);
    up.push_back(Text());
  }
  const std::vector<QString> head(up.begin(), up.begin() + 5);
  EXPECT_EQ(head, (std::vector<QString>{"110%", "121%", "133%", "146%", "161%"}));
  auto it = std::find(up.begin(), up.end(), QString("1745%"));
  ASSERT_NE(it, up.end());
  ASSERT_GE(up.end() - it, 3);
  EXPECT_EQ(it[1], "1919%");
  EXPECT_EQ(it[2], "2000%");
  EXPECT_EQ(up.back(), "2000%");
  EXPECT_EQ(View().Scale(), 20.0f);

  // Away from the user down to 20 %.
  for (int i = 0; i < 60; ++i) Notch(false);
  EXPECT_EQ(Text(), "20%");
  EXPECT_EQ(View().Scale(), 0.2f);
}

TEST_F(TZoomTest, ToggleTwiceKeepsScaleAndText) {
  Open(50, 40);
  UserScale();
  Notch(true);
  Notch(true);
  const float s = View().Scale();
  Window->acMode->trigger();
  Window->acMode->trigger();
  EXPECT_EQ(View().ScaleMode(), smScale);
  EXPECT_EQ(View().Scale(), s);
  EXPECT_EQ(Text(), "121%");
  EXPECT_EQ(View().DisplayScale(), s);
}

}  // namespace main_open_zoom_test
}  // namespace
}  // namespace lumaro::test
