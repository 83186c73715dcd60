#pragma once
// Changes to a picture that leave its size and modification time as they
// were, as a program that restores times would: only the change time (and,
// for a replacement, the inode) tells the new file from the old.

#include <filesystem>

namespace velmora::test {

// The file's status changes and nothing else, as when a backup tool sets
// its mode or an attribute again: only the change time moves (waited for,
// should the change fall into the tick of the file system's clock the last
// one did).
void ChangeStatus(const std::filesystem::path& path);
// One quantization value of the JPEG file is altered in place, so the
// picture decodes differently; same inode.
void AlterPictureInPlace(const std::filesystem::path& jpeg);
// The same, putting back only what can be set: where the file system's
// change time follows the modification time, nothing tells the new version.
void AlterPictureKeepingTimes(const std::filesystem::path& jpeg);
// The file is replaced by an altered copy under the same name: a new inode.
void ReplaceByAlteredCopy(const std::filesystem::path& jpeg);

}  // namespace velmora::test
