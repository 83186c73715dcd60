#pragma once
// velmora-find's whole run: the names gathered as a drop gathers them, the
// window's comparison run over them with every pair skipped (or, in a
// clean-up, decided as Delete would decide it), the output, and the exit
// status.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "find/options.h"

namespace velmora::find {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // an error ended the run, or a file could not be deleted
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

struct FindStreams {
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  std::FILE* In = stdin;  // for --files-from -
  bool OutIsTerminal = false;
  bool ErrIsTerminal = false;  // progress is drawn only then
  int Columns = 80;            // of the terminal
  // Asked between units of work: true once the user asked the run to end.
  std::function<bool()> Interrupted = [] { return false; };
};

// The whole program after its start: the arguments read (--help,
// --version, a usage error), the run, every error turned into its message
// on the error stream. Returns the exit status.
int FindMain(const std::vector<std::string>& args, const FindStreams& streams);

// Runs the options; returns the exit status. Throws UsageError for names
// that cannot be read (--files-from), and what an unexpected error throws.
int RunFind(const FindOptions& options, const FindStreams& streams);

// The names of a --files-from list: one a line, or each ended by a zero
// byte; empty names are passed over.
std::vector<std::string> ReadNames(std::FILE* in, bool nullEnded);

}  // namespace velmora::find
