// The settings file and the languages at the window: where the file goes,
// what a close stores, the language menu and switching languages, Qt's own
// texts with them.
#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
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
#include "app/ui/QtTranslation.h"
#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "prefs/IniFile.h"
#include "prefs/ui/PrefsDlg.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_Files.h"
#include "when_modal.h"

namespace lumaro::test {
namespace {
namespace main_settings_test {

// Entries under [Main] go by number, those under [Constants] by name. The entries left out matter
// too: with no text for Save here, the window has to keep its built-in one.
const char* const kCzech = "LANGID=1029\n[Main]\n101=Soubor\n92=Kopírovat\n93=Kopírovat řádek\n174=Průhlednost:\n"
                           "[Constants]\nlc_Images=obrázků\nlc_Overview=Přehled\nlc_Opacity=Průhlednost\n";
// Leaves out 92, which the Czech text has, so a switch from Czech to German shows whether the
// built-in "Copy" returns or Czech is left behind.
const char* const kGerman = "LANGID=1031\n[Main]\n101=Datei\n[Constants]\nlc_Images=Bilder\n";

// The messages Qt's logging gets while it lives that speak of translations.
class TTranslationMessages {
 public:
  // The handler is global to the process; the one it replaces is kept so the destructor can put it
  // back. While this object lives, messages that don't match are dropped, not passed on.
  TTranslationMessages() { previous_ = qInstallMessageHandler(&Record); }
  ~TTranslationMessages() {
    qInstallMessageHandler(previous_);
    // The list is static and outlives the object, so it is emptied for the next instance.
    Lines().clear();
  }
  // Static because Qt takes a plain function pointer as handler, which cannot carry an object.
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  static void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("transl", Qt::CaseInsensitive) || text.contains(".qm")) Lines() << text;
  }
  QtMessageHandler previous_ = nullptr;
};

// The text of a live button box's Cancel button once the language change Qt
// posts to every window has arrived.
std::string CancelText(const QDialogButtonBox& box) {
  // button() gives null for a button the box lacks, so the box must have been made with Cancel.
  return box.button(QDialogButtonBox::Cancel)->text().toStdString();
}
std::string CancelTextSettled(const QDialogButtonBox& box, const std::string& expected) {
  // The caller compares, so a deadline passed shows the text there was.
  static_cast<void>(QTest::qWaitFor([&] { return CancelText(box) == expected; }, 5000));
  return CancelText(box);
}

// Each test writes its settings and language files into its own temporary folder, then calls
// NewWindow and ShowWindow in that order. The settings file may still be written between the two,
// because it is read only on showing.
class TSettingsTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    Ini = (dir_ / "lumaro.ini").string();
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    // Languages outlast the window, so both the program's and Qt's are set back, or the next test
    // would start in this one's.
    AppTranslator().SetLanguageFiles({});
    InstallQtTranslation(kBuiltInLangId);
  }

  // A fresh window on the test's settings file and language folder.
  void NewWindow(bool withSettingsFile = true) {
    // The new window is built before the old one is destroyed; a test that must not have both
    // alive resets Window first.
    Window = std::make_unique<Twnd_lm_Main>();
    Window->UseSettings = true;
    if (withSettingsFile) Window->SettingsFileName = QString::fromStdString(Ini);
    Window->LanguageFolders = {QString::fromStdString((dir_ / "lang").string())};
  }
  void Languages(std::initializer_list<std::pair<const char*, const char*>> files) {
    // Made even for an empty list, so Languages({}) gives a folder that exists but holds no files.
    // Files from an earlier call stay.
    std::filesystem::create_directories(dir_ / "lang");
    for (const auto& [name, text] : files) WriteFile(dir_ / "lang" / name, text);
  }
  // In menu order, with the built-in language at 0; an item's position is also the number stored
  // as Language.
  QList<QAction*> LangItems() { return Window->mmLang->actions(); }

  TTempDir dir_;
  std::string Ini;
};

TEST_F(TSettingsTest, FileGoesToTheConfigFolderOrBesideTheProgram) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer getenv returned. After this, old only tells
  // whether the variable was set at all.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  const std::string name = std::filesystem::path(ProgramFilePath()).filename().string() + ".ini";
  for (const bool removable : {false, true}) {
    // The probe is kept beyond this statement, so the lambda holds its own copy of the flag.
    SetRemovableDriveProbe([removable](const std::string&) { return removable; });
    NewWindow(false);
    ShowWindow();
    // On a removable drive the name is appended to the full program path; otherwise the same file
    // name lands in the config folder, here the temporary one.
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
  // A variable that was unset is removed again rather than left as an empty string.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TSettingsTest, ClosingStoresTheLayoutAndFullScreenStoresTheSidePanelHidden) {
  NewWindow();
  ShowWindow();
  // Only one panel is collapsed, so the stored FALSE and TRUE below show that each panel's state
  // is kept separately.
  Window->FlipPanel2->SetExpanded(false);
  Window->acFullScreen->trigger();
  Window->close();
  const TIniFile ini = TIniFile::Load(Ini);
  EXPECT_EQ(ini.Read("Main", "FlipContainer_Visible"), "FALSE");
  EXPECT_EQ(ini.Read("Main", "FlipPanel2_Expanded"), "FALSE");
  EXPECT_EQ(ini.Read("Main", "FlipPanel1_Expanded"), "TRUE");
  EXPECT_EQ(ini.Read("Main", "FormVersion"), "0");
  // Only their presence is checked, as the values depend on the screen the test runs on.
  EXPECT_TRUE(ini.Read("Main", "NormPos"));
  EXPECT_TRUE(ini.Read("Main", "PixelsPerInch"));

  NewWindow();
  ShowWindow();
  // isHidden() reports a widget's own hidden flag, not that of a parent, so the next two checks
  // show that only the container was stored as hidden.
  EXPECT_TRUE(Window->FlipContainer->isHidden());
  EXPECT_FALSE(Window->ShellTree->isHidden());
  EXPECT_FALSE(Window->ThumbPanel->isHidden());
  EXPECT_FALSE(Window->FlipPanel2->Expanded());
}

TEST_F(TSettingsTest, APlacementStoredAtAnotherPixelsPerInchValueIsIgnored) {
  NewWindow();
  const QSize design = Window->size();
  // Written after the window is built but before it is shown, when the file is read. No real
  // screen has 1 pixel per inch, so the placement must be dropped.
  WriteFile(Ini, "[Main]\nPixelsPerInch=1\nNormPos=3,4,903,654\n");
  ShowWindow();
  EXPECT_EQ(Window->size(), design);

  Window.reset();
  NewWindow();
  const int ppi = qRound(Window->screen()->logicalDotsPerInch());
  WriteFile(Ini, "[Main]\nPixelsPerInch=" + std::to_string(ppi) + "\nNormPos=3,4,903,654\n");
  ShowWindow();
  // NormPos holds left, top, right and bottom: 903 - 3 = 900 wide and 654 - 4 = 650 high.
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
  // Three files and the built-in language give three items, not four: the file with the English
  // LANGID adds no second English.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), "English");
  EXPECT_EQ(items[1]->text(), QString::fromUtf8("Čeština"));
  EXPECT_EQ(items[2]->text(), "Deutsch");
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_TRUE(items[0]->isCheckable() && items[0]->actionGroup() && items[0]->actionGroup()->isExclusive());
}

TEST_F(TSettingsTest, AStoredLanguageWithoutItsFileShowsBuiltInAndIsWrittenBack) {
  Languages({{"cs.lng", kCzech}});
  // With one file the menu has only positions 0 and 1, so 4 matches no item.
  WriteFile(Ini, "[Main]\nLanguage=4\n");
  NewWindow();
  ShowWindow();
  EXPECT_EQ(Window->LanguageIndex, 4);
  EXPECT_EQ(Window->mmFile->title(), "File");
  for (QAction* item : LangItems()) EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
  Window->close();
  // The number is written back unchanged, so the choice isn't lost while its file is absent.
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
  // FindFile may still be null at first, hence the test before its use. Both searches must be
  // idle, or the count could be read too early.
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
  // Text 174 replaces the whole label, number included, until the slider next moves and rebuilds
  // it from lc_Opacity and the value.
  EXPECT_EQ(Window->lOpa->text(), QString::fromUtf8("Průhlednost:"));
  // A magnifier setting writes its number back.
  Window->MagnOpacity->setValue(200);
  EXPECT_EQ(Window->lOpa->text(), QString::fromUtf8("Průhlednost: 200"));

  LangItems()[2]->trigger();
  EXPECT_EQ(Window->mmFile->title(), "Datei");
  // German has no text 92, so this must be the built-in text and not the Czech one shown just
  // before.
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
  // The quotes around entry 3 keep its leading and trailing space, which the tab text below
  // expects.
  Languages({{"cs.lng", "LANGID=1029\n[Prefs]\n1=Předvolby\n3=\" Přidružené typy \"\n10=Storno\n"}});
  NewWindow();
  ShowWindow();
  LangItems()[1]->trigger();
  {
    // Scoped so that it is gone before the language changes; the English check uses a newly built
    // dialog.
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

// Qt's own texts follow the language chosen, at start-up and on every
// switch, in a box open all along and in the boxes the window makes; a
// language whose Qt translation cannot be read is English, not the language
// before it.
TEST_F(TSettingsTest, QtOwnTextsFollowTheChosenLanguage) {
  const QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_cs.qm";
  // Loaded but never installed in the application: it only supplies the expected texts, so none
  // are hard-coded here.
  QTranslator reference;
  if (!reference.load(installed))
    GTEST_SKIP() << "Qt's Czech translation " << installed.toStdString()
                 << " is not installed (package qt6-translations-l10n)";
  QDialogButtonBox open(QDialogButtonBox::Cancel);
  const std::string english = CancelText(open);
  const std::string czech = reference.translate("QPlatformTheme", "Cancel").toStdString();
  // translate() returns an empty string for an unknown text. Were Czech missing or equal to
  // English, the comparisons below would prove nothing.
  ASSERT_FALSE(czech.empty());
  ASSERT_NE(czech, english);

  const std::filesystem::path qt = dir_ / "qt";
  std::filesystem::create_directories(qt);
  std::filesystem::copy_file(installed.toStdString(), qt / "qtbase_cs.qm");
  // Present but unreadable, so choosing German has to end in English.
  WriteFile(qt / "qtbase_de.qm", "not a translation");
  Languages({{"cs.lng", kCzech}, {"de.lng", kGerman}});
  // Position 1 is Czech, so the first check covers the language applied at start-up, before any
  // menu item is triggered.
  WriteFile(Ini, "[Main]\nLanguage=1\n");
  NewWindow();
  Window->QtTranslationsFolder = QString::fromStdString(qt.string());
  ShowWindow();
  EXPECT_EQ(CancelTextSettled(open, czech), czech);

  // The window's own question with a standard Cancel button.
  std::string asked;
  // Set up before the call, since AskRaggedEdge doesn't return until its box is closed. If no
  // Cancel button is found, asked stays empty and the comparison fails.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    if (auto* cancel = box->findChild<QPushButton*>("CancelButton")) asked = cancel->text().toStdString();
    box->reject();
  });
  TRaggedEdge ragged{};
  // Blocks of 16 leave 21 - 16 = 5 columns over, a ragged edge to ask about.
  const TJpegTurnEdge edge{.Width = 21, .Height = 37, .BlockWidth = 16, .BlockHeight = 16, .Columns = 5};
  EXPECT_FALSE(Window->AskRaggedEdge(edge, ragged));
  EXPECT_EQ(asked, czech);

  // Comes straight from Czech, so a failed load that left the old translation in place would show
  // here.
  LangItems()[2]->trigger();
  EXPECT_EQ(CancelTextSettled(open, english), english);
  LangItems()[1]->trigger();
  EXPECT_EQ(CancelTextSettled(open, czech), czech);
  // Made after the switch, so its button has the new text from the start and needs no waiting.
  QMessageBox question;
  question.setStandardButtons(QMessageBox::Yes);
  EXPECT_EQ(question.button(QMessageBox::Yes)->text().toStdString(),
            reference.translate("QPlatformTheme", "&Yes").toStdString());
  LangItems()[0]->trigger();
  EXPECT_EQ(CancelTextSettled(open, english), english);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

// Without Qt's translations folder, or for a language of no known code, Qt's
// texts stay English, without a word about it.
TEST_F(TSettingsTest, QtOwnTextsStayEnglishQuietlyWithoutTheirTranslation) {
  QDialogButtonBox open(QDialogButtonBox::Cancel);
  const std::string english = CancelText(open);
  Languages({{"cs.lng", kCzech}, {"xx.lng", "LANGID=4242\n[Main]\n101=Fyl\n"}});
  NewWindow();
  // In place before the window is shown, so messages from start-up count as well.
  TTranslationMessages messages;
  ShowWindow();
  const struct {
    int Item;
    std::string Folder;
  } cases[] = {{1, (dir_ / "missing").string()}, {2, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Item);
    Window->QtTranslationsFolder = QString::fromStdString(c.Folder);
    LangItems()[c.Item]->trigger();
    // Delivers any posted language change first; without it the old English text would pass
    // unchanged.
    QApplication::processEvents();
    EXPECT_EQ(CancelText(open), english);
  }
  EXPECT_EQ(Window->mmFile->title(), "Fyl");  // the language itself did change
  EXPECT_TRUE(TTranslationMessages::Lines().isEmpty()) << TTranslationMessages::Lines().join('\n').toStdString();
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

}  // namespace main_settings_test
}  // namespace
}  // namespace lumaro::test
