#pragma once
// Operations on the image list as a whole and the user's commands on its
// selected rows. The window's handlers call these and do only the widget work
// (clearing the preview, loading a picture, enabling buttons).

#include <filesystem>
#include <optional>
#include <vector>

#include "imagelist/image_list.h"
#include "imagelist/progress.h"
#include "imagelist/stop_token.h"

namespace velmora {

// Removes later repeats of a caption (byte-exact), keeping the earliest
// occurrence and the order of the survivors. Runs in the busy state with the
// status "Поиск повторов в списке..." and ends with CheckButtons.
//
// The outer walk goes from the second-to-last entry up to the first; at each
// step it reports 1 - (i + 1) / C (C: entries left) and removes the one later
// repeat of entry i, looked up in a hash table instead of comparing with every
// later entry. One outer step is the unit of work: Stop is tested before it and
// events are pumped after it, so a Stop leaves exactly the repeats removed by
// the steps finished so far removed. Once stopped, the remaining steps only
// report progress. Nothing is searched when `stop` is already requested.
// The host must not change the list while events are pumped (drops are
// queued by the window); a change is reported as std::logic_error.
void CheckDupes(ImageList& list, BusyHost& host, const StopToken& stop);

// bDelClick: marks the selected rows and purges every marked entry, selected
// or not. Files stay on the disk. Returns false, having done nothing, for an
// empty list; otherwise the caller clears the preview. The caller then calls
// CheckButtons.
bool StrikeOut(ImageList& list, const std::vector<int>& selectedRows);

// What an erase did with the files.
struct EraseResult {
  int Removed = 0;  // files moved to the trash, or deleted for good
  // The files that stayed for a reason the user should hear of (a file
  // already gone is not one), in list order.
  std::vector<FileProblem> Kept;
};

// bEraseClick: for each selected row from the last to the first, moves the
// file of an unmarked entry to the trash, or deletes it for good
// (RemoveListedFile: exactly that name in the folder it was listed in; a link
// goes, never what it points to; never a folder or a read-only file), then
// removes the entry whether that worked or not. The caller clears the
// preview, calls CheckButtons and says what became of the files.
EraseResult Erase(ImageList& list, const std::vector<int>& selectedRows,
                  Disposal disposal = Disposal::ToTrash);

// The one message of an erase: how many files went, then the files that
// stayed, with their reasons.
std::string EraseReport(const EraseResult& result, Disposal disposal);

// lvImagesSelectItem for a row that became selected: the file to load into the
// preview, or nothing. A marked row gives nothing; a row whose file is no
// longer a regular file is marked (DeleteImage) and gives nothing, and the
// preview keeps its picture.
std::optional<std::filesystem::path> SelectForPreview(ImageList& list, int row);

// lvImagesDblClick: the file of the selected row with the lowest index, or
// nothing when no row is selected or that row is marked.
std::optional<std::filesystem::path> OpenTarget(const ImageList& list,
                                                const std::vector<int>& selectedRows);

}  // namespace velmora
