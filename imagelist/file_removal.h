#pragma once
// Removing a listed file, to the trash or for good, and only the file the
// user meant. A name
// is removed relative to its folder, opened one step at a time without
// following links, so that a link another program puts in place of a folder
// of the path is never followed; Delete also checks that the name still is
// the very file that was shown. Nothing is removed on a doubt, and every
// removal that does not happen for a reason the user should know is said.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"

namespace velmora {

struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where a listed name lies: its folder with every link resolved, and that
// folder's identity, taken when the name was listed.
struct FilePlace {
  std::string Folder;  // empty: unknown (the name could not be looked at)
  FileIdentity FolderId;
  std::string Name;  // the last part of the name
};
FilePlace PlaceOf(const std::filesystem::path& path);

// A directory entry: its folder's identity and its name in that folder.
struct EntryId {
  FileIdentity Folder;
  std::string Name;
  bool operator==(const EntryId&) const = default;
};
// The entry `path` leads to once every link is followed, as the file system
// has it now; nullopt when the name leads nowhere.
std::optional<EntryId> FinalEntryOf(const std::filesystem::path& path);

// What the user was shown under a name: its place, the name itself (a link
// counts as itself, not as what it leads to) and the directory entry the name
// finally leads to once every link is followed.
struct ShownFile {
  bool Known = false;  // false: the name no longer led to the shown picture
  FilePlace Place;
  // The name's own entry, times included: an inode number alone may be
  // given to a new file as soon as the old one is gone.
  FileStamp Entry;
  bool IsLink = false;
  EntryId Final;  // the entry reached
};
// Looks at `path` right after the picture stamped `shown` was decoded from it.
ShownFile LookAtShownFile(const std::filesystem::path& path, const FileStamp& shown);

// Where a removed file goes: the desktop's trash, from where any file
// manager restores it, or nowhere.
enum class Disposal { ToTrash, ForGood };

struct RemovalResult {
  bool Removed = false;
  // Why a removal did not happen, for the user; empty when it happened or
  // when there was nothing left to remove (the name is gone already).
  std::string Reason;
};

// Delete of a shown pair's second file: removes the name only while it is
// still the entry that was shown, in the same folder.
RemovalResult RemoveShownFile(const ShownFile& shown);
// The same, moving the file to the trash of its file system (imagelist/trash.h).
RemovalResult TrashShownFile(const ShownFile& shown);
// The same checks without the removal, for a dry run: Removed tells that
// RemoveShownFile would remove the name now, as far as the checks can know
// (the folder's write permission is asked, not tried).
RemovalResult WouldRemoveShownFile(const ShownFile& shown);
// How Delete takes the second file of a pair off the disk.
using FileRemoval = std::function<RemovalResult(const ShownFile&)>;

// Delete of a shown pair's second file through `removal`, only when the
// entry the first name leads to is known and is another one (removing a
// link loses nothing). The same entry under both names (a link to it, a
// folder reached two ways, a bind mount) is kept without a word: the pair
// was one file. Hard links are other entries of the same data and may go.
// When the first name's entry was not known when the pair was shown (its
// file changed meanwhile), it is looked up again from `firstPath`; when it
// still cannot be known, the file stays and the reason says so.
RemovalResult RemoveSecondOfPair(const std::filesystem::path& firstPath, const ShownFile& first,
                                 const ShownFile& second,
                                 const FileRemoval& removal = RemoveShownFile);
// Erase of a listed file: removes the name from the folder it was listed in.
RemovalResult RemoveListedFile(const FilePlace& place, Disposal disposal = Disposal::ForGood);

// A file an operation could not handle, and why (UTF-8 text for the user).
struct FileProblem {
  std::string Path;  // the name's raw bytes
  std::string Message;
};
// One message: `heading`, then a line "path: message" for each file, names
// shown as text with control characters and undecodable bytes as U+FFFD.
std::string ProblemReport(const std::string& heading, const std::vector<FileProblem>& problems);

}  // namespace velmora
