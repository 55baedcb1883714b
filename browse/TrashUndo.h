#pragma once
// Culling a folder: pictures moved to the desktop's trash, the stack that
// puts them back (last trashed first), and what a delete or a restore does
// to the listing and to the picture shown. The move into the trash is the
// window's; everything it needs to undo one lives here.
#include <string>
#include <vector>

namespace lumaro {

// A picture in the trash: where it was, where it is now, and the record the
// trash keeps of it (Trash/info/<name>.trashinfo, with Path= and DeletionDate=).
struct TTrashedPicture {
  std::string OriginalPath;
  std::string TrashPath;
  std::string InfoPath;
};

// The pictures trashed in this session, newest on top. Kept across folder
// changes: a restore puts the file back in its own folder, shown or not.
class TTrashUndo {
 public:
  void Push(TTrashedPicture picture) { stack_.push_back(std::move(picture)); }
  bool Empty() const { return stack_.empty(); }
  size_t Size() const { return stack_.size(); }
  // The newest; call only when not empty.
  const TTrashedPicture& Top() const { return stack_.back(); }
  TTrashedPicture Pop();

 private:
  std::vector<TTrashedPicture> stack_;
};

// Moves the file at path (absolute) into the user's trash, $XDG_DATA_HOME/Trash
// (else ~/.local/share/Trash), the way the desktop's trash is laid out: the
// record info/<name>.trashinfo (Path=, DeletionDate=) is made first, with
// O_EXCL so that two programs never take one name, then the file is renamed
// to files/<name>. A taken name gets ".2", ".3" ... before its extension.
// Only a rename: a file on another file system than the trash, or a trash
// that cannot be made, leaves the file where it is, with error set to a
// sentence for the user. Never deletes anything.
bool MoveToTrash(const std::string& path, TTrashedPicture& picture, std::string& error);

// Moves the picture back to its original path and removes its record. Refuses
// to replace a file that appeared at the old name meanwhile. On failure the
// trash is left as it was and error gets a sentence for the user.
bool RestoreTrashed(const TTrashedPicture& picture, std::string& error);

// The position (from 1) to show after the picture at position deleted of
// count listed ones went: the next, which now has the deleted one's number,
// or the previous when the last went; 0 when none is left or deleted named
// no listed picture.
int PositionAfterDelete(int deleted, int count);

// Where path goes back into a listing of folder made with mask (patterns
// split at ';'): the listing delivers a folder's files mask by mask, each in
// name order, so the place is after every entry of an earlier pattern and
// every entry of its own pattern that comes before it by name. 0 when path
// lies in another folder or matches no pattern. paths are the listing's
// entries in order; the result counts from 1.
int ListingPlace(const std::vector<std::string>& paths, const std::string& folder, const std::string& mask,
                 const std::string& path);

}  // namespace lumaro
