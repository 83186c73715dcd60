// velmora-find on a real folder of pictures written by libjpeg: its options
// good and bad, each output format, a clean-up after its dry run, and a
// damaged cache. The program runs in this process through FindMain, with
// its streams in temporary files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cache/signature_cache.h"
#include "engine/number_format.h"
#include "find/finder.h"
#include "tests/find/find_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora::test {
namespace fs = std::filesystem;
namespace {

struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::getc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Replaces every "$D" in `text` by `dir`, and every "$K(name)" by the size
// text of the file name.jpg there.
std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("$K(")) != std::string::npos;) {
    const std::size_t end = text.find(')', at);
    const fs::path file = fs::path(dir) / (text.substr(at + 3, end - at - 3) + ".jpg");
    text.replace(at, end + 1 - at, SizeText(fs::file_size(file), "."));
  }
  for (std::size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// Scores below 1 of the near-duplicates depend on the pictures' every
// pixel; they are written "0.9~" here: in a group's score column, at the
// start of a pair's line, and after "score ".
std::string MaskScores(const std::string& text) {
  static const std::regex column("^0\\.9[0-9]{0,2} +", std::regex::multiline);
  static const std::regex field("(^|score )(0\\.9)[0-9]{0,2}(?=[\t)])", std::regex::multiline);
  return std::regex_replace(std::regex_replace(text, column, "0.9~   "), field, "$1$2~");
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFindFolder(dir);
    // The window's cache of this test, never the user's.
    setenv("XDG_CACHE_HOME", cacheHome.path().c_str(), 1);
  }

  Outcome Find(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> expanded;
    for (const std::string& a : args) expanded.push_back(Expand(a, dir.path().string()));
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    const std::string text = Expand(input, dir.path().string());
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    Outcome o;
    o.Status = find::FindMain(expanded, {.Out = out, .Err = err, .In = in});
    o.Out = ReadAll(out);
    o.Err = ReadAll(err);
    for (std::FILE* f : {out, err, in}) std::fclose(f);
    return o;
  }

  std::string D() const { return dir.path().string(); }

  TempDir dir;
  TempDir cacheHome;
};

// Standard error of every run over the folder: the file that is no JPEG,
// then the window's report of the one that does not decode.
const char kFolderErrors[] =
    "velmora-find: skipped $D/notes.jpg: not a readable JPEG file\n"
    "Не удалось открыть или декодировать файлы, их пары пропущены:\n"
    "$D/huge.jpg: JPEG error #54\n";

// Preset 2 finds the three names of scene a and the two of scene b.
const char kPreset2Pairs[] =
    "0.9~\t$D/a1.jpg\t$D/a2.jpg\n"
    "1\t$D/a1.jpg\t$D/a3.jpg\n"
    "0.9~\t$D/a2.jpg\t$D/a3.jpg\n"
    "0.9~\t$D/b1.jpg\t$D/b2.jpg\n";

TEST_F(FindTest, OptionsAndOutputFormats) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, scores masked; "*" for any
    std::string err;  // exact; "~text" for text somewhere in it
    std::string input = {};
  };
  const std::string kUsage = "Try 'velmora-find --help' for more information.\n";
  const auto usage = [&](const std::string& message) {
    return "velmora-find: " + message + "\n" + kUsage;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "velmora-find 1.2\n", ""},
      {{"--help"}, 0, "*", ""},
      {{}, 2, "", usage("no PATH given")},
      {{"--bogus", "$D"}, 2, "", usage("unknown option '--bogus'")},
      {{"--points"}, 2, "", usage("option '--points' needs a value")},
      {{"--points", "abc", "$D"}, 2, "", usage("'abc' is not a valid integer value")},
      {{"--points", "0", "$D"}, 2, "", usage("--points must lie in 1..500, not '0'")},
      {{"--points=501", "$D"}, 2, "", usage("--points must lie in 1..500, not '501'")},
      {{"--directions", "361", "$D"}, 2, "", usage("--directions must lie in 1..360, not '361'")},
      {{"--sensitivity", "1.5", "$D"}, 2, "",
       usage("--sensitivity must lie above 0 and at most 1, not '1.5'")},
      {{"--sensitivity", "0.5x", "$D"}, 2, "", usage("'0.5x' is not a valid floating point value")},
      {{"--preset", "4", "$D"}, 2, "", usage("--preset must be 1, 2 or 3, not '4'")},
      {{"--pairs", "--json", "$D"}, 2, "", usage("--pairs and --json cannot be used together")},
      {{"--cache", "x", "--no-cache", "$D"}, 2, "",
       usage("--cache and --no-cache cannot be used together")},
      {{"--keep", "larger", "$D"}, 2, "", usage("--keep needs --delete-second")},
      {{"--delete-second", "--keep", "biggest", "$D"}, 2, "",
       usage("--keep must be larger, older or first, not 'biggest'")},
      {{"--dry-run", "$D"}, 2, "", usage("--dry-run needs --delete-second")},
      {{"-0", "$D"}, 2, "", usage("--null needs --pairs or --files-from")},
      {{"--files-from", "$D/no-such-list"}, 2, "",
       usage("cannot read $D/no-such-list: No such file or directory")},
      // The default preset (1) finds the copy alone.
      {{"--pairs", "$D"}, 0, "1\t$D/a1.jpg\t$D/a3.jpg\n", kFolderErrors},
      {{"--pairs", "--preset", "2", "$D"}, 0, kPreset2Pairs, kFolderErrors},
      // The expert settings, with a comma or a point, or as --name=value.
      {{"--pairs", "--points", "300", "--directions", "30", "--sensitivity", "0,9", "$D"}, 0,
       kPreset2Pairs, kFolderErrors},
      {{"--pairs", "--points=300", "--directions=30", "--sensitivity=0.9", "$D"}, 0, kPreset2Pairs,
       kFolderErrors},
      // A preset's point count changed: 300 points would find the same.
      {{"--pairs", "--preset", "2", "--sensitivity", "1", "$D"}, 0, "1\t$D/a1.jpg\t$D/a3.jpg\n",
       kFolderErrors},
      // Names from a list, one a line or ended by zero bytes; missing and
      // foreign names said at the end.
      {{"--pairs", "--preset", "2", "--files-from", "-"}, 0,
       "1\t$D/a1.jpg\t$D/a3.jpg\n0.9~\t$D/b1.jpg\t$D/b2.jpg\n",
       "velmora-find: skipped $D/missing.jpg: No such file or directory\n"
       "velmora-find: skipped $D/readme.txt: not a .jpg or .jpeg name\n",
       "$D/a1.jpg\n$D/missing.jpg\n\n$D/a3.jpg\n$D/readme.txt\n$D/b1.jpg\n$D/b2.jpg\n"},
      {{"--pairs", "-0", "--files-from", "-"}, 0,
       std::string("1\0$D/a1.jpg\0$D/a3.jpg\0", 22), "",
       std::string("$D/a1.jpg\0$D/a3.jpg\0", 20)},
      // Groups for people: each group's files in list order, with their score
      // to its first file, size in pixels and in kilobytes.
      {{"--preset", "2", "$D"}, 0,
       "       160x120  $K(a1)  $D/a1.jpg\n"
       "0.9~   160x120  $K(a2)  $D/a2.jpg\n"
       "1      160x120  $K(a3)  $D/a3.jpg\n"
       "\n"
       "       160x120  $K(b1)  $D/b1.jpg\n"
       "0.9~   160x120  $K(b2)  $D/b2.jpg\n",
       kFolderErrors},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Find(c.args, c.input);
    EXPECT_EQ(o.Status, c.status);
    if (c.out == "*") {
      EXPECT_FALSE(o.Out.empty());
    } else {
      EXPECT_EQ(MaskScores(o.Out), Expand(c.out, D()));
    }
    EXPECT_EQ(o.Err, Expand(c.err, D()));
  }
}

// JSON: one object a line per pair, in the order found, with each file's
// facts and the exact score; then the summary.
TEST_F(FindTest, JsonReport) {
  const Outcome o = Find({"--json", "--preset", "2", "--no-cache", "$D"});
  EXPECT_EQ(o.Status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = o.Out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(o.Out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 5u) << o.Out;
  const std::regex pair(
      R"re(\{"type":"pair","score":(1|0\.9[0-9]+),"first":\{"path":"([^"]+)","size":([0-9]+),"width":160,"height":120,"mtime":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"\},"second":\{"path":"([^"]+)","size":[0-9]+,"width":160,"height":120,"mtime":"[^"]+"\}\})re");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a1", "a2"}, {"a1", "a3"}, {"a2", "a3"}, {"b1", "b2"}};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[k], m, pair)) << lines[k];
    EXPECT_EQ(m[2].str(), D() + "/" + expected[k].first + ".jpg");
    EXPECT_EQ(m[3].str(), std::to_string(fs::file_size(m[2].str())));
    EXPECT_EQ(m[4].str(), D() + "/" + expected[k].second + ".jpg");
  }
  EXPECT_TRUE(std::regex_match(
      lines[4],
      std::regex(Expand(
          R"re(\{"type":"summary","files_listed":7,"files_skipped":\[\{"path":"$D/notes.jpg","reason":"not a readable JPEG file"\},\{"path":"$D/huge.jpg","reason":"JPEG error #54"\}\],"pairs_compared":15,"pairs_found":4,"seconds":[0-9]+\.[0-9]{3},"stopped":false\})re",
          D()))))
      << lines[4];
}

// A clean-up keeping the larger file of each pair, with a read-only copy:
// the dry run says what the real run then does, and deletes nothing.
TEST_F(FindTest, CleanUpAfterItsDryRun) {
  // a2 is scene a at a larger size, so "larger" keeps it over a1.
  WriteScene(dir, "a2.jpg", 0, 90, 1.25);
  ::chmod((dir / "b2.jpg").c_str(), 0444);
  const std::vector<std::string> before = dir.Stems();
  const std::vector<std::string> args = {"--delete-second", "--keep", "larger", "--preset", "2",
                                         "--no-cache", "$D"};

  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const Outcome dry = Find(dryArgs);
  EXPECT_EQ(dry.Status, 1) << "b2 would stay";
  EXPECT_EQ(MaskScores(dry.Out),
            Expand("would delete: $D/a1.jpg (kept $D/a2.jpg, score 0.9~)\n"
                   "would delete: $D/a3.jpg (kept $D/a2.jpg, score 0.9~)\n"
                   "would not delete: $D/b2.jpg: файл защищён от записи (kept $D/b1.jpg, score 0.9~)\n"
                   "2 files would be deleted, 1 could not be\n",
                   D()));
  EXPECT_EQ(dir.Stems(), before);

  const Outcome real = Find(args);
  EXPECT_EQ(real.Status, 1);
  EXPECT_EQ(MaskScores(real.Out),
            Expand("deleted: $D/a1.jpg (kept $D/a2.jpg, score 0.9~)\n"
                   "deleted: $D/a3.jpg (kept $D/a2.jpg, score 0.9~)\n"
                   "not deleted: $D/b2.jpg: файл защищён от записи (kept $D/b1.jpg, score 0.9~)\n"
                   "2 files deleted, 1 could not be deleted\n",
                   D()));
  EXPECT_NE(real.Err.find(Expand("Не удалось удалить файлы:\n$D/b2.jpg: файл защищён от записи\n",
                                 D())),
            std::string::npos)
      << real.Err;
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a2", "b1", "b2", "c1", "huge", "notes",
                                                   "readme"}));
}

// A cache that is no database: the run is the one without a cache, the
// damaged file is kept beside it under a name that says so, and a fresh
// cache takes its place.
TEST_F(FindTest, DamagedCache) {
  const fs::path folder = cacheHome / "velmora";
  const fs::path cache = folder / "signatures.sqlite";
  fs::create_directory(folder);
  const std::vector<std::uint8_t> damage(10000, 'x');
  WriteBytes(cache, damage);
  const Outcome without = Find({"--pairs", "--preset", "2", "--no-cache", "$D"});
  const Outcome with = Find({"--pairs", "--preset", "2", "$D"});  // the window's cache file
  EXPECT_EQ(with.Status, 0);
  EXPECT_EQ(with.Out, without.Out);
  EXPECT_EQ(with.Err.find("velmora: the signature cache " + cache.string() + " was damaged"), 0u)
      << with.Err;
  std::vector<fs::path> kept;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("signatures.damaged-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadBytes(kept[0]), damage);
  EXPECT_NE(with.Err.find("it is kept as " + kept[0].string()), std::string::npos) << with.Err;
  std::string warned;
  EXPECT_TRUE(SignatureCache::Open(cache, {.Warn = [&](const std::string& line) { warned = line; }}));
  EXPECT_EQ(warned, "") << "a working cache in its place";
}

}  // namespace
}  // namespace velmora::test
