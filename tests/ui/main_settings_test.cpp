// The settings file and the languages at the window: where the file goes,
// what a close stores, the language menu and switching languages.
#include <QAction>
#include <QActionGroup>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include "app/ui/FlipPanel.h"
#include "app/ui/LangConsts.h"
#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "prefs/IniFile.h"
#include "prefs/ui/PrefsDlg.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_Files.h"

namespace lumaro::test {
namespace {

const char* const kCzech = "LANGID=1029\n[Main]\n101=Soubor\n92=Kopírovat\n93=Kopírovat řádek\n174=Průhlednost:\n"
                           "[Constants]\nlc_Images=obrázků\nlc_Overview=Přehled\nlc_Opacity=Průhlednost\n";
const char* const kGerman = "LANGID=1031\n[Main]\n101=Datei\n[Constants]\nlc_Images=Bilder\n";

class TSettingsTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    Ini = (dir_ / "lumaro.ini").string();
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    AppTranslator().SetLanguageFiles({});
  }

  // A fresh window on the test's settings file and language folder.
  void NewWindow(bool withSettingsFile = true) {
    Window = std::make_unique<Twnd_lm_Main>();
    Window->UseSettings = true;
    if (withSettingsFile) Window->SettingsFileName = QString::fromStdString(Ini);
    Window->LanguageFolders = {QString::fromStdString((dir_ / "lang").string())};
  }
  void Languages(std::initializer_list<std::pair<const char*, const char*>> files) {
    std::filesystem::create_directories(dir_ / "lang");
    for (const auto& [name, text] : files) WriteFile(dir_ / "lang" / name, text);
  }
  QList<QAction*> LangItems() { return Window->mmLang->actions(); }

  TTempDir dir_;
  std::string Ini;
};

TEST_F(TSettingsTest, FileGoesToTheConfigFolderOrBesideTheProgram) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  const std::string name = std::filesystem::path(ProgramFilePath()).filename().string() + ".ini";
  for (const bool removable : {false, true}) {
    SetRemovableDriveProbe([removable](const std::string&) { return removable; });
    NewWindow(false);
    ShowWindow();
    const std::string expected = removable ? ProgramFilePath() + ".ini" : (dir_ / name).string();
    EXPECT_EQ(Window->SettingsFileName.toStdString(), expected);
    if (!removable) {
      Window->close();
      EXPECT_TRUE(std::filesystem::exists(expected));
    }
    // Beside the test program nothing is written: the window goes unclosed
    // with its file name taken away.
    Window->UseSettings = removable ? false : true;
    Window.reset();
  }
  SetRemovableDriveProbe({});
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TSettingsTest, ClosingStoresTheLayoutAndFullScreenStoresTheSidePanelHidden) {
  NewWindow();
  ShowWindow();
  Window->FlipPanel2->SetExpanded(false);
  Window->acFullScreen->trigger();
  Window->close();
  const TIniFile ini = TIniFile::Load(Ini);
  EXPECT_EQ(ini.Read("Main", "FlipContainer_Visible"), "FALSE");
  EXPECT_EQ(ini.Read("Main", "FlipPanel2_Expanded"), "FALSE");
  EXPECT_EQ(ini.Read("Main", "FlipPanel1_Expanded"), "TRUE");
  EXPECT_EQ(ini.Read("Main", "FormVersion"), "0");
  EXPECT_TRUE(ini.Read("Main", "NormPos"));
  EXPECT_TRUE(ini.Read("Main", "PixelsPerInch"));

  NewWindow();
  ShowWindow();
  EXPECT_TRUE(Window->FlipContainer->isHidden());
  EXPECT_FALSE(Window->ShellTree->isHidden());
  EXPECT_FALSE(Window->ThumbPanel->isHidden());
  EXPECT_FALSE(Window->FlipPanel2->Expanded());
}

TEST_F(TSettingsTest, APlacementStoredAtAnotherPixelsPerInchValueIsIgnored) {
  NewWindow();
  const QSize design = Window->size();
  WriteFile(Ini, "[Main]\nPixelsPerInch=1\nNormPos=3,4,903,654\n");
  ShowWindow();
  EXPECT_EQ(Window->size(), design);

  Window.reset();
  NewWindow();
  const int ppi = qRound(Window->screen()->logicalDotsPerInch());
  WriteFile(Ini, "[Main]\nPixelsPerInch=" + std::to_string(ppi) + "\nNormPos=3,4,903,654\n");
  ShowWindow();
  EXPECT_EQ(Window->size(), QSize(900, 650));
}

TEST_F(TSettingsTest, LanguageMenuHiddenWithoutFilesAndBuiltInFirstWithTwo) {
  Languages({});
  NewWindow();
  ShowWindow();
  EXPECT_FALSE(Window->mmLang->menuAction()->isVisible());
  Window.reset();

  Languages({{"cs.lng", kCzech}, {"de.lng", kGerman}, {"en.lng", "LANGID=1033\n"}});
  NewWindow();
  ShowWindow();
  EXPECT_TRUE(Window->mmLang->menuAction()->isVisible());
  const QList<QAction*> items = LangItems();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), "English");
  EXPECT_EQ(items[1]->text(), QString::fromUtf8("Čeština"));
  EXPECT_EQ(items[2]->text(), "Deutsch");
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_TRUE(items[0]->isCheckable() && items[0]->actionGroup() && items[0]->actionGroup()->isExclusive());
}

TEST_F(TSettingsTest, AStoredLanguageWithoutItsFileShowsBuiltInAndIsWrittenBack) {
  Languages({{"cs.lng", kCzech}});
  WriteFile(Ini, "[Main]\nLanguage=4\n");
  NewWindow();
  ShowWindow();
  EXPECT_EQ(Window->LanguageIndex, 4);
  EXPECT_EQ(Window->mmFile->title(), "File");
  for (QAction* item : LangItems()) EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
  Window->close();
  EXPECT_EQ(TIniFile::Load(Ini).Read("Main", "Language"), "4");
}

TEST_F(TSettingsTest, SwitchingRetranslatesTheWindow) {
  Languages({{"cs.lng", kCzech}, {"de.lng", kGerman}});
  NewWindow();
  ShowWindow();
  // Three pictures listed, for the count in the status bar.
  std::filesystem::create_directories(dir_ / "pictures");
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) WriteFile(dir_ / "pictures" / name, MakeBmp(4, 4, {}));
  Window->ShellTree->SetPath(QString::fromStdString((dir_ / "pictures").string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); }, 60000));
  EXPECT_EQ(Window->lOpa->text(), "Opacity: 255");
  LangItems()[1]->trigger();
  EXPECT_EQ(Window->LanguageIndex, 1);
  EXPECT_TRUE(LangItems()[1]->isChecked());
  EXPECT_EQ(Window->mmFile->title(), "Soubor");
  EXPECT_EQ(Window->acCopy->text(), QString::fromUtf8("Kopírovat"));
  EXPECT_EQ(Window->acCopy->toolTip(), QString::fromUtf8("Kopírovat řádek"));
  EXPECT_EQ(Window->acSave->text(), "&Save...");  // not in this file: stays built in
  EXPECT_EQ(Window->Tree->Model()->data(Window->Tree->Model()->index(0, 0)).toString(), QString::fromUtf8("Přehled"));
  EXPECT_EQ(Window->StatusPanelText(0), QString::fromUtf8("3 obrázků"));
  EXPECT_EQ(Window->lOpa->text(), QString::fromUtf8("Průhlednost:"));
  // A magnifier setting writes its number back.
  Window->MagnOpacity->setValue(200);
  EXPECT_EQ(Window->lOpa->text(), QString::fromUtf8("Průhlednost: 200"));

  LangItems()[2]->trigger();
  EXPECT_EQ(Window->mmFile->title(), "Datei");
  EXPECT_EQ(Window->acCopy->text(), "Copy");
  EXPECT_EQ(Window->StatusPanelText(0), "3 Bilder");
  LangItems()[0]->trigger();
  EXPECT_EQ(Window->mmFile->title(), "File");
  EXPECT_EQ(Window->StatusPanelText(0), "3 images");
  Window->close();
  EXPECT_EQ(TIniFile::Load(Ini).Read("Main", "Language"), "0");
}

// The Preferences dialog takes its texts from the language's "Prefs" section,
// by number, and keeps the built-in text where the language gives none.
TEST_F(TSettingsTest, PreferencesDialogSpeaksTheChosenLanguage) {
  Languages({{"cs.lng", "LANGID=1029\n[Prefs]\n1=Předvolby\n3=\" Přidružené typy \"\n10=Storno\n"}});
  NewWindow();
  ShowWindow();
  LangItems()[1]->trigger();
  {
    Tdlg_lm_Prefs dialog(Window.get());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Předvolby"));
    EXPECT_EQ(dialog.PageControl->tabText(1), QString::fromUtf8(" Přidružené typy "));
    EXPECT_EQ(dialog.bCancel->text(), "Storno");
    EXPECT_EQ(dialog.bOK->text(), "OK");
    EXPECT_EQ(dialog.bCheckAll->text(), "Check All");  // not in this file
  }
  LangItems()[0]->trigger();
  Tdlg_lm_Prefs english(Window.get());
  EXPECT_EQ(english.windowTitle(), "Preferences");
  EXPECT_EQ(english.bCancel->text(), "Cancel");
}

}  // namespace
}  // namespace lumaro::test
