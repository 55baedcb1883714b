/*
 * Moves a picture into the user's trash by rename and back again, and works out which listing
 * position to show after a delete or a restore. MoveToTrash fills a TTrashedPicture with three
 * paths, which a TTrashUndo stack can hold until RestoreTrashed uses them to reverse the move. The
 * record is written before the picture moves and removed after it returns, so each failure path in
 * between has to drop the new record. The position functions work on numbers and strings alone and
 * count from 1, with 0 for no place.
 */
#include "browse/TrashUndo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/FileIO.h"
#include "browse/NameOrder.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailCache.h"

namespace lumaro {

namespace {

// Keeps the trailing slash: "/a/b.jpg" gives "/a/", and a path without a slash gives an empty
// view. ListingPlace compares the result with a folder that also ends in a slash.
std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Index of the first pattern of mask that name matches; -1 for none.
int PatternRank(std::string_view name, std::string_view mask) {
  // An empty pattern matches nothing but still takes a number, so "*.jpg;;*.png" gives a PNG name
  // rank 2.
  int rank = 0;
  while (true) {
    const size_t semi = mask.find(';');
    const std::string_view one = mask.substr(0, semi);
    if (!one.empty() && MatchesMask(name, one)) return rank;
    if (semi == std::string_view::npos) return -1;
    mask.remove_prefix(semi + 1);
    ++rank;
  }
}

std::string Reason(int error) { return std::strerror(error); }

// A relative value in either variable is passed over as if unset; an empty result means there is
// no trash folder.
std::string TrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return {};
}

// "name", then "stem.2.ext", "stem.3.ext" ...
std::string TrashName(std::string_view name, int n) {
  // The number goes before the last dot: "a.tar.gz" with 2 gives "a.tar.2.gz". A leading dot
  // starts no extension, so ".cover" gives ".cover.2".
  if (n < 2) return std::string(name);
  const size_t dot = name.rfind('.');
  const size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, cut)) + "." + std::to_string(n) + std::string(name.substr(cut));
}

std::string InfoText(const std::string& path) {
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // The path percent-encoded as in a file URI, without the scheme.
  return "[Trash Info]\nPath=" + FileUri(path).substr(7) + "\nDeletionDate=" + date + "\n";
}

}  // namespace

// The stack must not be empty, as with Top.
TTrashedPicture TTrashUndo::Pop() {
  TTrashedPicture top = std::move(stack_.back());
  stack_.pop_back();
  return top;
}

bool MoveToTrash(const std::string& path, TTrashedPicture& picture, std::string& error) {
  const std::string trash = TrashFolder();
  if (trash.empty()) {
    error = "There is no trash folder (neither XDG_DATA_HOME nor HOME is set).";
    return false;
  }
  try {
    CreateFolders(trash + "/files", 0700);
    CreateFolders(trash + "/info", 0700);
  } catch (const std::exception& e) {
    error = std::string("The trash cannot be made: ") + e.what() + ".";
    return false;
  }
  // The picture is examined with lstat because rename moves a symbolic link itself, not its
  // target. The files folder is followed with stat, since the picture lands wherever it leads.
  struct stat file, files;
  if (::lstat(path.c_str(), &file) != 0 || ::stat((trash + "/files").c_str(), &files) != 0) {
    error = Reason(errno) + ".";
    return false;
  }
  // A copy across file systems and a delete could lose the picture halfway.
  if (file.st_dev != files.st_dev) {
    error = "The trash is on another file system than the picture.";
    return false;
  }
  const std::string text = InfoText(path);
  const std::string_view name = NameOf(path);
  // The first try is the plain name, then ".2" up to ".9999".
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = TrashName(name, n);
    const std::string info = trash + "/info/" + candidate + ".trashinfo";
    const std::string target = trash + "/files/" + candidate;
    // The record reserves the name: O_EXCL fails when another has it.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = "The trash record cannot be written: " + Reason(errno) + ".";
      return false;
    }
    try {
      WriteAll(fd, text.data(), text.size(), info);
    } catch (const std::exception& e) {
      ::close(fd);
      ::unlink(info.c_str());
      error = std::string("The trash record cannot be written: ") + e.what() + ".";
      return false;
    }
    ::close(fd);
    // A rename would silently replace a file already at the target. lstat also counts a dangling
    // link as taken; the record just made is then dropped and the next number tried.
    struct stat taken;
    if (::lstat(target.c_str(), &taken) == 0) {  // a file without its record
      ::unlink(info.c_str());
      continue;
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int why = errno;
      ::unlink(info.c_str());
      error = "It cannot be moved: " + Reason(why) + ".";
      return false;
    }
    picture = {path, target, info};
    return true;
  }
  error = "The trash holds too many files of this name.";
  return false;
}

bool RestoreTrashed(const TTrashedPicture& picture, std::string& error) {
  const char* from = picture.TrashPath.c_str();
  const char* to = picture.OriginalPath.c_str();
  struct stat st;
  if (::lstat(from, &st) != 0) {
    error = "The file is no longer in the trash: " + Reason(errno) + ".";
    return false;
  }
  // Never replaces: a file that took the old name meanwhile stays.
  int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  // If the fallback finds a file at the old name, result stays -1 and errno becomes EEXIST, so the
  // message is the same as for a refused renameat2.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: check, then rename.
    if (::lstat(to, &st) == 0) errno = EEXIST;
    else result = ::rename(from, to);
  }
  if (result != 0) {
    error = errno == EEXIST ? std::string("Another file has taken its name meanwhile; the picture stays in the trash.")
                            : "It could not be moved back (" + Reason(errno) + "); the picture stays in the trash.";
    return false;
  }
  // The record is the trash's; one left behind would list a file that is gone.
  if (!picture.InfoPath.empty()) ::unlink(picture.InfoPath.c_str());
  return true;
}

// Deleting 3 of 5 gives 3, 5 of 5 gives 4, and 1 of 1 gives 0.
int PositionAfterDelete(int deleted, int count) {
  if (deleted < 1 || deleted > count || count <= 1) return 0;
  return deleted < count ? deleted : deleted - 1;
}

int ListingPlace(const std::vector<std::string>& paths, const std::string& folder, const std::string& mask,
                 const std::string& path) {
  std::string location = folder;
  if (location.empty() || location.back() != '/') location += '/';
  if (FolderOf(path) != location) return 0;
  const std::string_view name = NameOf(path);
  const int rank = PatternRank(name, mask);
  if (rank < 0) return 0;
  const std::string upper = Utf8Upper(name);
  // Stops at the first entry that belongs after the picture. With mask "*.jpg;*.png" and entries
  // a.jpg, c.jpg, b.png, the name b.jpg stops at c.jpg and gives 2. Entries matching no pattern
  // have rank -1 and are stepped over.
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view other = NameOf(paths[i]);
    const int otherRank = PatternRank(other, mask);
    if (otherRank > rank || (otherRank == rank && NameBefore(name, upper, other, Utf8Upper(other))))
      return int(i) + 1;
  }
  return int(paths.size()) + 1;
}

}  // namespace lumaro
