/*
 * Checks how similar files are grouped around the best file in each group. GroupFiles takes
 * per-file facts and scored pairs and returns groups, each with a reference file and the other
 * files with their scores; Text renders those groups as letters so each case fits in one string.
 * MarkWorld writes six JPEGs to a temporary folder, feeds four pairs into FoundGroups and settles
 * it. The last two tests then drive its marking commands and its removal of marked files, which
 * deletes them from disk and regroups the files that are left.
 */
#include "search/file_groups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

// Groups as text: "reference:other other|reference:other", files by letter
// (file k is 'a' + k).
std::string Text(const std::vector<FileGroup>& groups) {
  std::string text;
  for (const FileGroup& g : groups) {
    if (!text.empty()) text += '|';
    text += static_cast<char>('a' + g.Reference);
    text += ':';
    // Others are written in the order GroupFiles returns them, so each expected string also fixes
    // that order.
    for (const GroupedFile& f : g.Others) text += static_cast<char>('a' + f.File);
  }
  return text;
}

// Files better in the order of `ranks` (0 the best): fewer pixels further down.
std::vector<CopyFacts> Ranked(const std::vector<int>& ranks) {
  std::vector<CopyFacts> files;
  // Only the pixel count varies, so rank decides. For example, Ranked({1, 0}) gives a 999 and b
  // 1000 pixels, so b becomes the reference and the result is "b:a".
  for (const int r : ranks) files.push_back({static_cast<std::uint64_t>(1000 - r), 500, 0});
  return files;
}

TEST(GroupFiles, EachFileWithTheBestReferenceItIsSimilarTo) {
  const struct {
    const char* name;
    std::vector<CopyFacts> files;
    std::vector<ScoredPair> pairs;
    std::string groups;
  } cases[] = {
      {"no pairs, no groups", Ranked({0, 1, 2}), {}, ""},
      {"one pair: the better is the reference", Ranked({1, 0}), {{0, 1, 0.9}}, "b:a"},
      {"a chain a~b~c, a the best and not similar to c: c is left alone",
       Ranked({0, 1, 2}),
       {{0, 1, 0.9}, {1, 2, 0.9}},
       "a:b"},
      {"a chain whose middle is the best holds all three",
       Ranked({1, 0, 2}),
       {{0, 1, 0.9}, {1, 2, 0.9}},
       "b:ac"},
      {"similar only to a member: a group of its own with its own mate",
       Ranked({0, 1, 2, 3}),
       {{0, 1, 0.9}, {1, 2, 0.9}, {2, 3, 0.9}},
       "a:b|c:d"},
      {"two references similar to one file: the better one takes it",
       Ranked({1, 0, 2, 3}),
       {{0, 2, 0.9}, {1, 2, 0.8}, {0, 3, 0.9}},
       "a:d|b:c"},
      {"a file similar to two groups' references goes to the better",
       Ranked({0, 1, 2, 3, 4}),
       {{0, 2, 0.9}, {1, 3, 0.9}, {1, 4, 0.95}, {0, 4, 0.7}},
       "a:ce|b:d"},
      {"equal files: the first listed is the reference",
       {{1000, 500, 7}, {1000, 500, 7}, {1000, 500, 7}},
       {{1, 2, 1.0}, {0, 2, 1.0}, {0, 1, 1.0}},
       "a:bc"},
      {"more bytes, then the older file",
       {{1000, 400, 1}, {1000, 500, 9}, {1000, 500, 8}},
       {{0, 1, 0.9}, {0, 2, 0.9}, {1, 2, 0.9}},
       "c:ab"},
      {"groups in the order of their references",
       Ranked({3, 2, 1, 0}),
       {{2, 3, 0.9}, {0, 1, 0.9}},
       "b:a|d:c"},
      {"pairs naming no file are passed over",
       Ranked({0, 1}),
       {{0, 5, 0.9}, {-1, 1, 0.9}, {1, 1, 1.0}},
       ""},
  };
  // The case name is printed on failure so the failing case can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(Text(GroupFiles(c.files, c.pairs)), c.groups) << c.name;
}

TEST(GroupFiles, EachFileKeepsItsScoreWithTheReference) {
  // Pairs may come in either direction, as with (2, 0). The b~c score of 0.5 is not kept, because
  // each file keeps only its score with the reference a: 0.875 for b and 0.75 for c, listed b
  // before c.
  const auto groups = GroupFiles(Ranked({0, 1, 2}), {{1, 2, 0.5}, {2, 0, 0.75}, {0, 1, 0.875}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Reference, 0);
  ASSERT_EQ(groups[0].Others.size(), 2u);
  EXPECT_EQ(groups[0].Others[0].Score, 0.875);
  EXPECT_EQ(groups[0].Others[1].Score, 0.75);
}

// Files a..f on disk, listed with the pixels given (a the best); pairs a~b,
// a~c, d~e, e~f make the groups a:bc and d:e (f is like e only).
struct MarkWorld {
  test::TempDir dir;
  FoundGroups groups;
  std::vector<ImageEntry> entries;

  MarkWorld() {
    // Width is the pixel count because Height is 1, so a (100) ranks best and f (50) worst. Every
    // Size is 1000, so three marked files come to 3000 bytes.
    const int pixels[] = {100, 90, 80, 70, 60, 50};
    for (int k = 0; k < 6; ++k) {
      ImageEntry& e = entries.emplace_back();
      // Caption holds the written file's path, and Letter reads the letter back from that path's
      // stem, so letters are read from the stored paths rather than from file numbers.
      e.Caption = test::WriteJpeg(dir / (std::string(1, static_cast<char>('a' + k)) + ".jpg"), 8, 8,
                                  test::PhotoLike(8, 8, static_cast<unsigned>(k)))
                      .string();
      e.Width = pixels[k];
      e.Height = 1;
      e.Size = 1000;
    }
    for (const auto& [a, b] : {std::pair{0, 1}, {0, 2}, {3, 4}, {4, 5}}) {
      groups.AddPair(entries[static_cast<std::size_t>(a)], entries[static_cast<std::size_t>(b)],
                     0.9);
    }
    // Settle runs once all four pairs are added, before Groups() or Files() is read.
    groups.Settle();
  }
  // The marked files' letters, in the groups' order.
  std::string Marks() const {
    std::string text;
    for (const FileGroup& g : groups.Groups()) {
      // Looping over a one-element list lets the reference be checked by the same code as the
      // others.
      for (int k : {g.Reference}) {
        if (groups.Files()[static_cast<std::size_t>(k)].Marked) text += Letter(k);
      }
      for (const GroupedFile& o : g.Others) {
        if (groups.Files()[static_cast<std::size_t>(o.File)].Marked) text += Letter(o.File);
      }
    }
    return text;
  }
  std::string Letter(int file) const {
    return std::filesystem::path(groups.Files()[static_cast<std::size_t>(file)].Path).stem();
  }
  int Number(char letter) const {
    for (std::size_t k = 0; k < groups.Files().size(); ++k) {
      if (Letter(static_cast<int>(k)) == std::string(1, letter)) return static_cast<int>(k);
    }
    // A letter that names no file gives -1.
    return -1;
  }
};

TEST(FoundGroups, MarkingCommands) {
  MarkWorld w;
  ASSERT_EQ(w.groups.Groups().size(), 2u);
  EXPECT_EQ(w.Marks(), "");
  w.groups.MarkAllButReferences();
  // Only the references a and d stay unmarked. f belongs to no group, because it is similar only
  // to e and e sits in d's group, so f is never marked.
  EXPECT_EQ(w.Marks(), "bce");
  EXPECT_EQ(w.groups.MarkedCount(), 3);
  EXPECT_EQ(w.groups.MarkedBytes(), 3000u);
  w.groups.SetMarked(w.Number('b'), false);
  w.groups.SetMarked(w.Number('a'), true);
  EXPECT_EQ(w.Marks(), "ace");
  w.groups.InvertMarks();
  // Inverting "ace" over the grouped files a to e gives "bd"; f, outside every group, stays
  // unmarked.
  EXPECT_EQ(w.Marks(), "bd");
  w.groups.MarkAllButReferences();  // references unmarked again
  EXPECT_EQ(w.Marks(), "bce");
  w.groups.ClearMarks();
  EXPECT_EQ(w.Marks(), "");
  EXPECT_EQ(w.groups.MarkedCount(), 0);
}

// The marked files go to the trash; a group left with one file goes, and
// one whose reference went is made anew from the pairs that are left.
TEST(FoundGroups, RemovingMarkedFilesRegroupsWhatIsLeft) {
  MarkWorld w;
  w.groups.SetMarked(w.Number('b'), true);
  w.groups.SetMarked(w.Number('c'), true);
  w.groups.SetMarked(w.Number('d'), true);
  // After b and c go, a's group holds only a and is dropped. d's group lost its reference, so it
  // is rebuilt from the e~f pair, with e (60 pixels) as the reference over f (50).
  EXPECT_TRUE(w.groups.RemoveMarked().empty());
  EXPECT_EQ(w.dir.Stems(), (std::vector<std::string>{"a", "e", "f"}));
  ASSERT_EQ(w.groups.Groups().size(), 1u);
  const FileGroup& left = w.groups.Groups()[0];
  EXPECT_EQ(w.Letter(left.Reference), "e");
  ASSERT_EQ(left.Others.size(), 1u);
  EXPECT_EQ(w.Letter(left.Others[0].File), "f");
  EXPECT_EQ(w.groups.MarkedCount(), 0);
}

}  // namespace
}  // namespace velmora
