// The main window's settings file: read once before the first FormShow,
// written once when the window closes. The record, its keys and the file's
// place are the core's (prefs/Settings, sysinfo/Korvan_Files); this file
// only moves values between the record and the widgets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>

#include "app/ui/FlipPanel.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "app/ui/ShellTree.h"
#include "sysinfo/Korvan_Files.h"

namespace lumaro {

namespace {

TScreenFacts ScreenFactsOf(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->size().width(), screen->size().height(), qRound(screen->logicalDotsPerInch())};
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Sets the size of widget inside its splitter, the others taking the rest.
void SetSplitterSize(QSplitter* splitter, QWidget* widget, int size) {
  const int index = splitter->indexOf(widget);
  QList<int> sizes = splitter->sizes();
  if (index < 0 || index >= sizes.size() || size <= 0) return;
  int total = 0;
  for (int s : sizes) total += s;
  const int other = index == 0 ? 1 : 0;
  sizes[index] = size;
  sizes[other] = std::max(1, total - size);
  splitter->setSizes(sizes);
}

}  // namespace

void Twnd_lm_Main::FormStorageBeforeRestorePlacement() {
  if (!SettingsFileName.isEmpty()) return;
  const std::string program = ProgramFilePath();
  SettingsFileName = QFile::decodeName(
      SettingsFilePath(program, IsExeOnRemovableDrive(), GetShellFolderPath(kAppDataFolder)).c_str());
}

void Twnd_lm_Main::ReadSettings() {
  if (!UseSettings || settingsRead_) return;
  settingsRead_ = true;
  FormStorageBeforeRestorePlacement();
  const TScreenFacts screen = ScreenFactsOf(this);
  // A missing, broken or huge file reads as empty: every value its default.
  storedSettings_ = lumaro::ReadSettings(TIniFile::Load(Local(SettingsFileName)), screen);
  const TSettings& s = storedSettings_;

  const TPlacement placement = RestorePlacement(s, screen);
  if (placement.NormPos) {
    const QRect d = this->screen() ? this->screen()->virtualGeometry() : QRect();
    const TQuad desktop{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()};
    if (const auto r = NormalWindowRect(*placement.NormPos, desktop)) setGeometry(r->Left, r->Top, r->Width, r->Height);
  }
  if (placement.State == TWindowState::Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  if (placement.State == TWindowState::Minimized) setWindowState(windowState() | Qt::WindowMinimized);

  SetSplitterSize(Splitter1, FlipContainer, s.FlipContainer_Width);
  FlipContainer->setVisible(s.FlipContainer_Visible);
  FlipPanel1->SetExpanded(s.FlipPanel1_Expanded);
  FlipPanel2->SetExpanded(s.FlipPanel2_Expanded);
  SetSplitterSize(Splitter2, ShellTree, s.ShellTree_Width);
  SetSplitterSize(Splitter3, ThumbPanel, s.ThumbPanel_Height);

  FormStorageRestorePlacement();
}

void Twnd_lm_Main::FormStorageRestorePlacement() {
  LastFolder = QString::fromStdString(storedSettings_.LastFolder);
  LanguageIndex = storedSettings_.Language;
  SlideshowSeconds = storedSettings_.SlideshowSeconds;
  SlideshowLoop = storedSettings_.SlideshowLoop;
  if (LanguageFolders.isEmpty()) {
    const QString programFolder = QFileInfo(QFile::decodeName(ProgramFilePath().c_str())).absolutePath();
    // An installed build keeps its languages in its data folder as well.
    LanguageFolders << programFolder << QDir::cleanPath(programFolder + "/../share/lumaro");
  }
  std::vector<std::string> folders;
  for (const QString& f : std::as_const(LanguageFolders)) folders.push_back(Local(f));
  AppTranslator().SetLanguageFiles(FindLanguageFiles(folders));
  // A number whose file is gone shows the built-in language but is kept, so
  // the language returns with its file.
  AppTranslator().Switch(LanguageIndex);
  TranslateQt();
  // The window was made in the built-in language; its magnifier labels keep
  // their numbers unless another language replaces them.
  if (AppTranslator().Current() != 0) Retranslate();
  BuildLanguageMenu();
}

void Twnd_lm_Main::FormStorageSavePlacement(TSettings& s) {
  s.LastFolder = ShellTree->Path().toStdString();
  s.Language = LanguageIndex;
  s.SlideshowSeconds = SlideshowSeconds;
  s.SlideshowLoop = SlideshowLoop;
}

void Twnd_lm_Main::WriteSettings() {
  if (!UseSettings || !settingsRead_ || settingsWritten_) return;
  settingsWritten_ = true;
  TSettings s = storedSettings_;
  FormStorageSavePlacement(s);
  s.FormVersion = 0;
  const TScreenFacts screen = ScreenFactsOf(this);
  s.ShowCmd = ShowCmdOf(isMinimized() ? TWindowState::Minimized
                        : isMaximized() ? TWindowState::Maximized
                                        : TWindowState::Normal);
  s.Flags = 0;
  s.PixelsPerInch = screen.PixelsPerInch;
  const QRect normal = isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry();
  if (normal.isValid()) s.NormPos = TQuad{normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
  s.MinMaxPos = TQuad{-1, -1, -1, -1};
  // Hidden by full screen counts as hidden: the next start shows no side panel.
  s.FlipContainer_Width = FlipContainer->width();
  s.FlipContainer_Visible = !FlipContainer->isHidden();
  s.FlipPanel1_Expanded = FlipPanel1->Expanded();
  s.FlipPanel2_Expanded = FlipPanel2->Expanded();
  s.ShellTree_Width = ShellTree->width();
  s.ThumbPanel_Height = ThumbPanel->height();

  const std::string path = Local(SettingsFileName);
  // Other keys of the file (placements at other resolutions) are kept.
  TIniFile ini = TIniFile::Load(path);
  lumaro::WriteSettings(ini, s, screen);
  SaveSettingsFile(ini, path, GetShellFolderPath(kAppDataFolder));
}

}  // namespace lumaro
