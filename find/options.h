#pragma once
// The command line of velmora-find: what to search, how strictly, what to
// print, and what to clean up.

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace velmora::find {

enum class OutputFormat {
  Groups,  // for people: the connected pairs as groups
  Pairs,   // one pair a line (or NUL-ended fields with --null)
  Json,    // one JSON object a line per pair, then a summary object
};

// Which file of a pair stays when its second file is deleted.
enum class Keep { First, Larger, Older };

struct FindOptions {
  std::vector<std::string> Paths;  // files and folders, as a drop gives them
  std::string FilesFrom;           // more names from this file ("-": standard input)
  bool Null = false;               // names and output records end with a zero byte
  ComparisonSettings Settings;     // the window's default preset unless given
  bool UseCache = true;
  std::string CacheFile;  // empty: the window's cache file
  OutputFormat Format = OutputFormat::Groups;
  bool Quiet = false;  // no progress
  bool DeleteSecond = false;
  Keep KeepWhich = Keep::First;
  bool DryRun = false;
  bool Help = false;
  bool Version = false;
};

// A command line that cannot be run; the message says why (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Settings take the window's
// ranges and text rules: a value that is no number gets the settings page's
// message, one out of range says the range.
FindOptions ParseOptions(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

}  // namespace velmora::find
