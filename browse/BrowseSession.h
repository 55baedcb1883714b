#pragma once
// The browse protocol of the window, without widgets: the folder listing, the
// thumbnail run that follows it, and their hand-over to the owner's thread.
//
// A folder change stops the thumbnail worker and waits for it (its results
// name tiles that are about to go), stops a running listing and starts the
// new one when the stopped run has finished. A listing that ran out hands
// over its end, then the thumbnail run starts over the listed files. Matches
// and thumbnails of a stopped run never reach the owner.
//
// Every event runs on the owner's thread, the one that drains the
// dispatcher, through Guard (the window reports a handler's failure there).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Dispatcher.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailMaker.h"
#include "picture/TBitmap32.h"

namespace lumaro {

class TThumbnailMaker;

// A thumbnail for tile Index (counted from 1) of the current listing.
struct TThumbnailResult {
  int Index = 0;
  std::string Path;
  TBitmap32 Bitmap;
  std::string Error;  // set when no reader could decode the file
};

// Which tile opens when a listing completes, and what it does to the
// navigation state.
struct TListingEnd {
  int TargetTile = 0;           // the tile to open, 0 none
  bool StartFileUsed = false;   // the start file named an existing file: forget it
  int CurrentIndex = -1;        // when StartFileUsed: its position, 0 when not listed
};

// What a maker hands the desktop's shared thumbnail cache besides the tile:
// the picture reduced to fit 128 x 128 and the picture's own size. Left
// empty when the maker had no picture that large; then nothing is stored.
struct TSharedThumbnail {
  TBitmap32 Bitmap;
  int PictureWidth = 0;
  int PictureHeight = 0;
};

// Makes the thumbnail of path into out (and what the shared cache keeps into
// shared); throws with the reader's message. stop is the worker's stop flag,
// set by a folder change or by closing.
using TMakeThumbnail = std::function<void(const std::string& path, TBitmap32& out,
                                          const std::atomic<bool>& stop, TSharedThumbnail& shared)>;

class TBrowseSession {
 public:
  explicit TBrowseSession(TDispatcher& dispatcher);
  // Stops both runs and waits for their workers; no event comes after this.
  ~TBrowseSession();
  TBrowseSession(const TBrowseSession&) = delete;
  TBrowseSession& operator=(const TBrowseSession&) = delete;

  // ---- Events (owner's thread) ----
  // A listing begins: the list is empty again.
  std::function<void()> OnListingBegin;
  // File number index (from 1) was listed.
  std::function<void(int index, const std::string& path, const std::string& name)> OnListed;
  // A listing that was not stopped has ended; the thumbnail run starts right
  // after this returns, also when it throws (the failure goes on afterwards).
  std::function<void()> OnListingEnd;
  std::function<void(const TThumbnailResult&)> OnThumbnail;
  std::function<void()> OnThumbnailsEnd;
  // A walk failed; its finish still follows.
  std::function<void(const std::string& message)> OnError;
  // Runs each event; by default simply calls it.
  std::function<void(const std::function<void()>& event)> Guard;
  // The thumbnail worker's maker: the session's own TThumbnailMaker unless set.
  // Set it before the first folder change. The worker asks the desktop's
  // shared thumbnail cache first and calls the maker only for files it does
  // not hold (nor records as unreadable); what the maker makes, or fails on,
  // goes into the cache.
  TMakeThumbnail MakeThumbnail;
  // The side of the thumbnail box in device pixels (the tile's 100 times the
  // screen's device pixel ratio); read when a thumbnail run starts.
  int ThumbnailBox = kThumbnailBox;

  // The folder-change procedure: folder and mask for both runs.
  void ChangeFolder(const std::string& folder, const std::string& mask);
  // Makes every tile of the listed folder again, at the ThumbnailBox of now
  // (the window went to a screen of another device pixel ratio or colour
  // profile): a thumbnail run in progress is stopped and waited for, then a
  // new one starts over the whole list, from the shared cache where it can.
  // While a listing runs nothing happens: its thumbnails start at its end.
  void RemakeThumbnails();
  // Asks both runs to stop, without waiting; no restart follows.
  void Stop();
  bool Idle() const;

  // Which tile opens at the end of a listing, given the start file (empty for
  // none): its position when listed; 0 (nothing opens) when it exists but is
  // not listed; tile 1 when it names no existing file.
  TListingEnd ResolveStart(const std::string& startFile) const;

  // The listed paths, in order; entry p-1 belongs to tile p.
  const std::vector<std::string>& Paths() const { return paths_; }
  // Position (from 1) of path in the list, 0 when absent. The exact spelling
  // wins; otherwise the first entry equal when letter case is ignored.
  int Find(const std::string& path) const;

  // A listed file went (to the trash): entry position (from 1) leaves the
  // list, and later tiles move up by one. Thumbnails under way follow their
  // files to their new positions.
  void RemoveListed(int position);
  // A file came back to the listed folder: it is entered where a listing
  // would put it and its position returned (from 1). 0, and no change, when
  // it is already listed, lies in another folder, matches no pattern of the
  // mask, or a listing is under way (which lists it itself if it is there).
  // Its thumbnail comes with a new thumbnail run (RemakeThumbnails).
  int InsertListed(const std::string& path);

  TFindFile& Listing() { return listing_; }
  TFindFile& Thumbnails() { return thumbnails_; }

 private:
  void Raise(const std::function<void()>& event);
  void ListingMatch(TFileDetails& details);
  void ListingFinish();
  void StartThumbnails();
  void ThumbnailMatch(TFileDetails& details);

  TFindFile listing_;
  TFindFile thumbnails_;
  std::shared_ptr<TThumbnailMaker> maker_;
  std::vector<std::string> paths_;
  bool restartListing_ = false;
};

}  // namespace lumaro
