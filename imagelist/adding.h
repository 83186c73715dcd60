#pragma once
// Adding pictures to the image list: the files chosen in the open dialog, and
// files and folders dropped onto the window. A file enters the list only as a
// complete entry; every file that fails is skipped, and a caller that asks is
// told of it (PassedOver).

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "imagelist/image_list.h"
#include "imagelist/progress.h"
#include "imagelist/stop_token.h"

namespace velmora {

// The drop path's name test: the extension (from the last "." to the end,
// unless a "/" follows that dot), upper-cased in ASCII, is ".JPG" or ".JPEG".
// So ".jpg" alone passes and "x." or "dir.jpg/x" fail.
bool IsJpegName(const std::filesystem::path& path);

// The add step: a complete entry for the file (caption = the path's raw bytes
// exactly as given, its size, the picture's size, empty store), or nothing when
// the path is no regular file, its JPEG header cannot be read, its size cannot
// be read, or it is empty. Only the header is read, not the picture data, and
// at most 16 MiB of it. `keepGoing` is asked between reads of a long header;
// false gives the file up (nothing).
std::optional<ImageEntry> MakeImageEntry(const std::filesystem::path& path,
                                         const std::function<bool()>& keepGoing = {});

// Told of each path an add passes over: a chosen file that was not admitted
// (a Stop that gives up the file in hand does not count), a dropped path
// that is neither a folder nor a regular file with a JPEG name, and every
// file with such a name (dropped or found in a folder) that was not
// admitted. The window counts them; a command line names them.
using PassedOver = std::function<void(const std::filesystem::path&)>;

// bAddClick once the dialog has closed. `chosen` is nullopt when the dialog was
// cancelled: then only CheckDupes runs. Otherwise `stop` is cleared, the
// busy state goes on, and the chosen files are added in order until `stop` is
// requested; CheckDupes ends it and turns the busy state off. Events are
// pumped while a long header is read, and a Stop then gives up the file in
// hand at once.
void AddFromDialog(ImageList& list, const std::optional<std::vector<std::filesystem::path>>& chosen,
                   BusyHost& host, StopToken& stop, const PassedOver& passedOver = {});

// Told of each path a drop passes over: a dropped path that is neither a
// folder nor a regular file with a JPEG name, and every file with such a name
// (dropped or found in a folder) that was not admitted. The window says
// nothing of them; a command line names them.
using PassedOver = std::function<void(const std::filesystem::path&)>;

// WMDropFiles: the dropped paths in the order the drop gave them. A folder is
// scanned, a regular file passing IsJpegName is added, anything else ignored.
// Folders are walked and headers read on threads of the drop, ahead of the
// list; the caller's thread only appends, in the walk's order.
// Stop does not end a drop: `stop` is cleared at its start and only the
// closing CheckDupes looks at it. The busy state is left and CheckDupes runs
// even when an exception escapes (it is rethrown afterwards).
void AddDropped(ImageList& list, const std::vector<std::filesystem::path>& dropped, BusyHost& host,
                StopToken& stop, const PassedOver& passedOver = {});
// The same for a caller that has no Stop of its own (a command line, whose
// interruption ends the drop through `passedOver` or the host's pump).
void AddDropped(ImageList& list, const std::vector<std::filesystem::path>& dropped, BusyHost& host,
                const PassedOver& passedOver = {});

// Walks a folder depth-first, names sorted bytewise, a sub-folder finished
// before the next entry, and calls `file` for every regular file whose name
// passes IsJpegName. Links are followed; sub-folders whose names begin with "."
// are skipped; special files and broken links are skipped; a folder reached a
// second time (same device and inode) is not entered again, nor is a folder
// on a pseudo file system (proc, sysfs, devtmpfs, cgroup and the like); a
// folder that cannot be listed contributes nothing. Exceptions of `file`
// propagate.
void ScanFolder(const std::filesystem::path& folder,
                const std::function<void(const std::filesystem::path&)>& file);

}  // namespace velmora
