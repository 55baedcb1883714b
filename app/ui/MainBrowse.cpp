// Folder listing, thumbnail strip, thumbnails and navigation of the main
// window.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/ErrorReport.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "app/ui/NeighbourPrefetch.h"
#include "app/ui/QtDispatcher.h"
#include "app/ui/ShellTree.h"
#include "browse/BrowseSession.h"
#include "browse/Navigation.h"
#include "browse/TrashUndo.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/ThumbStrip.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

// Status texts are repainted at once, but not more than about once a frame:
// thousands of matches arriving together would otherwise spend their time
// painting the count.
constexpr qint64 kRepaintMs = 16;

}  // namespace

// The browse session and its hand-over to the user-interface thread.
class TBrowseSearches : public QObject {
 public:
  explicit TBrowseSearches(QObject* parent) : QObject(parent), Dispatcher(this), Session(Dispatcher) {
    StatusClock.start();
  }
  // Members go in reverse order: the session (which stops and waits for its
  // workers) before the dispatcher its closures were posted to.
  TQtDispatcher Dispatcher;
  TBrowseSession Session;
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
    TBrowseSession& session = s->Session;
    w.FindFile = &session.Listing();
    w.FindThumbnail = &session.Thumbnails();
    // The listing's begin runs inside the folder change, which reports its
    // own failures; every later event is a handler of its own.
    session.Guard = [&w](const std::function<void()>& event) { RunHandler(&w, event); };
    session.OnListingBegin = [&w] { w.FindFileSearchBegin(); };
    session.OnListed = [&w](int index, const std::string&, const std::string& name) {
      w.FindFileFileMatch(index, QString::fromStdString(name));
    };
    session.OnListingEnd = [&w] { w.FindFileSearchFinish(); };
    session.OnThumbnail = [&w](const TThumbnailResult& r) { w.FindThumbnailFileMatch(r); };
    session.OnThumbnailsEnd = [&w] { w.FindThumbnailSearchFinish(); };
    session.OnError = [&w](const std::string& message) {
      w.SetStatusPanelText(2, QString::fromStdString(message));
    };
    QObject::connect(w.FlowPanel, &TThumbStrip::TileClicked, &w,
                     [&w](int index) { RunHandler(&w, [&] { w.ThumbnailClick(index); }); });
  }
  return *w.BrowseSearches;
}

// Thumbnails are made in the strip's device pixels, sharp on a HiDPI screen.
int DeviceBox(const TThumbStrip& strip) {
  return int(std::ceil(kThumbnailBox * strip.devicePixelRatioF()));
}

// The navigation key a key press stands for: Left and Right, PageUp and
// PageDown a step, with Ctrl PageUp and PageDown ten, Home and End the ends.
// None for any other key or modifiers.
std::optional<TNavKey> NavKeyOf(int key, Qt::KeyboardModifiers mods) {
  if (mods == Qt::NoModifier) {
    switch (key) {
      case Qt::Key_PageUp:
      case Qt::Key_Left: return TNavKey::Previous;
      case Qt::Key_PageDown:
      case Qt::Key_Right: return TNavKey::Next;
      case Qt::Key_Home: return TNavKey::First;
      case Qt::Key_End: return TNavKey::Last;
      default: return std::nullopt;
    }
  }
  if (mods == Qt::ControlModifier) {
    if (key == Qt::Key_PageUp) return TNavKey::BackTen;
    if (key == Qt::Key_PageDown) return TNavKey::ForwardTen;
  }
  return std::nullopt;
}

}  // namespace

// ---- The listing --------------------------------------------------------------

int Twnd_lm_Main::FileCount() const {
  return BrowseSearches ? int(BrowseSearches->Session.Paths().size()) : 0;
}

QString Twnd_lm_Main::FilePath(int position) const {
  if (!ListedTile(position, FileCount())) return {};
  return QString::fromStdString(BrowseSearches->Session.Paths()[size_t(position - 1)]);
}

int Twnd_lm_Main::FilePosition(const QString& path) const {
  return BrowseSearches ? BrowseSearches->Session.Find(path.toStdString()) : 0;
}

// ---- Folder scan --------------------------------------------------------------

void Twnd_lm_Main::ShellTreeChange() {
  Searches(*this).Session.ThumbnailBox = DeviceBox(*FlowPanel);
  Searches(*this).Session.ChangeFolder(ShellTree->Path().toStdString(), SearchMask.toStdString());
}

void Twnd_lm_Main::FlowPanelScreenChange() {
  // No session yet: the first folder change takes the ratio of then.
  if (!BrowseSearches) return;
  Searches(*this).Session.ThumbnailBox = DeviceBox(*FlowPanel);
  Searches(*this).Session.RemakeThumbnails();
}

void Twnd_lm_Main::FindFileSearchBegin() {
  CurrentIndex = -1;
  PreviousIndex = -1;
  TargetTile = 0;
  ScrollBox->hide();
  ClearThumbnails();
}

void Twnd_lm_Main::FindFileFileMatch(int index, const QString& fileName) {
  AddThumbnailTile(index, FilePath(index));
  FlowPanel->SetTileHint(index, fileName);
  Searches(*this).ShowStatus(sbPanels[0], ImageCountText(index));
}

// Runs only for a listing that was not stopped; the session starts the
// thumbnails when this returns, also when the first picture fails to open.
void Twnd_lm_Main::FindFileSearchFinish() {
  ScrollBox->show();
  // Laid out now rather than when the thumbnails are done, so the whole
  // folder can be scrolled to while they are being made.
  ScrollBoxResize();
  const TListingEnd end = Searches(*this).Session.ResolveStart(StartFile.toStdString());
  if (end.StartFileUsed) {
    CurrentIndex = end.CurrentIndex;
    StartFile.clear();
  }
  TargetTile = ListedTile(end.TargetTile, FileCount());
  if (TargetTile) ThumbnailClick(TargetTile);
}

void Twnd_lm_Main::FindThumbnailFileMatch(const TThumbnailResult& result) {
  const int p = result.Index;
  if (!FlowPanel->TileExists(p)) return;
  if (result.Error.empty()) FlowPanel->SetThumbnail(p, result.Bitmap);
  else FlowPanel->SetBroken(p, QString::fromStdString(result.Error));
  Searches(*this).ShowStatus(sbPanels[0], QString("%1 (%2 %3)")
                                              .arg(ImageCountText(FileCount()))
                                              .arg(p)
                                              .arg(LangConst("lc_ThumbsCreated")));
}

void Twnd_lm_Main::FindThumbnailSearchFinish() {
  SetStatusPanelText(0, ImageCountText(FileCount()));
  ScrollBoxResize();
}

void Twnd_lm_Main::StopSearches() {
  if (BrowseSearches) BrowseSearches->Session.Stop();
  // Closing waits for no picture decoded ahead.
  if (Neighbours) Neighbours->Cache.Stop();
}

// ---- Strip ----------------------------------------------------------------------

void Twnd_lm_Main::ClearThumbnails() {
  // Another folder: the pictures decoded ahead belong to the old one, unless
  // they lie in this one. The session has emptied its listing already.
  if (Neighbours) Neighbours->Cache.ListingFolder(ShellTree->Path().toStdString());
  FlowPanel->Clear();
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
  TargetTile = ListedTile(CurrentIndex, FileCount());
  if (FlowPanel->TileExists(PreviousIndex)) FlowPanel->SetHighlighted(PreviousIndex, false);
  FlowPanel->SetHighlighted(CurrentIndex, true);
  if (TargetTile) {
    OpenImage(FilePath(TargetTile));
    PrefetchNeighbours();
  }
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

// ---- Files leaving and coming back ----------------------------------------------

void Twnd_lm_Main::DropListed(int position) {
  const int count = FileCount();
  if (!ListedTile(position, count)) return;
  const int next = PositionAfterDelete(position, count);
  Searches(*this).Session.RemoveListed(position);
  FlowPanel->RemoveTile(position);
  if (CurrentIndex > position) --CurrentIndex;
  else if (CurrentIndex == position) CurrentIndex = 0;
  PreviousIndex = -1;
  ScrollBoxResize();
  SetStatusPanelText(0, ImageCountText(FileCount()));
  if (next) {
    ThumbnailClick(next);
    return;
  }
  // Nothing left to show: the picture that went must not stay on screen.
  CurrentIndex = -1;
  TargetTile = 0;
  CurrentFile.clear();
  ImgView1->Bitmap() = TBitmap32();
  ImgView1->Bitmap().Changed();
  ImgView1->Relayout();
  ImgView1->viewport()->update();
}

bool Twnd_lm_Main::RelistFile(const QString& path) {
  if (!BrowseSearches) return false;
  TBrowseSession& session = BrowseSearches->Session;
  const int p = session.InsertListed(QFile::encodeName(path).toStdString());
  if (!p) return false;
  FlowPanel->InsertTile(p, FilePath(p));
  if (CurrentIndex >= p) ++CurrentIndex;
  ScrollBoxResize();
  SetStatusPanelText(0, ImageCountText(FileCount()));
  ThumbnailClick(p);
  // Its tile's thumbnail comes with a new run; the others come from the
  // shared cache.
  session.RemakeThumbnails();
  return true;
}

// ---- Navigation -------------------------------------------------------------

void Twnd_lm_Main::acNextExecute() {
  TargetTile = NavigateTo(TNavKey::Next, CurrentIndex, FileCount());
  if (TargetTile) ThumbnailClick(TargetTile);
}

void Twnd_lm_Main::acPrevExecute() {
  TargetTile = NavigateTo(TNavKey::Previous, CurrentIndex, FileCount());
  if (TargetTile) ThumbnailClick(TargetTile);
}

bool Twnd_lm_Main::FormKeyDown(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (const std::optional<TNavKey> nav = NavKeyOf(key, mods))
    TargetTile = NavigateTo(*nav, CurrentIndex, FileCount());
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Whatever the modifiers: with ones NavKeyOf does not know, the tile
      // of the last step opens again. A picture that fails to open is reported
      // here, so the key is still consumed and never reaches the focused
      // control (the folder tree would move on to another folder).
      if (TargetTile) RunHandler(this, [this] { ThumbnailClick(TargetTile); });
      return true;
    default:
      return false;
  }
}

}  // namespace lumaro
