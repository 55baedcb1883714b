#pragma once
// The background folder search of the window: lists the files of a folder that
// match a mask, on a worker thread of its own, and hands every match over to
// the owner's thread through a TDispatcher.
//
// Order: the mask is split at ';' and, for each mask in turn, the folder's
// matching entries are delivered in name order, letter case ignored (see
// NameOrder.h): the whole folder is read and sorted once, then delivered
// mask by mask. A file is delivered once per run, at the first mask that finds it.
// Matching ignores letter case. Folders, hidden files (names starting with
// '.') and entries that are not regular files never match. The masks "*.jpe"
// and "*.tif" also find names ending in ".jpeg" and ".tiff".
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/Dispatcher.h"

namespace lumaro {

struct TFileDetails {
  std::string Location;  // the folder, ending in '/'
  std::string Name;      // the file name without folder
  std::any Data;         // what OnWorkerMatch made of the file, if anything
  std::string Path() const { return Location + Name; }
};

enum class TSearchPriority { Normal, Idle };

class TFindFile {
 public:
  explicit TFindFile(TDispatcher& dispatcher);
  // Stops a run and waits for its worker; no event comes after this.
  ~TFindFile();
  TFindFile(const TFindFile&) = delete;
  TFindFile& operator=(const TFindFile&) = delete;

  // Criteria, copied by Execute for the run: changing them during a run
  // affects only the next one.
  std::string Mask;      // "*.bmp;*.jpg;..."
  std::string Location;  // the folder; empty finds nothing
  bool Subfolders = false;
  TSearchPriority Priority = TSearchPriority::Normal;

  // Raised on the calling thread inside Execute, before the worker starts.
  std::function<void()> OnSearchBegin;
  // Raised on the owner's thread once per match, in search order; never for a
  // run that has been asked to stop, even when the match was handed over
  // before the request.
  std::function<void(TFileDetails&)> OnFileMatch;
  // Raised on the owner's thread after the worker has ended, however it ended;
  // Busy() is false by then and Aborted() tells whether the run was stopped.
  std::function<void()> OnSearchFinish;
  // Raised on the owner's thread, before the finish, when the walk failed.
  std::function<void(const std::string&)> OnSearchError;
  // Optional work on the worker thread for each match before its hand-over
  // (the thumbnail maker). It must not touch the owner's data. Returning false
  // drops the match. Copied by Execute with the criteria.
  std::function<bool(TFileDetails&, const std::atomic<bool>& stop)> OnWorkerMatch;

  // Starts a run; does nothing while busy.
  void Execute();
  // Asks the run to stop; does not wait. Does nothing when idle.
  void Abort();
  // Asks the run to stop and waits for its worker; the finish event is raised
  // here, and the one already posted by the worker is then ignored.
  void AbortAndWait();
  bool Busy() const { return busy_; }
  // The stop flag of the last run: set by Abort, cleared by the next Execute.
  bool Aborted() const;

 private:
  struct TRun;
  struct TShared;
  void FinishRun(const std::shared_ptr<TRun>& run);
  static void Work(std::shared_ptr<TRun> run, std::shared_ptr<TShared> shared,
                   TDispatcher* dispatcher);
  // Posts the end of a run: its error (when not empty), then its finish.
  static void PostEnd(const std::shared_ptr<TRun>& run, const std::shared_ptr<TShared>& shared,
                      TDispatcher* dispatcher, const std::string& error);

  TDispatcher& dispatcher_;
  std::shared_ptr<TShared> shared_;
  std::shared_ptr<TRun> run_;
  std::thread thread_;
  bool busy_ = false;
};

// The walk itself, on the calling thread: what a run delivers, in order.
// Stops early when stop becomes true. Throws std::runtime_error only for
// faults inside the walk (an unreadable folder finds nothing).
void SearchFolder(const std::string& location, const std::string& mask, bool subfolders,
                  const std::atomic<bool>& stop,
                  const std::function<void(TFileDetails&&)>& match);

// Whether a file name matches one mask ('*' and '?' wildcards, any case,
// plus the ".jpeg"/".tiff" rule above).
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace lumaro
