/*
 * Turns found pairs, groups and run totals into text on one stream, in the format the options
 * chose. An Output is built once from the options; Pair is called for each pair as it is found,
 * Groups once with the gathered groups, and End last with the totals. Every piece goes through
 * Write, which flushes at once, and after the first failed write or flush drops all later text and
 * keeps errno for Error(). Names go through DisplayName in the people's lines, and in pair lines
 * only when the stream is a terminal.
 */
#include "find/output.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "engine/display_name.h"
#include "engine/number_format.h"
#include "find/json.h"

namespace velmora::find {
namespace {

std::string ScoreText(double score) {
  return FormatScore(score, ".");
}

// mtime is null when the file's time is unknown; when gmtime_r fails it becomes an empty JSON
// string.
std::string JsonFile(const FileFacts& f) {
  return "{\"path\":" + JsonString(f.Path) + ",\"size\":" + std::to_string(f.Size) +
         ",\"width\":" + std::to_string(f.Width) + ",\"height\":" + std::to_string(f.Height) +
         ",\"mtime\":" + (f.ModifiedNs ? "\"" + UtcTimeText(*f.ModifiedNs) + "\"" : "null") + "}";
}

// The comma test works because text starts as "[", so its size passes 1 only after the first
// object; an empty list gives "[]".
std::string JsonNotes(const std::vector<FileNote>& notes) {
  std::string text = "[";
  for (const FileNote& n : notes) {
    if (text.size() > 1) text += ',';
    text += "{\"path\":" + JsonString(n.Path) + ",\"reason\":" + JsonString(n.Reason) + "}";
  }
  return text + "]";
}

// Only the two refusals carry a Reason, so only they get a "reason" field.
bool HasReason(Action a) {
  return a == Action::NotDeleted || a == Action::WouldNotDelete;
}

// One pair of a clean-up, for people.
std::string CleanUpLine(const PairRecord& r) {
  const std::string second = DisplayName(r.Second.Path);
  const std::string context =
      " (kept " + DisplayName(r.First.Path) + ", score " + ScoreText(r.Score) + ")\n";
  // None gives an empty string, and writing it prints nothing.
  switch (r.What) {
    case Action::Deleted:
      return "deleted: " + second + context;
    case Action::WouldDelete:
      return "would delete: " + second + context;
    case Action::NotDeleted:
      return "not deleted: " + second + ": " + r.Reason + context;
    case Action::WouldNotDelete:
      return "would not delete: " + second + ": " + r.Reason + context;
    case Action::AlreadyGone:
      return "already gone: " + second + context;
    case Action::SameFile:
      return "kept both names: " + second + " is the same file as " + DisplayName(r.First.Path) +
             "\n";
    case Action::PassedOver:
      return "passed over: " + second + " (a picture could not be decoded)\n";
    case Action::None:
      break;
  }
  return {};
}

// A text already as wide as `width` or wider is returned whole, never cut.
std::string Padded(std::string text, std::size_t width) {
  // The texts padded here are ASCII but for the " Кб" of sizes, which every
  // size has alike.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// These are the machine-readable action names of the pair lines and the JSON; None gives "none".
const char* ActionName(Action action) {
  switch (action) {
    case Action::Deleted: return "deleted";
    case Action::WouldDelete: return "would-delete";
    case Action::NotDeleted: return "not-deleted";
    case Action::WouldNotDelete: return "would-not-delete";
    case Action::AlreadyGone: return "already-gone";
    case Action::SameFile: return "same-file";
    case Action::PassedOver: return "passed-over";
    case Action::None: break;
  }
  return "none";
}

std::string UtcTimeText(std::int64_t ns) {
  // Rounds toward minus infinity, so a time before the epoch falls in the right second: ns = -1
  // gives (0)/1e9 - 1 = -1 s, while plain division would give 0.
  const time_t seconds = static_cast<time_t>(ns >= 0 ? ns / 1000000000 : (ns + 1) / 1000000000 - 1);
  tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return {};
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Output::Output(std::FILE* out, const FindOptions& options, bool terminal)
    : out_(out),
      format_(options.Format),
      null_(options.Null),
      cleanUp_(options.DeleteSecond),
      dryRun_(options.DryRun),
      terminal_(terminal) {}

// Flushing after each piece finds a closed pipe at the piece that failed. Once good_ is false
// nothing more is written.
void Output::Write(const std::string& text) {
  if (!good_) return;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
    good_ = false;
    error_ = errno;
  }
}

void Output::Pair(const PairRecord& r) {
  switch (format_) {
    case OutputFormat::Pairs: {
      // Fields are separated by a tab, or a zero byte with --null, and each record ends with a
      // newline or a zero byte.
      const char end = null_ ? '\0' : '\t';
      const auto name = [&](const std::string& path) {
        return terminal_ ? DisplayName(path) : path;
      };
      std::string line = ScoreText(r.Score) + end + name(r.First.Path) + end + name(r.Second.Path);
      // The action column appears only in a clean-up.
      if (cleanUp_) line += end + std::string(ActionName(r.What));
      line += null_ ? '\0' : '\n';
      Write(line);
      break;
    }
    case OutputFormat::Json: {
      std::string line = "{\"type\":\"pair\",\"score\":" + JsonNumber(r.Score) +
                         ",\"first\":" + JsonFile(r.First) + ",\"second\":" + JsonFile(r.Second);
      if (cleanUp_) {
        line += ",\"action\":\"" + std::string(ActionName(r.What)) + "\"";
        if (HasReason(r.What)) line += ",\"reason\":" + JsonString(r.Reason);
      }
      Write(line + "}\n");
      break;
    }
    // Without a clean-up a pair prints nothing here; it shows up later among the groups given to
    // Groups.
    case OutputFormat::Groups:
      if (cleanUp_) Write(CleanUpLine(r));
      break;
  }
}

void Output::Groups(const std::vector<Group>& groups) {
  std::string text;
  for (const Group& group : groups) {
    if (!text.empty()) text += '\n';
    // Columns are aligned within each group only: each is as wide as its widest dimensions or size
    // text.
    std::size_t dims = 0, size = 0;
    for (const GroupMember& m : group) {
      dims = std::max(dims, DimensionsText(m.File.Width, m.File.Height).size());
      size = std::max(size, SizeText(m.File.Size, ".").size());
    }
    for (const GroupMember& m : group) {
      // The first member has no score, so its score column is five blanks.
      text += Padded(m.Score ? ScoreText(*m.Score) : std::string(), 5) + "  " +
              Padded(DimensionsText(m.File.Width, m.File.Height), dims) + "  " +
              Padded(SizeText(m.File.Size, "."), size) + "  " + DisplayName(m.File.Path) + "\n";
    }
  }
  // All the groups go out in one write, with a blank line between groups.
  Write(text);
}

void Output::End(const RunTotals& t) {
  if (format_ == OutputFormat::Json) {
    char seconds[32];
    // Three decimals: 1.23456 s is written as 1.235.
    std::snprintf(seconds, sizeof seconds, "%.3f", t.Seconds);
    std::string line = "{\"type\":\"summary\",\"files_listed\":" + std::to_string(t.Listed) +
                       ",\"files_skipped\":" + JsonNotes(t.Skipped) +
                       ",\"pairs_compared\":" + std::to_string(t.Compared) +
                       ",\"pairs_found\":" + std::to_string(t.Found) + ",\"seconds\":" + seconds +
                       ",\"stopped\":" + (t.Stopped ? "true" : "false");
    if (cleanUp_) {
      line += std::string(",\"dry_run\":") + (dryRun_ ? "true" : "false") +
              ",\"files_deleted\":" + std::to_string(t.Deleted) +
              ",\"files_not_deleted\":" + JsonNotes(t.NotDeleted);
    }
    Write(line + "}\n");
  } else if (format_ == OutputFormat::Groups && cleanUp_) {
    std::string line = std::to_string(t.Deleted) +
                       (dryRun_ ? (t.Deleted == 1 ? " file would be deleted" : " files would be deleted")
                                : (t.Deleted == 1 ? " file deleted" : " files deleted"));
    if (!t.NotDeleted.empty()) {
      line += ", " + std::to_string(t.NotDeleted.size()) +
              (dryRun_ ? " could not be" : " could not be deleted");
    }
    if (t.Stopped) line += " (interrupted)";
    Write(line + "\n");
  }
}

}  // namespace velmora::find
