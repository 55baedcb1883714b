#include "browse/BrowseSession.h"

#include <sys/stat.h>

#include <any>
#include <exception>
#include <utility>

#include "base/ForegroundGate.h"
#include "browse/NameOrder.h"
#include "browse/ThumbnailCache.h"
#include "browse/ThumbnailMaker.h"
#include "browse/TrashUndo.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Path lookups ignore letter case the way the listing order does.
using TPathIndex = std::unordered_map<std::string, int>;

// The thumbnail of one listed file, on the worker: from the desktop's shared
// cache when it holds a current one, else made and then stored there. A
// cached thumbnail becomes the tile the way a decoded picture does, by the
// box rule on the picture's own size. tmp is the worker's scratch.
void MakeCachedThumbnail(const TMakeThumbnail& make, TThumbnailResult& result,
                         const std::atomic<bool>& stop, std::vector<float>& tmp, int side) {
  const std::string& path = result.Path;
  std::string failure;
  if (HasFailure(path, &failure)) {
    // The reader said so before and the file has not changed since.
    result.Error = failure.empty() ? "the picture cannot be read" : failure;
    return;
  }
  TBitmap32 cached;
  int width = 0, height = 0;
  // A box over 128 pixels (a screen of device pixel ratio 2) is served from
  // the large size; an entry that does not cover the box is decoded from the
  // file again rather than enlarged, unless it is the whole picture.
  const TSharedSize size = SharedSizeForBox(side);
  TThumbSize box;
  if (LoadCachedThumbnail(path, cached, &width, &height, size))
    box = ThumbnailSize(width, height, side);
  const bool whole = cached.Width() >= width && cached.Height() >= height;
  if (box.Width > 0 && (whole || (cached.Width() >= box.Width && cached.Height() >= box.Height))) {
    try {
      ReduceToBox(cached, {0, 0, cached.Width(), cached.Height()}, box.Width, box.Height,
                  result.Bitmap, tmp);
      return;
    } catch (const std::exception&) {
      // Falls back to the file itself.
    }
  }
  TSharedThumbnail shared;
  // A decode waits while the picture the user waits for is opening.
  ForegroundGate().WaitOpen(stop);
  try {
    make(path, result.Bitmap, stop, shared);
  } catch (const EDecodeStopped& e) {
    result.Error = e.what();
    result.Bitmap = TBitmap32();
    return;
  } catch (const std::exception& e) {
    result.Error = e.what();
    result.Bitmap = TBitmap32();
    // A stopped run's failure may be the stop itself, not the file.
    if (!stop.load()) StoreFailure(path, result.Error);
    return;
  }
  if (!shared.Bitmap.Empty())
    StoreThumbnail(path, shared.Bitmap, shared.PictureWidth, shared.PictureHeight, size);
}

}  // namespace

TBrowseSession::TBrowseSession(TDispatcher& dispatcher)
    : listing_(dispatcher), thumbnails_(dispatcher), maker_(std::make_shared<TThumbnailMaker>()) {
  thumbnails_.Priority = TSearchPriority::Idle;
  // One maker for the one thumbnail worker there is at a time: it keeps its
  // buffers from file to file without a lock.
  MakeThumbnail = [maker = maker_](const std::string& path, TBitmap32& out,
                                   const std::atomic<bool>& stop, TSharedThumbnail& shared) {
    // A folder change stops the decode in progress between its rows.
    maker->Make(path, out, &stop);
    if (!maker->SharedPicture(SharedSide(SharedSizeForBox(maker->Box)), shared.Bitmap,
                              shared.PictureWidth, shared.PictureHeight))
      shared.Bitmap = TBitmap32();
  };
  listing_.OnSearchBegin = [this] {
    paths_.clear();
    Raise([this] {
      if (OnListingBegin) OnListingBegin();
    });
  };
  listing_.OnFileMatch = [this](TFileDetails& d) { ListingMatch(d); };
  listing_.OnSearchFinish = [this] { ListingFinish(); };
  thumbnails_.OnFileMatch = [this](TFileDetails& d) { ThumbnailMatch(d); };
  thumbnails_.OnSearchFinish = [this] {
    Raise([this] {
      if (OnThumbnailsEnd) OnThumbnailsEnd();
    });
  };
  const auto error = [this](const std::string& message) {
    Raise([&] {
      if (OnError) OnError(message);
    });
  };
  listing_.OnSearchError = error;
  thumbnails_.OnSearchError = error;
}

TBrowseSession::~TBrowseSession() {
  // The searches stop and join their workers as members; closures they have
  // posted and that are still queued do nothing once they are gone.
  Stop();
}

void TBrowseSession::Raise(const std::function<void()>& event) {
  if (Guard) Guard(event);
  else event();
}

void TBrowseSession::ChangeFolder(const std::string& folder, const std::string& mask) {
  // Tiles must not go while a thumbnail is being made for one of them.
  if (thumbnails_.Busy()) thumbnails_.AbortAndWait();
  const bool listing = listing_.Busy();
  if (listing) listing_.Abort();
  listing_.Location = thumbnails_.Location = folder;
  listing_.Mask = thumbnails_.Mask = mask;
  // A stopped listing restarts from its finish, with the criteria set last.
  if (listing) restartListing_ = true;
  else listing_.Execute();
}

void TBrowseSession::RemakeThumbnails() {
  if (listing_.Busy() || restartListing_ || paths_.empty()) return;
  // The maker and the frozen list are the worker's until it has gone.
  if (thumbnails_.Busy()) thumbnails_.AbortAndWait();
  StartThumbnails();
}

void TBrowseSession::Stop() {
  restartListing_ = false;
  listing_.Abort();
  thumbnails_.Abort();
}

bool TBrowseSession::Idle() const {
  return !listing_.Busy() && !thumbnails_.Busy() && !restartListing_;
}

int TBrowseSession::Find(const std::string& path) const {
  for (size_t i = 0; i < paths_.size(); ++i)
    if (paths_[i] == path) return int(i) + 1;
  const std::string key = Utf8Upper(path);
  for (size_t i = 0; i < paths_.size(); ++i)
    if (Utf8Upper(paths_[i]) == key) return int(i) + 1;
  return 0;
}

void TBrowseSession::RemoveListed(int position) {
  if (position < 1 || size_t(position) > paths_.size()) return;
  paths_.erase(paths_.begin() + (position - 1));
}

int TBrowseSession::InsertListed(const std::string& path) {
  if (listing_.Busy() || restartListing_ || Find(path)) return 0;
  const int p = ListingPlace(paths_, listing_.Location, listing_.Mask, path);
  if (p) paths_.insert(paths_.begin() + (p - 1), path);
  return p;
}

TListingEnd TBrowseSession::ResolveStart(const std::string& startFile) const {
  TListingEnd end;
  if (!startFile.empty()) {
    // A listed file exists, also when the start path spells it in another
    // letter case than this file system does.
    const int p = Find(startFile);
    if (p || Exists(startFile)) {
      end.StartFileUsed = true;
      end.CurrentIndex = p;
      end.TargetTile = p;
      return end;
    }
  }
  end.TargetTile = paths_.empty() ? 0 : 1;
  return end;
}

void TBrowseSession::ListingMatch(TFileDetails& details) {
  paths_.push_back(details.Path());
  Raise([&] {
    if (OnListed) OnListed(int(paths_.size()), paths_.back(), details.Name);
  });
}

void TBrowseSession::ListingFinish() {
  if (listing_.Aborted()) {
    if (restartListing_) {
      restartListing_ = false;
      listing_.Execute();
    }
    return;
  }
  Raise([this] {
    // A first picture that cannot be opened must not cost the folder its
    // thumbnails: they start all the same, then the failure goes on.
    std::exception_ptr failure;
    try {
      if (OnListingEnd) OnListingEnd();
    } catch (...) {
      failure = std::current_exception();
    }
    StartThumbnails();
    if (failure) std::rethrow_exception(failure);
  });
}

void TBrowseSession::StartThumbnails() {
  // The worker looks files up in a frozen copy of the list: the list cannot
  // change under it, since a folder change waits for the worker first. Exact
  // paths first, as in Find; the first of equal entries wins in both maps.
  auto exact = std::make_shared<TPathIndex>();
  auto folded = std::make_shared<TPathIndex>();
  exact->reserve(paths_.size());
  folded->reserve(paths_.size());
  for (size_t i = 0; i < paths_.size(); ++i) {
    exact->emplace(paths_[i], int(i) + 1);
    folded->emplace(Utf8Upper(paths_[i]), int(i) + 1);
  }
  auto scratch = std::make_shared<std::vector<float>>();
  // No worker runs now (a folder change waits for it), so the maker is free.
  const int side = ThumbnailBox > 0 ? ThumbnailBox : kThumbnailBox;
  maker_->Box = side;
  thumbnails_.OnWorkerMatch = [exact, folded, scratch, side, make = MakeThumbnail](
                                  TFileDetails& d, const std::atomic<bool>& stop) {
    const std::string path = d.Path();
    int p = 0;
    if (const auto it = exact->find(path); it != exact->end()) p = it->second;
    else if (const auto f = folded->find(Utf8Upper(path)); f != folded->end()) p = f->second;
    if (!p) return false;  // no tile: no thumbnail, no count
    TThumbnailResult result;
    result.Index = p;
    result.Path = path;
    MakeCachedThumbnail(make, result, stop, *scratch, side);
    d.Data = std::move(result);
    return true;
  };
  thumbnails_.Execute();
}

void TBrowseSession::ThumbnailMatch(TFileDetails& details) {
  auto* result = std::any_cast<TThumbnailResult>(&details.Data);
  if (!result) return;
  const int p = result->Index;
  // The run numbered the files by the list as it was when it started; a file
  // trashed or restored since has moved the later ones. A folder change waits
  // for the worker, so the file is looked up only in this folder's list.
  if (p < 1 || size_t(p) > paths_.size() || paths_[size_t(p) - 1] != result->Path) {
    result->Index = Find(result->Path);
    if (!result->Index) return;
  }
  Raise([&] {
    if (OnThumbnail) OnThumbnail(*result);
  });
}

}  // namespace lumaro
