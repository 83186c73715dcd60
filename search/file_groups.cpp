/*
 * Turns pairs of similar images into groups built around the copy worth keeping, and manages the
 * user's marks and the bulk removal over those groups. FoundGroups numbers each file by path as
 * pairs arrive through AddPair. Settle then stats every file once and calls Regroup, which hands
 * pixel counts, sizes and ages, with the pairs still standing, to GroupFiles. Marks live on each
 * ListedFile and are read and flipped through the group lists. RemoveMarked sends marked files to
 * the removal callback and then regroups, so the groups are always built from pairs whose files
 * are not gone.
 */
#include "search/file_groups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <optional>
#include <utility>

namespace velmora {

std::vector<FileGroup> GroupFiles(const std::vector<CopyFacts>& files,
                                  const std::vector<ScoredPair>& pairs) {
  const int count = static_cast<int>(files.size());
  const auto at = [](int k) { return static_cast<std::size_t>(k); };
  // Adjacency lists: each valid pair is entered from both ends with its score, so a pair given
  // twice appears twice in each list.
  std::vector<std::vector<std::pair<int, double>>> similar(files.size());
  for (const ScoredPair& p : pairs) {
    // Pairs naming a number outside files are dropped, and so are self-pairs; AddPair makes one
    // when both entries have the same caption.
    if (p.First < 0 || p.Second < 0 || p.First >= count || p.Second >= count ||
        p.First == p.Second) {
      continue;
    }
    similar[at(p.First)].emplace_back(p.Second, p.Score);
    similar[at(p.Second)].emplace_back(p.First, p.Score);
  }

  // The files that take part, best first.
  std::vector<int> order;
  // A file with no valid pair takes no part and never appears in a group.
  for (int k = 0; k < count; ++k) {
    if (!similar[at(k)].empty()) order.push_back(k);
  }
  // Where BetterCopy finds neither side better, the lower number comes first, so ties follow
  // position.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const auto better = BetterCopy(files[at(a)], files[at(b)]);
    return better ? *better == Side::First : a < b;
  });
  // Entries for files outside order stay 0 but are never read: only mates are looked up, and every
  // mate has a pair.
  std::vector<int> rank(files.size(), 0);
  for (std::size_t r = 0; r < order.size(); ++r) rank[at(order[r])] = static_cast<int>(r);

  // Per file: the group it is the reference of, or -1.
  std::vector<int> groupOf(files.size(), -1);
  std::vector<FileGroup> groups;
  // For example, take files 0, 1 and 2 ranked in that order, with pairs 0–1 and 1–2. File 0
  // becomes a reference and 1 joins it. File 2's only mate, 1, is not a reference, so 2 starts a
  // group of its own, which is later dropped as empty.
  for (const int f : order) {
    const std::pair<int, double>* best = nullptr;
    for (const auto& mate : similar[at(f)]) {
      // Only references come before f: every file met earlier has its place.
      if (groupOf[at(mate.first)] < 0) continue;
      // The best-ranked reference mate wins. When the same reference is met twice through a
      // repeated pair, the first entry's score stays.
      if (best == nullptr || rank[at(mate.first)] < rank[at(best->first)]) best = &mate;
    }
    if (best != nullptr) {
      // The score kept is the one of the pair with the chosen reference, not f's highest score.
      groups[at(groupOf[at(best->first)])].Others.push_back({f, best->second});
    } else {
      groupOf[at(f)] = static_cast<int>(groups.size());
      groups.push_back({f, {}});
    }
  }

  // A reference that no later file joined is left with an empty group; such groups are removed
  // here.
  std::erase_if(groups, [](const FileGroup& g) { return g.Others.empty(); });
  // The final order is by number, both inside and across groups, whatever the ranks were.
  for (FileGroup& g : groups) {
    std::sort(g.Others.begin(), g.Others.end(),
              [](const GroupedFile& a, const GroupedFile& b) { return a.File < b.File; });
  }
  std::sort(groups.begin(), groups.end(),
            [](const FileGroup& a, const FileGroup& b) { return a.Reference < b.Reference; });
  return groups;
}

int FoundGroups::FileNumber(const ImageEntry& entry) {
  // emplace leaves the map as it is for a known path, so the first entry's size and dimensions
  // stay. The number is the file's index in files_.
  const auto [at, added] = numbers_.emplace(entry.Caption, static_cast<int>(files_.size()));
  if (added) {
    ListedFile& file = files_.emplace_back();
    file.Path = entry.Caption;
    file.Width = entry.Width;
    file.Height = entry.Height;
    file.Size = entry.Size;
  }
  return at->second;
}

void FoundGroups::AddPair(const ImageEntry& first, const ImageEntry& second, double score) {
  const int a = FileNumber(first);
  const int b = FileNumber(second);
  pairs_.push_back({a, b, score});
}

void FoundGroups::Settle() {
  for (ListedFile& file : files_) {
    struct stat st {};
    // A file that cannot be stat'ed gets no age and no Shown, and Regroup drops all its pairs.
    if (::stat(file.Path.c_str(), &st) != 0) {
      file.Gone = true;  // went during the run: nothing to show or delete
      continue;
    }
    const FileStamp stamp = StampOf(st);
    file.ModifiedNs = stamp.ModifiedNs;
    file.Shown = LookAtShownFile(std::filesystem::path(file.Path), stamp);
  }
  // Grouping after the stat pass lets the ages count in BetterCopy and keeps gone files out.
  Regroup();
}

void FoundGroups::Clear() {
  files_.clear();
  numbers_.clear();
  pairs_.clear();
  groups_.clear();
}

void FoundGroups::Regroup() {
  std::vector<CopyFacts> facts;
  facts.reserve(files_.size());
  for (const ListedFile& f : files_) {
    // The product is taken in 64 bits: 50000 × 50000 is 2.5e9, above the int range.
    facts.push_back({static_cast<std::uint64_t>(f.Width) * static_cast<std::uint64_t>(f.Height),
                     f.Size, f.ModifiedNs});
  }
  // Pairs touching a gone file are erased from pairs_ for good, so PairCount shrinks and later
  // regroups never see them.
  std::erase_if(pairs_, [&](const ScoredPair& p) {
    return files_[static_cast<std::size_t>(p.First)].Gone ||
           files_[static_cast<std::size_t>(p.Second)].Gone;
  });
  groups_ = GroupFiles(facts, pairs_);
}

void FoundGroups::SetMarked(int file, bool marked) {
  // Numbers outside files_ are ignored.
  if (file >= 0 && file < static_cast<int>(files_.size())) {
    files_[static_cast<std::size_t>(file)].Marked = marked;
  }
}

void FoundGroups::MarkAllButReferences() {
  // Only grouped files are touched; marks on other files stay as they are.
  for (const FileGroup& g : groups_) {
    SetMarked(g.Reference, false);
    for (const GroupedFile& f : g.Others) SetMarked(f.File, true);
  }
}

void FoundGroups::ClearMarks() {
  // Unlike InvertMarks and the counts, this reaches every listed file, grouped or not.
  for (ListedFile& f : files_) f.Marked = false;
}

void FoundGroups::InvertMarks() {
  const auto flip = [&](int k) {
    ListedFile& f = files_[static_cast<std::size_t>(k)];
    f.Marked = !f.Marked;
  };
  // Each file is in at most one group, so each is flipped once.
  for (const FileGroup& g : groups_) {
    flip(g.Reference);
    for (const GroupedFile& o : g.Others) flip(o.File);
  }
}

int FoundGroups::MarkedCount() const {
  int count = 0;
  // Only grouped files are counted, as in MarkedBytes and InvertMarks.
  for (const FileGroup& g : groups_) {
    count += files_[static_cast<std::size_t>(g.Reference)].Marked ? 1 : 0;
    for (const GroupedFile& o : g.Others) count += files_[static_cast<std::size_t>(o.File)].Marked;
  }
  return count;
}

std::uintmax_t FoundGroups::MarkedBytes() const {
  std::uintmax_t bytes = 0;
  const auto add = [&](int k) {
    const ListedFile& f = files_[static_cast<std::size_t>(k)];
    if (f.Marked) bytes += f.Size;
  };
  for (const FileGroup& g : groups_) {
    add(g.Reference);
    for (const GroupedFile& o : g.Others) add(o.File);
  }
  return bytes;
}

std::vector<FileProblem> FoundGroups::RemoveMarked(const FileRemoval& removal) {
  std::vector<FileProblem> problems;
  for (const FileGroup& g : groups_) {
    std::vector<int> members{g.Reference};
    for (const GroupedFile& o : g.Others) members.push_back(o.File);
    // The entries the kept files' names lead to now.
    std::vector<EntryId> kept;
    // Kept entries are gathered before any removal in the group. A kept file whose entry cannot be
    // found adds nothing, so it protects no name.
    for (const int k : members) {
      const ListedFile& f = files_[static_cast<std::size_t>(k)];
      if (f.Marked) continue;
      const std::optional<EntryId> entry =
          f.Shown.Known ? std::optional<EntryId>(f.Shown.Final) : FinalEntryOf(f.Path);
      if (entry) kept.push_back(*entry);
    }
    for (const int k : members) {
      ListedFile& f = files_[static_cast<std::size_t>(k)];
      if (!f.Marked) continue;
      // Removing a link loses nothing; a name of a kept file's own entry would.
      if (f.Shown.Known && !f.Shown.IsLink &&
          std::find(kept.begin(), kept.end(),
                    EntryId{f.Shown.Place.FolderId, f.Shown.Place.Name}) != kept.end()) {
        problems.push_back({f.Path, texts::kKeptFileItself});
        continue;
      }
      const RemovalResult result = removal(f.Shown);
      // A result with no reason counts as gone too. A gone file is unmarked so that the counts
      // drop it.
      if (result.Removed || result.Reason.empty()) {
        f.Gone = true;
        f.Marked = false;
      } else {
        // With a reason given, the file stays marked and stays in its group.
        problems.push_back({f.Path, result.Reason});
      }
    }
  }
  // Groups are rebuilt from the remaining pairs. Removing a reference can regroup its former
  // members or leave them out.
  Regroup();
  return problems;
}

}  // namespace velmora
