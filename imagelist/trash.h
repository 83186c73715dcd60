#pragma once
// The desktop's trash, as every file manager keeps it: a folder of trashed
// files ("files") and one of their restore information ("info"), where
// "name.trashinfo" holds the original path and the deletion date of
// "files/name". Files on the home's file system go to the home trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash); files elsewhere to
// the trash at the top of their own file system: "$top/.Trash/$uid" where
// the administrator made "$top/.Trash" (a sticky folder, not a link), else
// "$top/.Trash-$uid". A file is only ever renamed into a trash, never
// copied: where no trash on its own file system can be used, it stays.

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "imagelist/file_removal.h"

namespace velmora {

// Moves `name` from the open folder `folder` (its path without links is
// `folderPath`; `entry` is the name's status, links not followed) to the
// trash of its file system. The restore information is written first, under
// a name of the trash no other file holds (taken with O_EXCL, numbered
// "name.2", "name.3"… on a collision); the rename follows and never replaces
// a trashed file. When the rename fails the information goes again.
RemovalResult MoveToTrash(int folder, const std::string& folderPath, const std::string& name,
                          const struct stat& entry);

// The home trash's folder; empty when neither XDG_DATA_HOME nor a home is known.
std::string HomeTrashFolder();
// The text of a ".trashinfo": `path` with every byte other than an ASCII
// letter, digit, '-', '.', '_', '~' or '/' written as %XX, so that any name
// comes back byte for byte; the date in local time.
std::string TrashInfoText(const std::string& path, std::time_t deleted);

}  // namespace velmora
