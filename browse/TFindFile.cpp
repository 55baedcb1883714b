#include "browse/TFindFile.h"

#include "base/ThreadStart.h"
#include "browse/NameOrder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace lumaro {

// What a run owns: its copy of the criteria and its stop flag. The worker and
// every closure it posts hold a reference, so nothing dangles when the owner
// moves on to the next run.
struct TFindFile::TRun {
  std::string Mask;
  std::string Location;
  bool Subfolders = false;
  TSearchPriority Priority = TSearchPriority::Normal;
  std::function<bool(TFileDetails&, const std::atomic<bool>&)> WorkerMatch;
  std::atomic<bool> Stop{false};
  bool Finished = false;  // owner's thread only
};

// The link from posted closures back to the component; cleared when the
// component goes, so closures still queued then do nothing. Owner's thread only.
struct TFindFile::TShared {
  TFindFile* Owner = nullptr;
};

namespace {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool Glob(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with backtracking to the last '*'.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Windows finds these long extensions through the short names of the files;
// here the two masks find them directly.
std::string_view LongAlias(std::string_view ext) {
  if (EqualNoCase(ext, "jpe")) return "jpeg";
  if (EqualNoCase(ext, "tif")) return "tiff";
  return {};
}

// One mask of the list, with a fast path for the common "*.ext".
struct TMask {
  std::string Text;
  bool Simple = false;  // "*.ext" with no other wildcard
  std::string Ext;      // for Simple
  std::string Alias;    // "jpeg" for "*.jpe", "tiff" for "*.tif"

  explicit TMask(std::string text) : Text(std::move(text)) {
    if (Text.size() > 2 && Text[0] == '*' && Text[1] == '.' &&
        Text.find_first_of("*?", 2) == std::string::npos) {
      Simple = true;
      Ext = Text.substr(2);
      Alias = std::string(LongAlias(Ext));
    }
  }

  // ext: the part of the name after its last dot; hasDot whether there is one.
  bool Matches(std::string_view name, std::string_view ext, bool hasDot) const {
    if (Simple) {
      if (!hasDot) return false;
      return EqualNoCase(ext, Ext) || (!Alias.empty() && EqualNoCase(ext, Alias));
    }
    if (Glob(name, Text)) return true;
    // A general mask ending in ".jpe"/".tif" also takes the long extension.
    const size_t dot = Text.rfind('.');
    if (dot == std::string::npos || !hasDot) return false;
    const std::string_view maskExt = std::string_view(Text).substr(dot + 1);
    const std::string_view alias = LongAlias(maskExt);
    if (alias.empty() || !EqualNoCase(ext, alias)) return false;
    const std::string_view stem = name.substr(0, name.size() - ext.size() - 1);
    return Glob(stem, std::string_view(Text).substr(0, dot));
  }
};

std::vector<TMask> SplitMask(const std::string& mask) {
  std::vector<TMask> out;
  size_t start = 0;
  while (start <= mask.size()) {
    size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    std::string part = mask.substr(start, end - start);
    const size_t a = part.find_first_not_of(" \t");
    const size_t b = part.find_last_not_of(" \t");
    if (a != std::string::npos) out.emplace_back(part.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

struct TEntry {
  std::string Name;
  size_t ExtPos;  // index after the last dot, or npos
  std::string Upper;  // the sort key
  bool Delivered = false;
};

void Walk(const std::string& folder, const std::vector<TMask>& masks, bool subfolders,
          const std::atomic<bool>& stop, const std::function<void(TFileDetails&&)>& match) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;  // missing or unreadable: nothing to list
  const int fd = dirfd(dir);
  std::vector<TEntry> files;
  std::vector<std::string> folders;
  while (dirent* e = readdir(dir)) {
    if (stop.load(std::memory_order_relaxed)) break;
    if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      if (fstatat(fd, e->d_name, &st, 0) != 0) continue;  // dangling link
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      TEntry entry{e->d_name, std::string::npos, {}};
      const size_t dot = entry.Name.rfind('.');
      if (dot != std::string::npos) entry.ExtPos = dot + 1;
      files.push_back(std::move(entry));
    } else if (type == DT_DIR && subfolders) {
      folders.emplace_back(e->d_name);
    }
  }
  closedir(dir);

  // Linux enumerates in hash order; users expect name order. Sorting the
  // whole folder once keeps every mask's pass in that order.
  for (TEntry& entry : files) entry.Upper = Utf8Upper(entry.Name);
  std::sort(files.begin(), files.end(), [](const TEntry& a, const TEntry& b) {
    return NameBefore(a.Name, a.Upper, b.Name, b.Upper);
  });
  std::sort(folders.begin(), folders.end());

  for (const TMask& mask : masks) {
    for (TEntry& entry : files) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (entry.Delivered) continue;
      const bool hasDot = entry.ExtPos != std::string::npos;
      const std::string_view ext =
          hasDot ? std::string_view(entry.Name).substr(entry.ExtPos) : std::string_view();
      if (!mask.Matches(entry.Name, ext, hasDot)) continue;
      entry.Delivered = true;
      match(TFileDetails{folder, entry.Name, {}});
    }
  }
  for (const std::string& sub : folders) {
    if (stop.load(std::memory_order_relaxed)) return;
    Walk(folder + sub + "/", masks, subfolders, stop, match);
  }
}

void LowerThreadPriority() {
  sched_param param{};
  param.sched_priority = 0;
  // Best effort: without it the thumbnails merely compete with the viewer.
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  const TMask m{std::string(mask)};
  const size_t dot = name.rfind('.');
  const bool hasDot = dot != std::string_view::npos;
  return m.Matches(name, hasDot ? name.substr(dot + 1) : std::string_view(), hasDot);
}

void SearchFolder(const std::string& location, const std::string& mask, bool subfolders,
                  const std::atomic<bool>& stop,
                  const std::function<void(TFileDetails&&)>& match) {
  if (location.empty()) return;
  std::string folder = location;
  if (folder.back() != '/') folder += '/';
  Walk(folder, SplitMask(mask), subfolders, stop, match);
}

TFindFile::TFindFile(TDispatcher& dispatcher)
    : dispatcher_(dispatcher), shared_(std::make_shared<TShared>()) {
  shared_->Owner = this;
}

TFindFile::~TFindFile() {
  shared_->Owner = nullptr;
  if (run_) run_->Stop.store(true);
  if (thread_.joinable()) thread_.join();
}

bool TFindFile::Aborted() const { return run_ && run_->Stop.load(); }

void TFindFile::Execute() {
  if (busy_) return;
  auto run = std::make_shared<TRun>();
  run->Mask = Mask;
  run->Location = Location;
  run->Subfolders = Subfolders;
  run->Priority = Priority;
  run->WorkerMatch = OnWorkerMatch;
  run_ = run;
  busy_ = true;
  try {
    if (OnSearchBegin) OnSearchBegin();
  } catch (...) {
    busy_ = false;
    run->Finished = true;
    throw;
  }
  // Without a thread the run ends at once, as a walk that failed does.
  if (!TryStartThread(thread_, &TFindFile::Work, run, shared_, &dispatcher_))
    PostEnd(run, shared_, &dispatcher_, "the search could not start a thread");
}

void TFindFile::Abort() {
  if (busy_) run_->Stop.store(true);
}

void TFindFile::AbortAndWait() {
  if (!busy_) return;
  run_->Stop.store(true);
  FinishRun(run_);
}

void TFindFile::FinishRun(const std::shared_ptr<TRun>& run) {
  if (run != run_ || run->Finished) return;
  // The worker posts its finish as its last act, so this join is short; and
  // it never waits on this thread, so it cannot deadlock.
  if (thread_.joinable()) thread_.join();
  run->Finished = true;
  busy_ = false;
  if (OnSearchFinish) OnSearchFinish();
}

void TFindFile::Work(std::shared_ptr<TRun> run, std::shared_ptr<TShared> shared,
                     TDispatcher* dispatcher) {
  if (run->Priority == TSearchPriority::Idle) LowerThreadPriority();
  std::string error;
  try {
    SearchFolder(run->Location, run->Mask, run->Subfolders, run->Stop,
                 [&](TFileDetails&& details) {
                   if (run->WorkerMatch && !run->WorkerMatch(details, run->Stop)) return;
                   if (run->Stop.load(std::memory_order_relaxed)) return;
                   dispatcher->Post([shared, run, d = std::move(details)]() mutable {
                     TFindFile* self = shared->Owner;
                     if (!self || self->run_ != run || run->Stop.load() || run->Finished) return;
                     if (self->OnFileMatch) self->OnFileMatch(d);
                   });
                 });
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  PostEnd(run, shared, dispatcher, error);
}

void TFindFile::PostEnd(const std::shared_ptr<TRun>& run, const std::shared_ptr<TShared>& shared,
                        TDispatcher* dispatcher, const std::string& error) {
  if (!error.empty()) {
    dispatcher->Post([shared, run, error] {
      TFindFile* self = shared->Owner;
      if (!self || self->run_ != run || run->Finished) return;
      if (self->OnSearchError) self->OnSearchError(error);
    });
  }
  dispatcher->Post([shared, run] {
    if (TFindFile* self = shared->Owner) self->FinishRun(run);
  });
}

}  // namespace lumaro
