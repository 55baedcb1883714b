// Folder listing, thumbnail strip, thumbnails and navigation of the main
// window.
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <exception>
#include <memory>
#include <unordered_map>

#include "app/ui/ErrorReport.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "app/ui/ShellTree.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/QtDispatcher.h"
#include "browse/TFindFile.h"
#include "browse/ui/ThumbStrip.h"
#include "browse/ThumbnailMaker.h"
#include "view/ImageError.h"

namespace lumaro {

namespace {

// What the thumbnail worker hands over for one file.
struct TThumbResult {
  int Index = 0;  // the tile, counted from 1
  TBitmap32 Bitmap;
  std::string Error;  // set when no reader could decode the file
};

// Lookups of paths compare whole paths without regard to letter case.
std::string PathKey(const QString& path) { return path.toCaseFolded().toStdString(); }

// The exact spelling wins: on a file system that tells letter case apart,
// two listed files may differ in case only, and each must find its own entry.
int FindPath(const QStringList& list, const QString& path) {
  const qsizetype exact = list.indexOf(path);
  if (exact >= 0) return int(exact) + 1;
  for (int i = 0; i < list.size(); ++i)
    if (list[i].compare(path, Qt::CaseInsensitive) == 0) return i + 1;
  return 0;
}

QString WithSeparator(const QString& folder) {
  return folder.endsWith('/') ? folder : folder + '/';
}

// Status texts are repainted at once, but not more than about once a frame:
// thousands of matches arriving together would otherwise spend their time
// painting the count.
constexpr qint64 kRepaintMs = 16;

}  // namespace

// The two searches, their hand-over to the user-interface thread, and the
// maker the thumbnail worker uses (one worker at a time: its buffers are
// reused from run to run without a lock).
class TBrowseSearches : public QObject {
 public:
  explicit TBrowseSearches(QObject* parent)
      : QObject(parent), Dispatcher(this), FindFile(Dispatcher), FindThumbnail(Dispatcher) {
    FindThumbnail.Priority = TSearchPriority::Idle;
    Maker = std::make_shared<TThumbnailMaker>();
    StatusClock.start();
  }
  // Members go in reverse order: the searches (which stop and wait for their
  // workers) before the dispatcher their closures were posted to.
  TQtDispatcher Dispatcher;
  TFindFile FindFile;
  TFindFile FindThumbnail;
  std::shared_ptr<TThumbnailMaker> Maker;
  bool RestartListing = false;
  QElapsedTimer StatusClock;

  void ShowStatus(QLabel* panel, const QString& text) {
    panel->setText(text);
    if (StatusClock.elapsed() >= kRepaintMs) {
      panel->repaint();
      StatusClock.restart();
    }
  }
};

namespace {

TBrowseSearches& Searches(Twnd_lm_Main& w) {
  if (!w.BrowseSearches) {
    auto* s = new TBrowseSearches(&w);
    w.BrowseSearches = s;
    w.FindFile = &s->FindFile;
    w.FindThumbnail = &s->FindThumbnail;
    s->FindFile.OnSearchBegin = [&w] { w.FindFileSearchBegin(); };
    s->FindFile.OnFileMatch = [&w](TFileDetails& d) {
      RunHandler(&w, [&] {
        w.FindFileFileMatch(QString::fromStdString(d.Location), QString::fromStdString(d.Name));
      });
    };
    s->FindFile.OnSearchFinish = [&w] { RunHandler(&w, [&] { w.FindFileSearchFinish(); }); };
    s->FindThumbnail.OnFileMatch = [&w](TFileDetails& d) {
      RunHandler(&w, [&] { w.FindThumbnailFileMatch(d); });
    };
    s->FindThumbnail.OnSearchFinish = [&w] {
      RunHandler(&w, [&] { w.FindThumbnailSearchFinish(); });
    };
    const auto reportError = [&w](const std::string& message) {
      w.SetStatusPanelText(2, QString::fromStdString(message));
    };
    s->FindFile.OnSearchError = reportError;
    s->FindThumbnail.OnSearchError = reportError;
    QObject::connect(w.FlowPanel, &TThumbStrip::TileClicked, &w,
                     [&w](int index) { RunHandler(&w, [&] { w.ThumbnailClick(index); }); });
  }
  return *w.BrowseSearches;
}

}  // namespace

// ---- Folder scan --------------------------------------------------------------

void Twnd_lm_Main::ShellTreeChange() {
  TBrowseSearches& s = Searches(*this);
  // Tiles must not go while a thumbnail is being made for one of them.
  if (FindThumbnail->Busy()) FindThumbnail->AbortAndWait();
  const bool listing = FindFile->Busy();
  if (listing) FindFile->Abort();
  const std::string folder = ShellTree->Path().toStdString();
  FindFile->Location = FindThumbnail->Location = folder;
  FindFile->Mask = FindThumbnail->Mask = SearchMask.toStdString();
  // A stopped listing restarts from its finish, with the folder set last.
  if (listing) s.RestartListing = true;
  else FindFile->Execute();
}

void Twnd_lm_Main::FindFileSearchBegin() {
  CurrentIndex = -1;
  PreviousIndex = -1;
  TargetTile = 0;
  ScrollBox->hide();
  ClearThumbnails();
}

void Twnd_lm_Main::FindFileFileMatch(const QString& folder, const QString& fileName) {
  const QString path = WithSeparator(folder) + fileName;
  FileList.append(path);
  const int n = int(FileList.size());
  AddThumbnailTile(n, path);
  FlowPanel->SetTileHint(n, fileName);
  Searches(*this).ShowStatus(sbPanels[0], QString("%1 %2").arg(n).arg(LangConst("lc_Images")));
}

void Twnd_lm_Main::FindFileSearchFinish() {
  TBrowseSearches& s = Searches(*this);
  if (FindFile->Aborted()) {
    if (s.RestartListing) {
      s.RestartListing = false;
      FindFile->Execute();
    }
    return;
  }
  ScrollBox->show();
  // Laid out now rather than when the thumbnails are done, so the whole
  // folder can be scrolled to while they are being made.
  ScrollBoxResize();
  // A listed file exists, also when the start path spells it in another
  // letter case than this file system does.
  const int listed = StartFile.isEmpty() ? 0 : FindPath(FileList, StartFile);
  if (listed || (!StartFile.isEmpty() && QFileInfo::exists(StartFile))) {
    const int p = listed;
    CurrentIndex = p;
    TargetTile = p;
    StartFile.clear();
  } else {
    TargetTile = FlowPanel->TileExists(1) ? 1 : 0;
  }
  // A first picture that cannot be opened must not cost the folder its
  // thumbnails: they are started all the same, then the error is reported.
  std::exception_ptr openFailure;
  if (TargetTile) {
    try {
      ThumbnailClick(TargetTile);
    } catch (...) {
      openFailure = std::current_exception();
    }
  }

  // The worker looks files up in a frozen copy of the list: the list cannot
  // change under it, since a folder change waits for it first. Exact paths
  // first, as in FindPath; the first of equal entries wins in both maps.
  auto exact = std::make_shared<std::unordered_map<std::string, int>>();
  auto folded = std::make_shared<std::unordered_map<std::string, int>>();
  exact->reserve(size_t(FileList.size()));
  folded->reserve(size_t(FileList.size()));
  for (int i = 0; i < FileList.size(); ++i) {
    exact->emplace(FileList[i].toStdString(), i + 1);
    folded->emplace(PathKey(FileList[i]), i + 1);
  }
  std::shared_ptr<TThumbnailMaker> maker = s.Maker;
  FindThumbnail->OnWorkerMatch = [exact, folded, maker](TFileDetails& d,
                                                        const std::atomic<bool>&) {
    int p = 0;
    if (const auto it = exact->find(d.Path()); it != exact->end()) p = it->second;
    else if (const auto f = folded->find(PathKey(QString::fromStdString(d.Path())));
             f != folded->end())
      p = f->second;
    if (!p) return false;  // no tile: no thumbnail, no count
    TThumbResult result;
    result.Index = p;
    try {
      maker->Make(d.Path(), result.Bitmap);
    } catch (const std::exception& e) {
      result.Error = e.what();
      result.Bitmap = TBitmap32();
    }
    d.Data = std::move(result);
    return true;
  };
  FindThumbnail->Execute();
  if (openFailure) std::rethrow_exception(openFailure);
}

void Twnd_lm_Main::FindThumbnailFileMatch(const QString& folder, const QString& fileName) {
  // A match without a thumbnail changes nothing.
  (void)folder;
  (void)fileName;
}

void Twnd_lm_Main::FindThumbnailFileMatch(TFileDetails& details) {
  auto* result = std::any_cast<TThumbResult>(&details.Data);
  if (!result) return;
  const int p = result->Index;
  const QString path = QString::fromStdString(details.Path());
  if (!FlowPanel->TileExists(p) || p > FileList.size() ||
      FileList[p - 1].compare(path, Qt::CaseInsensitive) != 0)
    return;  // the tile is gone
  if (result->Error.empty()) FlowPanel->SetThumbnail(p, result->Bitmap);
  else FlowPanel->SetBroken(p, QString::fromStdString(result->Error));
  Searches(*this).ShowStatus(sbPanels[0], QString("%1 %2 (%3 %4)")
                                              .arg(FileList.size())
                                              .arg(LangConst("lc_Images"))
                                              .arg(p)
                                              .arg(LangConst("lc_ThumbsCreated")));
}

void Twnd_lm_Main::FindThumbnailSearchFinish() {
  SetStatusPanelText(0, QString("%1 %2").arg(FileList.size()).arg(LangConst("lc_Images")));
  ScrollBoxResize();
}

void Twnd_lm_Main::StopSearches() {
  if (!BrowseSearches) return;
  BrowseSearches->RestartListing = false;
  FindFile->Abort();
  FindThumbnail->Abort();
}

// ---- Strip ----------------------------------------------------------------------

void Twnd_lm_Main::ClearThumbnails() {
  FlowPanel->Clear();
  FileList.clear();
}

void Twnd_lm_Main::AddThumbnailTile(int index, const QString& path) {
  Searches(*this);
  // Tiles are added in listing order, so the new one gets number index.
  if (index != FlowPanel->Count() + 1) return;
  FlowPanel->AddTile(path);
}

void Twnd_lm_Main::ThumbnailClick(int index) {
  PreviousIndex = CurrentIndex;
  CurrentIndex = index;
  TargetTile = FlowPanel->TileExists(CurrentIndex) ? CurrentIndex : 0;
  if (FlowPanel->TileExists(PreviousIndex)) FlowPanel->SetHighlighted(PreviousIndex, false);
  FlowPanel->SetHighlighted(CurrentIndex, true);
  if (CurrentIndex >= 1 && CurrentIndex <= FileList.size()) OpenImage(FileList[CurrentIndex - 1]);
  if (acMagnifier->isChecked()) {
    acMagnifier->setChecked(false);
    acMagnifierExecute();
  }
}

void Twnd_lm_Main::ScrollBoxResize() {
  int width = ScrollBox->viewport()->width();
  QScrollBar* bar = ScrollBox->verticalScrollBar();
  // Leave room for the scroll bar the rows are about to need.
  if (!bar->isVisible() && ScrollBox->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
      TThumbStrip::HeightFor(FlowPanel->Count(), width) > ScrollBox->viewport()->height())
    width -= bar->sizeHint().width();
  FlowPanel->Refit(width);
}

// ---- Navigation -------------------------------------------------------------

void Twnd_lm_Main::acNextExecute() {
  TargetTile = FlowPanel->TileExists(CurrentIndex + 1) ? CurrentIndex + 1 : 0;
  if (TargetTile) ThumbnailClick(TargetTile);
}

void Twnd_lm_Main::acPrevExecute() {
  TargetTile = FlowPanel->TileExists(CurrentIndex - 1) ? CurrentIndex - 1 : 0;
  if (TargetTile) ThumbnailClick(TargetTile);
}

bool Twnd_lm_Main::FormKeyDown(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool none = mods == Qt::NoModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  const auto choose = [this](int position) {
    TargetTile = FlowPanel->TileExists(position) ? position : 0;
  };
  if (none) {
    switch (key) {
      case Qt::Key_PageUp:
      case Qt::Key_Left: choose(CurrentIndex - 1); break;
      case Qt::Key_PageDown:
      case Qt::Key_Right: choose(CurrentIndex + 1); break;
      case Qt::Key_Home: choose(1); break;
      case Qt::Key_End: choose(int(FileList.size())); break;
      default: break;
    }
  } else if (ctrl) {
    if (key == Qt::Key_PageUp) choose(CurrentIndex - 10);
    else if (key == Qt::Key_PageDown) choose(CurrentIndex + 10);
  }
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Whatever the modifiers: with one stage 1 does not know, the tile of
      // the last step opens again.
      if (TargetTile) ThumbnailClick(TargetTile);
      return true;
    default:
      return false;
  }
}

}  // namespace lumaro
