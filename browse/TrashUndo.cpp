#include "browse/TrashUndo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "browse/NameOrder.h"
#include "browse/TFindFile.h"

namespace lumaro {

namespace {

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

}  // namespace

TTrashedPicture TTrashUndo::Pop() {
  TTrashedPicture top = std::move(stack_.back());
  stack_.pop_back();
  return top;
}

std::string TrashInfoPathOf(const std::string& pathInTrash) {
  const std::string_view folder = FolderOf(pathInTrash);
  const std::string_view name = NameOf(pathInTrash);
  constexpr std::string_view kFiles = "/files/";
  if (name.empty() || folder.size() < kFiles.size() || folder.substr(folder.size() - kFiles.size()) != kFiles)
    return {};
  return std::string(folder.substr(0, folder.size() - kFiles.size())) + "/info/" + std::string(name) + ".trashinfo";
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
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view other = NameOf(paths[i]);
    const int otherRank = PatternRank(other, mask);
    if (otherRank > rank || (otherRank == rank && NameBefore(name, upper, other, Utf8Upper(other))))
      return int(i) + 1;
  }
  return int(paths.size()) + 1;
}

}  // namespace lumaro
