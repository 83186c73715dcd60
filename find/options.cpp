/*
 * Turns velmora-find's arguments into FindOptions and supplies its help and version texts.
 * ParseOptions matches each argument against the option table and hands values to small
 * converters, which turn every bad value into a UsageError. It then builds the settings from the
 * preset and any single settings, and rejects option combinations that do not go together.
 */
#include "find/options.h"

#include <optional>
#include <string_view>

#include "velmora/version.h"

namespace velmora::find {
namespace {

// Every option, with its one-letter form where it has one.
struct OptionForm {
  std::string_view Long;
  char Short;
  bool TakesValue;
};
// A Short of 0 means the option has only its long form.
constexpr OptionForm kOptions[] = {
    {"--files-from", 0, true}, {"--null", '0', false},      {"--preset", 0, true},
    {"--points", 0, true},     {"--directions", 0, true},   {"--sensitivity", 0, true},
    {"--no-cache", 0, false},  {"--cache", 0, true},        {"--pairs", 0, false},
    {"--json", 0, false},      {"--quiet", 'q', false},     {"--delete-second", 0, false},
    {"--keep", 0, true},       {"--dry-run", 0, false},     {"--help", 'h', false},
    {"--version", 'V', false},
};

const OptionForm* FindForm(std::string_view name) {
  for (const OptionForm& o : kOptions) {
    // The o.Short test stops a two-character name whose second character is a zero byte from
    // matching the first option that has no short form.
    if (name == o.Long || (name.size() == 2 && name[0] == '-' && name[1] == o.Short && o.Short)) {
      return &o;
    }
  }
  return nullptr;
}

// A count setting as its box takes it: "'x' is not a valid integer value"
// for what is no integer (ConversionError, with the page's text), the range
// for a number outside it.
int CountSetting(Setting s, std::string_view option, const std::string& text) {
  std::optional<int> value;
  try {
    // Text that is no integer throws ConversionError, whose message is kept as the usage message.
    value = TypedCountValue(s, text);
  } catch (const ConversionError& e) {
    throw UsageError(e.what());
  }
  // An empty value means a number outside the setting's range, and the message quotes that range,
  // e.g. "--points must lie in 1..500, not '900'".
  if (!value) {
    const SettingRange r = RangeOf(s);
    throw UsageError(std::string(option) + " must lie in " + std::to_string(r.Min) + ".." +
                     std::to_string(r.Max) + ", not '" + text + "'");
  }
  return *value;
}

// The sensitivity as its box takes it (0 < x <= 1; the comma or the point
// before the decimals).
int SensitivitySetting(std::string_view option, const std::string& text) {
  std::optional<int> value;
  try {
    value = TypedSensitivityValue(text, ".");
  } catch (const ConversionError& e) {
    throw UsageError(e.what());
  }
  if (!value) {
    throw UsageError(std::string(option) + " must lie above 0 and at most 1, not '" + text + "'");
  }
  return *value;
}

int PresetNumber(std::string_view option, const std::string& text) {
  std::optional<int> value;
  try {
    // The point count's parser does the integer check, so a preset is read like any count. A value
    // that range refuses, or one above 3, is refused, so 4 gives "--preset must be 1, 2 or 3, not
    // '4'".
    value = TypedCountValue(Setting::PointCount, text);
  } catch (const ConversionError& e) {
    throw UsageError(e.what());
  }
  if (!value || *value > 3) throw UsageError(std::string(option) + " must be 1, 2 or 3, not '" + text + "'");
  return *value;
}

Keep KeepValue(std::string_view option, const std::string& text) {
  // The words are matched exactly and case-sensitively, so "Larger" is refused.
  if (text == "first") return Keep::First;
  if (text == "larger") return Keep::Larger;
  if (text == "older") return Keep::Older;
  throw UsageError(std::string(option) + " must be larger, older or first, not '" + text + "'");
}

}  // namespace

FindOptions ParseOptions(const std::vector<std::string>& args) {
  FindOptions o;
  int preset = 1;  // the window starts on its first preset
  std::optional<int> points, directions, sensitivity;
  bool pairs = false, json = false, cacheGiven = false, keepGiven = false;
  bool optionsEnd = false;
  // A later occurrence of an option overwrites an earlier one, so "--preset 2 --preset 3" uses 3.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument and anything not starting with '-' is a path, as is every
    // argument after "--".
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      o.Paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // --name=value as well as --name value.
    std::string_view name = arg;
    std::optional<std::string> value;
    // Only arguments starting with "--" are split, at their first '='. So "-q=1" is looked up
    // whole and reported unknown, while "--keep=a=b" gets the value "a=b".
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = std::string_view(arg).substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionForm* form = FindForm(name);
    if (form == nullptr) throw UsageError("unknown option '" + std::string(name) + "'");
    if (form->TakesValue && !value) {
      // The next argument becomes the value even when it starts with '-', so "--cache --json"
      // names a cache file "--json".
      if (i + 1 == args.size()) throw UsageError("option '" + arg + "' needs a value");
      value = args[++i];
    } else if (!form->TakesValue && value) {
      throw UsageError("option '" + std::string(name) + "' takes no value");
    }
    // Short and long forms reach the same branch through the table's long name.
    const std::string_view option = form->Long;
    if (option == "--files-from") {
      o.FilesFrom = *value;
      // An empty value, as from "--files-from=", is refused here.
      if (o.FilesFrom.empty()) throw UsageError("option '--files-from' needs a file");
    } else if (option == "--null") {
      o.Null = true;
    } else if (option == "--preset") {
      preset = PresetNumber(option, *value);
    } else if (option == "--points") {
      points = CountSetting(Setting::PointCount, option, *value);
    } else if (option == "--directions") {
      directions = CountSetting(Setting::DirectionCount, option, *value);
    } else if (option == "--sensitivity") {
      sensitivity = SensitivitySetting(option, *value);
    } else if (option == "--no-cache") {
      o.UseCache = false;
    } else if (option == "--cache") {
      o.CacheFile = *value;
      cacheGiven = true;
      if (o.CacheFile.empty()) throw UsageError("option '--cache' needs a file");
    } else if (option == "--pairs") {
      pairs = true;
    } else if (option == "--json") {
      json = true;
    } else if (option == "--quiet") {
      o.Quiet = true;
    } else if (option == "--delete-second") {
      o.DeleteSecond = true;
    } else if (option == "--keep") {
      o.KeepWhich = KeepValue(option, *value);
      keepGiven = true;
    } else if (option == "--dry-run") {
      o.DryRun = true;
    } else if (option == "--help") {
      o.Help = true;
    } else if (option == "--version") {
      o.Version = true;
    }
  }
  // Help and version skip the settings and every check below, so "--help --pairs --json" prints
  // the help rather than an error.
  if (o.Help || o.Version) return o;

  // A preset gives all three; a setting given on its own then changes one,
  // as the expert page does after a preset was chosen.
  o.Settings = {PresetValue(Setting::PointCount, preset),
                PresetValue(Setting::DirectionCount, preset),
                PresetValue(Setting::Sensitivity, preset)};
  // Single settings are applied after the preset, wherever they stand on the command line. So
  // "--points 200 --preset 3" gives 200 points with preset 3's directions and sensitivity.
  if (points) o.Settings.PointCount = *points;
  if (directions) o.Settings.DirectionCount = *directions;
  if (sensitivity) o.Settings.Sensitivity = *sensitivity;

  if (pairs && json) throw UsageError("--pairs and --json cannot be used together");
  if (pairs) o.Format = OutputFormat::Pairs;
  if (json) o.Format = OutputFormat::Json;
  if (cacheGiven && !o.UseCache) throw UsageError("--cache and --no-cache cannot be used together");
  // --null with --json and no --files-from is refused as well, since only the --pairs output uses
  // the zero byte.
  if (o.Null && !pairs && o.FilesFrom.empty()) {
    throw UsageError("--null needs --pairs or --files-from");
  }
  if (keepGiven && !o.DeleteSecond) throw UsageError("--keep needs --delete-second");
  if (o.DryRun && !o.DeleteSecond) throw UsageError("--dry-run needs --delete-second");
  // Names from --files-from alone are enough; a run needs at least one of the two sources.
  if (o.Paths.empty() && o.FilesFrom.empty()) throw UsageError("no PATH given");
  return o;
}

// Returned as one raw string literal, which FindMain writes to standard output unchanged.
std::string HelpText() {
  return R"(Usage: velmora-find [OPTIONS] PATH...
Finds visually similar and duplicate JPEG pictures among the files and folders
given, as the window of Velmora does when they are dropped onto it (folders
searched with all their sub-folders; files that are no readable JPEG skipped),
and prints what it found. It deletes nothing unless --delete-second is given.

What to search:
      --files-from FILE   read more names from FILE, one a line ("-": standard input)
  -0, --null              names in --files-from end with a zero byte; with --pairs,
                          output fields and records end with a zero byte too

How strictly (as on the page "Обработка"):
      --preset 1|2|3      1: identical wallpapers, photos (500 points, 50 directions,
                          sensitivity 0.99; the default), 2: processed photos
                          (300, 30, 0.9), 3: similar images (170, 17, 0.82)
      --points N          sample points per picture, 1..500
      --directions F      directions of the spiral of points, 1..360
      --sensitivity S     the score a pair must reach, above 0 and at most 1
                          (0.99 or 0,99)

Signature cache:
      --cache FILE        use FILE as the signature cache
      --no-cache          neither read nor write a cache
                          (default: $XDG_CACHE_HOME/velmora/signatures.sqlite,
                          the window's)

Output (standard output):
                          default: groups of similar files, one a line with its
                          score to the group's first file, its size in pixels
                          and in kilobytes; a blank line between groups
      --pairs             one pair a line: score TAB first TAB second, in the
                          order found
      --json              one JSON object a line per pair, then a summary object
  -q, --quiet             no progress on standard error (shown only on a terminal)

Cleaning up:
      --delete-second     delete the second file of every pair found for good (not
                          to the trash), as Shift+"Удалить" on every pair would;
                          later pairs of a deleted file are not compared
      --keep WHICH        which file of a pair stays: first (the default), larger
                          (more pixels, then more bytes) or older (earlier
                          modification time)
      --dry-run           say what would be deleted, delete nothing

  -h, --help              this text
  -V, --version           the version

Exit status: 0 done (with pairs or none), 1 an error ended the run or a file
could not be deleted, 2 bad usage, 130 interrupted (Ctrl-C, SIGTERM).
See velmora-find(1).
)";
}

std::string VersionText() {
  return std::string("velmora-find ") + kVersion + "\n";
}

}  // namespace velmora::find
