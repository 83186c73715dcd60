#pragma once
// Runs a program of the build as a user runs it: its own process, its
// standard streams through pipes, its exit status.

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::test {

struct ProgramResult {
  int Status = -1;  // the exit status, or 128 + the signal that ended it
  std::string Out;
  std::string Err;
};

class RunningProgram {
 public:
  // Starts `argv` (argv[0] a path) with `input` on its standard input. A
  // `pipeCapacity` above 0 makes its standard output's pipe that small, so
  // that the program waits in its writes until they are read.
  explicit RunningProgram(const std::vector<std::string>& argv, const std::string& input = {},
                          int pipeCapacity = 0);
  // A program still running is killed.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output up to and with the next line break ("" at its end).
  std::string ReadLine();
  void Signal(int signal);
  // Reads both streams to their end and waits for the program's end.
  ProgramResult Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outRead_;  // read ahead of ReadLine's line
};

inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& input = {}) {
  return RunningProgram(argv, input).Finish();
}

}  // namespace velmora::test
