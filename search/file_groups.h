#pragma once
// Found pairs turned into groups of copies, each kept around the copy worth
// keeping. A group is a reference (the best copy of the group, BetterCopy)
// and the files found similar to that very reference: every file in a group
// was compared with, and reaches the threshold with, the file that is kept.
// Files are taken from the best down; a file joins the best reference it is
// similar to, else it becomes a reference itself. A file similar only to a
// member that is not a reference therefore starts a group of its own, and a
// group of one file is no group.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "imagelist/file_removal.h"
#include "imagelist/image_list.h"
#include "search/comparison_run.h"

namespace velmora {

// A pair that reached the threshold, by the files' numbers.
struct ScoredPair {
  int First = 0;
  int Second = 0;
  double Score = 0.0;
};

struct GroupedFile {
  int File = 0;
  double Score = 0.0;  // with the group's reference
};

struct FileGroup {
  int Reference = 0;
  std::vector<GroupedFile> Others;  // in the order of their numbers
};

// The groups of `files` (numbered by position) that `pairs` join, in the
// order of their references' numbers. Files alike in pixels, bytes and age
// are taken in the order of their numbers. Pairs naming a file outside
// `files`, or a file with itself, are passed over.
std::vector<FileGroup> GroupFiles(const std::vector<CopyFacts>& files,
                                  const std::vector<ScoredPair>& pairs);

// A file of a found pair as the groups page lists it.
struct ListedFile {
  std::string Path;  // raw bytes
  int Width = 0;     // as listed
  int Height = 0;
  std::uintmax_t Size = 0;
  std::int64_t ModifiedNs = 0;  // when the groups were made
  // The file as it was when the groups were made: a deletion removes the
  // name only while it is still that file.
  ShownFile Shown;
  bool Gone = false;  // moved away (or gone already) since
  bool Marked = false;
};

// The groups a run found, with the user's marks, and their bulk deletion.
class FoundGroups {
 public:
  // During the run (ComparisonRun::CollectPairs): one pair that reached the threshold.
  void AddPair(const ImageEntry& first, const ImageEntry& second, double score);
  // After the run: each file looked at once (its age, what it is), then grouped.
  void Settle();
  // Everything forgotten, for the next run.
  void Clear();

  const std::vector<ListedFile>& Files() const { return files_; }
  const std::vector<FileGroup>& Groups() const { return groups_; }
  int PairCount() const { return static_cast<int>(pairs_.size()); }

  void SetMarked(int file, bool marked);
  // "Отметить все, кроме лучших": every file of a group but its reference.
  void MarkAllButReferences();
  // "Снять отметки".
  void ClearMarks();
  // Every file of a group marked that was not, and the other way round.
  void InvertMarks();
  int MarkedCount() const;
  std::uintmax_t MarkedBytes() const;

  // Moves each marked file of a group through `removal` (the trash's unless
  // given), in the groups' order. A file kept in its group under another
  // name (a link to it, the same folder reached another way) is not removed:
  // the name is the kept file. What could not be moved is returned, the
  // files stay marked; the groups are made anew without the files gone.
  std::vector<FileProblem> RemoveMarked(const FileRemoval& removal = TrashShownFile);

 private:
  int FileNumber(const ImageEntry& entry);
  void Regroup();

  std::vector<ListedFile> files_;
  std::unordered_map<std::string, int> numbers_;  // by path
  std::vector<ScoredPair> pairs_;
  std::vector<FileGroup> groups_;
};

}  // namespace velmora
