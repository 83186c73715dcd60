#pragma once
// What velmora-find prints on standard output, in the format chosen: groups
// for people, one pair a line, or JSON; and in a clean-up, what was done
// with each pair.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "find/options.h"

namespace velmora::find {

// A file of a found pair as the list holds it.
struct FileFacts {
  std::string Path;  // raw bytes
  std::uintmax_t Size = 0;
  int Width = 0;
  int Height = 0;
  std::optional<std::int64_t> ModifiedNs;  // none when the file could not be looked at
};

// What a clean-up did with the second file of a pair.
enum class Action {
  None,            // no clean-up
  Deleted,         // removed
  WouldDelete,     // a dry run: would be removed
  NotDeleted,      // could not be removed (Reason)
  WouldNotDelete,  // a dry run: could not be removed (Reason)
  AlreadyGone,     // gone before it could be removed
  SameFile,        // the first is the very same file: only the row is struck
  PassedOver,      // after the swap a picture could not be decoded: left as skipped
};
const char* ActionName(Action action);

struct PairRecord {
  double Score = 0;
  FileFacts First;   // in a clean-up: the file that stays
  FileFacts Second;  // in a clean-up: the file that goes
  Action What = Action::None;
  std::string Reason;  // for NotDeleted and WouldNotDelete
};

// A file that took no part, and why.
struct FileNote {
  std::string Path;
  std::string Reason;
};

// A member of a group of similar files; the first has no score.
struct GroupMember {
  FileFacts File;
  std::optional<double> Score;  // to the group's first file
};
using Group = std::vector<GroupMember>;

struct RunTotals {
  long long Listed = 0;    // files in the list when the run began
  long long Compared = 0;  // pairs compared
  long long Found = 0;     // pairs found
  double Seconds = 0;
  bool Stopped = false;  // interrupted before the end
  std::vector<FileNote> Skipped;
  // A clean-up: files deleted (or, in a dry run, that would be), and those not.
  long long Deleted = 0;
  std::vector<FileNote> NotDeleted;
};

class Output {
 public:
  // `terminal`: `out` is a terminal, where names are shown as text (a name's
  // control characters could otherwise steer the terminal).
  Output(std::FILE* out, const FindOptions& options, bool terminal = false);

  // One pair as it is found; written at once in every format but the groups.
  void Pair(const PairRecord& record);
  // The groups of similar files (the default format without a clean-up).
  void Groups(const std::vector<Group>& groups);
  // The end: the JSON summary, or a clean-up's totals for people.
  void End(const RunTotals& totals);

  // False once a write failed (a closed pipe, a full disk); Error() says why.
  bool Good() const { return good_; }
  int Error() const { return error_; }

 private:
  void Write(const std::string& text);

  std::FILE* out_;
  OutputFormat format_;
  bool null_;
  bool cleanUp_;
  bool dryRun_;
  bool terminal_;
  bool good_ = true;
  int error_ = 0;
};

// "2024-05-01T12:34:56Z".
std::string UtcTimeText(std::int64_t ns);

}  // namespace velmora::find
