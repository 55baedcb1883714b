// The property tree at the window: its rows after an open, the open/shut
// memory of the sections, the copy commands, and the EXIF dialog's tabs.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>

#include "info/ui/EXIFProps.h"
#include "main_fixture.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/ModernFixtures.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_StrUtils.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace info_tree_test {

class TInfoTreeTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    // Fixes the decimal sign, so value texts do not depend on the machine's locale.
    SetDecimalSeparator('.');
  }

  // The file lives in the fixture's temporary folder, so its path is good only for the length of
  // the test.
  QString Save(const std::string& name, const std::string& bytes) {
    WriteFile(dir_ / name, bytes);
    return QString::fromStdString((dir_ / name).string());
  }
  TInfoModel* Model() { return Window->Tree->Model(); }
  // Looked up anew on each call, so no test carries a section node over from one OpenImage to the
  // next.
  TInfoModel::PNode Section(int i) { return Model()->RootNode(i); }
  int Children(int i) { return static_cast<int>(Section(i)->Children.size()); }
  // Open and shut is the tree widget's state and not the model's, so both helpers go through a
  // model index.
  bool Open(int i) { return Window->Tree->isExpanded(Model()->IndexOf(Section(i))); }
  void SetOpen(int i, bool open) { Window->Tree->setExpanded(Model()->IndexOf(Section(i)), open); }
  QString CameraJpeg() {
    // Not square, so that a turned picture shows.
    return Save("camera.jpg", EncodeJpeg(12, 8,
                                         Segment(0xFE, "A comment\nof two lines") +
                                             Segment(0xE1, BuildExifApp1(SampleCameraLayout(false)))));
  }

  TTempDir dir_;
};

TEST_F(TInfoTreeTest, APngGetsTheFourFileRowsOnly) {
  Window->OpenImage(Save("a.png", MakePng(47, 33, {})));
  ASSERT_EQ(Children(isOverview), 4);
  // The four other sections remain in the tree for a file without metadata; they just have no
  // rows.
  for (int s = isEXIF; s <= isComment; ++s) EXPECT_EQ(Children(s), 0) << s;
  const TInfoModel::PNode dims = Section(isOverview)->Children[1].get();
  EXPECT_EQ(Model()->DisplayCaption(dims), "Dimensions");
  EXPECT_EQ(Model()->NodeData(dims).Value, "47 x 33");
}

TEST_F(TInfoTreeTest, ACameraJpegFillsEverySectionAndShowsTheSizeAsStored) {
  Window->OpenImage(CameraJpeg());
  const TEXIF& x = Window->EXIFReader;
  EXPECT_EQ(Children(isOverview), 4 + 1 + 5 + 2);  // file rows, model, camera tags, two Canon rows
  // One section holds the tags of two directories, so its row count is their sum.
  EXPECT_EQ(Children(isEXIF), x.IFD0Count() + x.EXIFCount());
  EXPECT_EQ(Children(isGPS), x.GPSCount());
  EXPECT_EQ(Children(isMakerNote), x.MakerNoteCount());
  ASSERT_EQ(Children(isComment), 1);
  EXPECT_EQ(Model()->NodeData(Section(isComment)->Children[0].get()).Value, "A comment\nof two lines");
  // Orientation 6 turns the picture, but the tree tells it as stored.
  const TBitmap32& shown = Window->ImgView1->Bitmap();
  // Height and width are swapped on purpose: the file is stored as 12 x 8 and shown as 8 x 12, and
  // the row must read "12 x 8".
  const std::string stored = std::to_string(shown.Height()) + " x " + std::to_string(shown.Width());
  EXPECT_EQ(Model()->NodeData(Section(isOverview)->Children[1].get()).Value, stored);
  // Proves that the picture really was turned; without this the swapped text would rest on an
  // assumption.
  EXPECT_EQ(shown.Width(), 8);
}

// A camera RAW shows its embedded preview: the row and the status bar say so,
// and its own EXIF (from the file's TIFF directories) fills the sections.
TEST_F(TInfoTreeTest, ARawSaysItShowsItsPreviewAndGivesItsExif) {
  TDngOptions o;
  // The size in the row below must be that of this one preview, 60 x 40.
  o.previews = {MakeJpeg(PhotoLikeBitmap(60, 40), 90)};
  o.exifAndGps = true;
  Window->OpenImage(Save("cam.dng", MakeDng(o)));
  EXPECT_EQ(Model()->NodeData(Section(isOverview)->Children[1].get()).Value, "60 x 40 (preview)");
  EXPECT_GT(Children(isGPS), 2);
  EXPECT_EQ(Window->EXIFReader.FindIFD0Tag(271).Text, "Lumaro");
}

TEST_F(TInfoTreeTest, SectionsOpenAtFirstKeepTheUsersChoiceAndAllShutOpensAll) {
  // Before the first open all sections are shut. That is the same state as in the last part of
  // this test, and there too the next open opens them all.
  for (int i = 0; i < kInfoSectionCount; ++i) EXPECT_FALSE(Open(i));
  const QString camera = CameraJpeg();
  Window->OpenImage(camera);
  for (int i = 0; i < kInfoSectionCount; ++i) EXPECT_TRUE(Open(i)) << i;

  SetOpen(isEXIF, false);
  SetOpen(isMakerNote, false);
  Window->OpenImage(camera);
  // In section order: the two shut by hand stay shut when the file is opened again, and the other
  // three stay open.
  const bool expected[] = {true, false, true, false, true};
  for (int i = 0; i < kInfoSectionCount; ++i) EXPECT_EQ(Open(i), expected[i]) << i;

  // With no section left open there is no choice to keep, so the next open shows everything.
  for (int i = 0; i < kInfoSectionCount; ++i) SetOpen(i, false);
  Window->OpenImage(camera);
  for (int i = 0; i < kInfoSectionCount; ++i) EXPECT_TRUE(Open(i)) << i;
}

TEST_F(TInfoTreeTest, CopyARowAndCopyASection) {
  Window->OpenImage(Save("b.png", MakePng(40, 30, {})));
  QClipboard* clipboard = QApplication::clipboard();
  // A marker text: if it is still there after the command, nothing was written to the clipboard.
  clipboard->setText("untouched");
  Window->Tree->setCurrentIndex({});
  // Called directly, because trigger() does nothing on a disabled action and the handler itself
  // must cope with having no current row.
  Window->acCopyExecute();
  EXPECT_EQ(clipboard->text(), "untouched");

  const TInfoModel::PNode dims = Section(isOverview)->Children[1].get();
  Window->Tree->setCurrentIndex(Model()->IndexOf(dims));
  Window->acCopy->trigger();
  EXPECT_EQ(clipboard->text(), "Dimensions = 40 x 30");

  // The current row is still the dimensions row; the command copies the whole section that holds
  // it.
  Window->acCopySection->trigger();
  const QStringList lines = clipboard->text().split("\r\n");
  // Splitting after the last CR LF gives an empty fifth piece, checked below.
  ASSERT_EQ(lines.size(), 5);  // four rows, each ending in CR LF
  EXPECT_TRUE(lines[0].startsWith("Image format = "));
  EXPECT_EQ(lines[1], "Dimensions = 40 x 30");
  EXPECT_TRUE(lines[2].startsWith("Size = ") && lines[2].endsWith(" B"));
  EXPECT_TRUE(lines[3].startsWith("Timestamp = "));
  EXPECT_EQ(lines[4], "");

  // From the section row itself, and for an empty section.
  Window->Tree->setCurrentIndex(Model()->IndexOf(Section(isOverview)));
  Window->acCopySection->trigger();
  EXPECT_EQ(clipboard->text().count("\r\n"), 4);
  Window->Tree->setCurrentIndex(Model()->IndexOf(Section(isGPS)));
  Window->acCopySection->trigger();
  // An empty section replaces the clipboard with empty text, unlike a missing current row, which
  // leaves it alone.
  EXPECT_EQ(clipboard->text(), "");
}

TEST_F(TInfoTreeTest, TheDialogListsEveryTabForACameraJpeg) {
  Tdlg_lm_EXIF dialog;
  dialog.LoadFile(CameraJpeg());
  // Six tag lists, then the thumbnail and the comment.
  ASSERT_EQ(dialog.tc->count(), 8);
  EXPECT_EQ(dialog.tc->tabText(0), " IFD 0 ");
  EXPECT_EQ(dialog.tc->tabText(1), " EXIF Sub IFD");
  EXPECT_EQ(dialog.tc->tabText(7), " Comment ");
  TEXIF x;
  // A second reader on the same file gives the expected values, so the test need not repeat the
  // sample's contents.
  x.LoadFromFile((dir_ / "camera.jpg").string());
  // The order must match the tabs 0 to 5, since the loop uses the tab number as the index.
  const int counts[] = {x.IFD0Count(), x.EXIFCount(), x.InteropCount(), x.MakerNoteCount(), x.IFD1Count(),
                        x.GPSCount()};
  for (int tab = 0; tab < 6; ++tab) {
    dialog.tc->setCurrentIndex(tab);
    // isHidden() reads the widget's own flag. isVisible() would be false for any child of a dialog
    // that is not on screen, and this test never shows it.
    EXPECT_FALSE(dialog.List->isHidden()) << tab;
    EXPECT_EQ(dialog.List->topLevelItemCount(), counts[tab]) << tab;
    // Keeps the comparison above from passing with two empty lists.
    EXPECT_GT(counts[tab], 0) << tab;
  }
  dialog.tc->setCurrentIndex(1);
  const QTreeWidgetItem* first = dialog.List->topLevelItem(0);
  EXPECT_EQ(first->text(0), "0x829A");  // exposure time, 33434
  EXPECT_EQ(first->text(1).toStdString(), x.GetEXIFEntry(0).Name);
  EXPECT_EQ(first->text(2).toStdString(), EXIFValueText(x.GetEXIFEntry(0)));
  dialog.tc->setCurrentIndex(2);
  // Tag numbers are written in hex without leading zeros.
  EXPECT_EQ(dialog.List->topLevelItem(0)->text(0), "0x1");

  dialog.tc->setCurrentIndex(6);
  EXPECT_TRUE(dialog.List->isHidden());
  EXPECT_FALSE(dialog.ImagePanel->isHidden());
  // The size is that of the thumbnail, not of the 12 x 8 picture.
  EXPECT_EQ(dialog.Label1->text(), "16 x 12");
  dialog.tc->setCurrentIndex(7);
  EXPECT_FALSE(dialog.Memo->isHidden());
  EXPECT_EQ(dialog.Memo->toPlainText(), "A comment\nof two lines");
  // Which font is found depends on the machine, so asking for a typewriter style is accepted as
  // well as a font that really is fixed pitch.
  EXPECT_TRUE(dialog.Memo->font().fixedPitch() || dialog.Memo->font().styleHint() == QFont::TypeWriter);
}

TEST_F(TInfoTreeTest, TheDialogForAPngHasSixEmptyListsAndNoThumbnail) {
  Tdlg_lm_EXIF dialog;
  dialog.LoadFile(Save("c.png", MakePng(8, 8, {})));
  for (int tab = 0; tab < 6; ++tab) {
    dialog.tc->setCurrentIndex(tab);
    // An empty list is still shown; only the thumbnail panel is hidden when there is nothing to
    // put in it.
    EXPECT_FALSE(dialog.List->isHidden());
    EXPECT_EQ(dialog.List->topLevelItemCount(), 0) << tab;
  }
  dialog.tc->setCurrentIndex(6);
  EXPECT_TRUE(dialog.ImagePanel->isHidden());
  dialog.tc->setCurrentIndex(7);
  EXPECT_EQ(dialog.Memo->toPlainText(), "");
}

TEST_F(TInfoTreeTest, TheEXIFCommandShowsTheDialogForThePictureShown) {
  Window->OpenImage(CameraJpeg());
  // No list can have -1 rows, so the test fails if the hook is never called.
  int seen = -1;
  SetEXIFDialogHook([&](Tdlg_lm_EXIF& d) {
    seen = d.List->topLevelItemCount();
    return false;
  });
  Window->acEXIF->trigger();
  // The hook refers to the local variable seen and must not outlive this test.
  SetEXIFDialogHook({});
  // The count of the first directory also tells that the dialog comes up on its first tab with the
  // list already filled.
  EXPECT_EQ(seen, Window->EXIFReader.IFD0Count());
}

}  // namespace info_tree_test
}  // namespace
}  // namespace lumaro::test
