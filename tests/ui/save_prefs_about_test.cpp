// The window's save, Preferences and About commands with their dialogs.
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>

#include "main_fixture.h"
#include "picture/ImageFormats.h"
#include "picture/ImageFormats.h"
#include "prefs/ui/PrefsDlg.h"
#include "exif/EXIF_Intf.h"
#include "support/FileRights.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "support/TurnFixtures.h"
#include "sysinfo/AboutTexts.h"
#include "sysinfo/ui/AboutDlg.h"
#include "view/ui/ImgView32.h"
#include "when_modal.h"

namespace lumaro::test {
namespace {
namespace save_prefs_about_test {

// Receives the links the About dialog asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Kept in order of arrival, so a test can compare the whole list at once.
  QList<QUrl> Urls;
 public slots:
  // QDesktopServices calls the handler by its name through the meta-object system, so this must
  // stay a slot that takes one QUrl. Renaming it means changing the "Open" strings as well.
  void Open(const QUrl& url) { Urls << url; }
};

namespace {

// Each pixel's colour is computed from its position, so that a shifted or mirrored picture can be
// told from the right one.
TBitmap32 Picture(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, PatternColor(x, y));
  return b;
}

// Adds a scratch folder to the main window fixture and a way to open a known 29 x 13 picture from
// it. Tests that need a JPEG write their own.
class TSaveTest : public TMainWindowTest {
 protected:
  void OpenPicture() {
    WriteFile(dir / "IMG_0042.png", MakePngFromBitmap(Picture(29, 13)));
    Window->OpenImage(QString::fromStdString((dir / "IMG_0042.png").string()));
  }
  TTempDir dir;
};

}  // namespace

TEST_F(TSaveTest, DialogRenamesOnFilterChangeAndSavesTheChosenType) {
  OpenPicture();
  QStringList names;
  const std::string target = (dir / "saved.gif").string();
  // The handler is set up before the command is triggered, because trigger() does not return until
  // the modal dialog has closed.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    auto* box = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(box && types);
    EXPECT_EQ(types->count(), 5);
    names << box->text();
    // The dialog opens on the first type, BMP. Each Down key picks the next one, and the name box
    // must follow with the matching extension.
    QTest::keyClick(types, Qt::Key_Down);  // JPEG
    names << box->text();
    QTest::keyClick(types, Qt::Key_Down);  // GIF
    names << box->text();
    box->setText(QString::fromStdString(target));
    // accept() is protected in QFileDialog, so it is called by name as a slot.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Window->acSave->trigger();
  EXPECT_EQ(names, (QStringList{"IMG_0042.bmp", "IMG_0042.jpg", "IMG_0042.gif"}));
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
  TBitmap32 back;
  LoadPicture(target, back);  // our GIF reader: the file is a GIF
  EXPECT_EQ(back.Width(), 29);
  // The signature in the first bytes shows the real type, whatever the file is called.
  EXPECT_EQ(ReadFile(target).substr(0, 3), "GIF");
}

namespace {

// The main picture's last quantisation table: a re-encode at the save's
// quality writes other ones, a lossless turn the source's own.
std::string LastDqt(const std::string& jpeg) {
  // Searching from the end passes over tables that stand earlier, such as those of a preview in an
  // EXIF block. The pair FF DB cannot turn up in the coded picture data, where an FF byte is
  // followed by 00 or a restart marker.
  const size_t at = jpeg.rfind("\xFF\xDB");
  // The marker and its two length bytes must fit in the file; otherwise the result is empty.
  if (at == std::string::npos || at + 4 > jpeg.size()) return {};
  // The length is big-endian and counts its own two bytes but not the marker, hence the added 2:
  // length bytes 00 43 mean 67, so 69 bytes are returned.
  return jpeg.substr(at, 2 + ((uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3])));
}

}  // namespace

// Opened upright from orientation 6, turned once more and saved as JPEG: the
// file's own blocks turned, its EXIF block kept with orientation 1.
TEST_F(TSaveTest, TurnedJpegIsSavedLosslessly) {
  const std::string source = (dir / "camera.jpg").string(), saved = (dir / "saved.jpg").string();
  WriteFile(source, CameraJpeg(64, 48, 6));
  Window->OpenImage(QString::fromStdString(source));
  Window->acRotateRight->trigger();
  // The second argument is the dialog's filter number, counted from 1: 1 is BMP and 2 is JPEG.
  Window->acSaveAccept(QString::fromStdString(saved), 2);  // no question: the size is whole blocks
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
  // Equal tables show that the coefficients were moved and not quantised again.
  EXPECT_EQ(LastDqt(ReadFile(saved)), LastDqt(ReadFile(source)));
  TBitmap32 back;
  LoadPicture(saved, back);
  // The saved blocks were turned before decoding and the shown pixels after it, so a difference of
  // up to 8 per channel is allowed.
  EXPECT_LE(MaxChannelDiff(back, Window->ImgView1->Bitmap()), 8);
  TEXIF exif;
  exif.LoadFromFile(saved);
  // The blocks are now stored upright, so tag 274, the orientation, must be 1. The old value 6
  // would make a viewer turn the picture once more.
  EXPECT_EQ(exif.FindIFD0Tag(274).Values[0], 1);
  EXPECT_EQ(exif.FindIFD0Tag(271).Text, "Canon");

  // Inverted, it is encoded again and still keeps the block.
  Window->acInvert->trigger();
  // This overwrites the first result. The source file is left alone, so its tables still serve for
  // the comparison.
  Window->acSaveAccept(QString::fromStdString(saved), 2);
  // Inverting changes the pixel values, which moving blocks cannot express, so the picture is
  // encoded anew and gets other tables.
  EXPECT_NE(LastDqt(ReadFile(saved)), LastDqt(ReadFile(source)));
  exif.LoadFromFile(saved);
  EXPECT_EQ(exif.FindIFD0Tag(271).Text, "Canon");
}

// 37 x 21 in 16-pixel blocks, turned right: the save asks, naming the 5
// columns a lossless turn cuts off; each answer does what it says.
TEST_F(TSaveTest, RaggedEdgeQuestionIsAnswered) {
  const std::string source = (dir / "ragged.jpg").string();
  WriteFile(source, CameraJpeg(37, 21, 1));
  Window->OpenImage(QString::fromStdString(source));
  // The turned picture is 21 wide and 37 high. The source's bottom edge, 21 = 16 + 5, becomes the
  // left edge, where a partial block cannot stand, so 5 columns go. The right edge, 37 = 2 * 16 +
  // 5, lands at the bottom, where one may stay, so 0 rows go.
  Window->acRotateRight->trigger();
  struct TCase {
    const char* button;
    int width;  // of the saved file; 0 for none
    bool lossless;
  } cases[] = {{"TrimButton", 16, true}, {"ReencodeButton", 21, false}, {"CancelButton", 0, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string saved = (dir / (std::string(c.button) + ".jpg")).string();
    QString text;
    // The text is copied out while the box exists and is checked after the save has returned.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      auto* button = box->findChild<QPushButton*>(c.button);
      ASSERT_TRUE(button);
      button->click();
    });
    Window->acSaveAccept(QString::fromStdString(saved), 2);
    EXPECT_TRUE(text.contains("5 pixel columns and 0 pixel rows")) << text.toStdString();
    // Cancel must leave no file behind, so there is nothing to load for this case.
    if (!c.width) {
      EXPECT_FALSE(std::filesystem::exists(saved));
      continue;
    }
    TBitmap32 back;
    LoadPicture(saved, back);
    // Trimming leaves 21 - 5 = 16 columns, and encoding again keeps all 21. The height is 37
    // either way.
    EXPECT_EQ(back.Width(), c.width);
    EXPECT_EQ(back.Height(), 37);
    // Comparing with the flag tests both directions: the trimmed file must keep the source's
    // tables, and the re-encoded one must not.
    EXPECT_EQ(LastDqt(ReadFile(saved)) == LastDqt(ReadFile(source)), c.lossless);
  }
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(TSaveTest, FilterOneWritesTheWorkingBitmapPixelForPixel) {
  OpenPicture();
  const std::string path = (dir / "out.bmp").string();
  // Calls the accept step directly with filter 1, BMP, so no dialog opens.
  Window->acSaveAccept(QString::fromStdString(path), 1);
  TBitmap32 back;
  LoadPicture(path, back);
  const TBitmap32& shown = Window->ImgView1->Bitmap();
  ASSERT_EQ(back.Width(), shown.Width());
  ASSERT_EQ(back.Height(), shown.Height());
  // The equal sizes asserted above make one index valid for both bitmaps. ASSERT stops at the
  // first differing pixel and prints its index.
  for (size_t i = 0; i < back.PixelCount(); ++i) ASSERT_EQ(back.Bits()[i], shown.Bits()[i]) << i;
}

TEST_F(TSaveTest, SaveIntoReadOnlyFolderReportsAndKeepsTheOldFile) {
  OpenPicture();
  const auto folder = dir / "locked";
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "old.jpg").string();
  // The old file has to be written before the folder loses its write permission.
  WriteFile(path, "old bytes");
  ::chmod(folder.c_str(), 0555);
  {
    TWithoutFileOverride asUser;
    // If a file can still be created here, the save would succeed and the test could show nothing,
    // so it is skipped.
    if (CanCreateFileIn(folder)) {
      ::chmod(folder.c_str(), 0755);
      // GTEST_SKIP returns from the test at once, so the folder's rights are restored before it;
      // otherwise its contents could not be deleted.
      GTEST_SKIP() << "this process can write into a read-only folder";
    }
    Window->acSaveAccept(QString::fromStdString(path), 2);
  }
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(Reports.size(), 1);
  EXPECT_TRUE(Reports[0].contains(QString::fromStdString(path))) << Reports[0].toStdString();
  EXPECT_TRUE(Reports[0].contains("Permission denied")) << Reports[0].toStdString();
  EXPECT_EQ(ReadFile(path), "old bytes");
  // Exactly one entry, the old file: the failed save must not leave a temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(TSaveTest, NothingToSaveBeforeThePicture) {
  bool shown = false;
  // The timer fires in whichever event loop runs next. If a dialog opened by mistake, that is its
  // own loop, and closing it there keeps the test from hanging.
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  Window->acSave->trigger();
  // With no dialog open, this is where the timer gets its turn, so that shown is really decided
  // before it is checked.
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  // The accept step called directly, past the dialog, must refuse as well when there is no
  // picture.
  Window->acSaveAccept(QString::fromStdString((dir / "x.bmp").string()), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
}

TEST_F(TMainWindowTest, PrefsLanczosWithOkIsUsedAndShownNextTime) {
  WhenModal<Tdlg_lm_Prefs>([](Tdlg_lm_Prefs* d) {
    EXPECT_EQ(d->windowTitle(), "Preferences");
    EXPECT_EQ(d->cbFilter->currentText(), "Nearest");
    EXPECT_EQ(d->PageControl->currentWidget(), d->tsSettings);
    d->cbFilter->setCurrentIndex(d->cbFilter->findText("Lanczos"));
    d->bOK->click();
  });
  Window->acPrefs->trigger();
  // 5 is Lanczos's place in the filter list. The choice must reach both the window's own field and
  // the view that draws with it.
  EXPECT_EQ(Window->StretchFilter, 5);
  EXPECT_EQ(Window->ImgView1->StretchFilter(), 5);

  // Shown next time; Cancel after another choice changes nothing.
  QString shownNext;
  WhenModal<Tdlg_lm_Prefs>([&](Tdlg_lm_Prefs* d) {
    shownNext = d->cbFilter->currentText();
    // Index 2 differs from the current 5, so keeping 5 after Cancel shows that the choice was
    // dropped.
    d->cbFilter->setCurrentIndex(2);
    d->bCancel->click();
  });
  Window->acPrefs->trigger();
  EXPECT_EQ(shownNext, "Lanczos");
  EXPECT_EQ(Window->StretchFilter, 5);
  EXPECT_EQ(Window->ImgView1->StretchFilter(), 5);

  // A new start begins with Nearest.
  Twnd_lm_Main restarted;
  // This second window is built after Lanczos was chosen in the first, so the choice must not be
  // shared between windows.
  EXPECT_EQ(restarted.StretchFilter, 0);
  EXPECT_EQ(restarted.ImgView1->StretchFilter(), 0);
}

TEST_F(TMainWindowTest, PrefsFileTypeListChecksAndForgets) {
  // The second round opens the dialog after the first one closed it with each type checked, and
  // must find none checked.
  for (int round = 0; round < 2; ++round) {
    // checkedAtOpen starts at -1, so if the handler never ran, this would not pass for the
    // expected 0.
    int rows = 0, afterCheck = 0, afterUncheck = 0, checkedAtOpen = -1;
    QStringList extensions;
    WhenModal<Tdlg_lm_Prefs>([&](Tdlg_lm_Prefs* d) {
      rows = d->lvFileTypes->topLevelItemCount();
      checkedAtOpen = d->CheckedCount();
      for (int i = 0; i < rows; ++i) extensions << d->lvFileTypes->topLevelItem(i)->text(0);
      EXPECT_EQ(d->lvFileTypes->headerItem()->text(0), "    File Type");
      d->bCheckAll->click();
      afterCheck = d->CheckedCount();
      d->bUncheckAll->click();
      afterUncheck = d->CheckedCount();
      d->bCheckAll->click();
      d->bOK->click();  // the marks are not kept
    });
    Window->acPrefs->trigger();
    // The expected count comes from the format table itself, so a new format needs no change here.
    const int expectedRows = int(FileTypeRows().size());  // 31 classic formats and the newer ones
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(checkedAtOpen, 0) << "round " << round;
    EXPECT_EQ(afterCheck, expectedRows);
    EXPECT_EQ(afterUncheck, 0);
    EXPECT_FALSE(extensions.contains("TGA"));
    EXPECT_TRUE(extensions.contains("WIN"));
  }
  // OK with the filter left alone keeps Nearest.
  EXPECT_EQ(Window->StretchFilter, 0);
}

TEST(AboutDialog, EnglishAndCzechTexts) {
  // These tests have no window fixture, so the application object must be created before the first
  // widget.
  EnsureTestApplication();
  TdlgAbout about(nullptr);
  about.Fill(false);
  EXPECT_EQ(about.windowTitle(), "About....");
  EXPECT_TRUE(about.lVer->text().startsWith("Version "));
  EXPECT_TRUE(about.lMem2->text().startsWith("Memory: "));
  EXPECT_TRUE(about.lMem2->text().endsWith(" KB"));
  EXPECT_TRUE(about.lOS2->text().startsWith("OS: "));
  EXPECT_EQ(about.mLic->toPlainText(), QString::fromUtf8(AboutTexts(false).Terms.data()));
  EXPECT_EQ(about.lEmail->text(), "lumaro@example.org");
  EXPECT_EQ(about.lWWW->text(), "lumaro.example.org");
  // The cursor at 0 without a selection means that the licence text opens at its beginning with
  // nothing marked.
  EXPECT_EQ(about.mLic->textCursor().position(), 0);
  EXPECT_FALSE(about.mLic->textCursor().hasSelection());
  // Right-aligned labels end at their edges.
  EXPECT_EQ(about.lVer->geometry().right() + 1, 518);
  // QRect::right() is x + width - 1, so an edge at 512 is reported as 511 and needs the added 1.
  EXPECT_EQ(about.lMem2->geometry().right() + 1, 512);

  // The same dialog is filled a second time, so the Czech texts must replace the English ones
  // completely.
  about.Fill(true);
  EXPECT_EQ(about.windowTitle(), "O programu....");
  EXPECT_TRUE(about.lVer->text().startsWith("Verze "));
  EXPECT_TRUE(about.lMem2->text().startsWith(QString::fromUtf8("Paměť: ")));
  EXPECT_EQ(about.mLic->toPlainText(), QString::fromUtf8(AboutTexts(true).Terms.data()));
  EXPECT_EQ(DrawAboutBanner().size(), QSize(598, 80));
}

TEST(AboutDialog, LinksGoToTheDesktopAndTheDialogStays) {
  EnsureTestApplication();
  TUrlCatcher catcher;
  // A handler takes over its scheme for the whole process, so the clicks below start no mail
  // program or browser.
  QDesktopServices::setUrlHandler("mailto", &catcher, "Open");
  QDesktopServices::setUrlHandler("http", &catcher, "Open");
  TdlgAbout about(nullptr);
  about.Fill(false);
  about.show();
  QTest::mouseClick(about.lEmail, Qt::LeftButton);
  QTest::mouseClick(about.lWWW, Qt::LeftButton);
  // Removed while catcher is still alive, since the registration refers to an object that ends
  // with this test.
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("http");
  EXPECT_EQ(catcher.Urls, (QList<QUrl>{QUrl("mailto:lumaro@example.org"), QUrl("http://lumaro.example.org")}));
  EXPECT_TRUE(about.isVisible());
}

TEST_F(TMainWindowTest, AboutFollowsTheLanguageIndex) {
  for (int index : {0, 1, 2}) {
    QString caption;
    // Set up anew in each round, before the dialog of that round is opened. Clicking Button2
    // closes it and lets trigger() return.
    WhenModal<TdlgAbout>([&](TdlgAbout* d) {
      caption = d->windowTitle();
      d->Button2->click();
    });
    Window->LanguageIndex = index;
    Window->acAbout->trigger();
    // Only index 1 gives the Czech dialog. Index 2, like 0, gets the English one.
    EXPECT_EQ(caption, index == 1 ? "O programu...." : "About....") << index;
  }
}

}  // namespace save_prefs_about_test
}  // namespace
}  // namespace lumaro::test

#include "save_prefs_about_test.moc"
