#pragma once
// A piece of a test run in a child process of its own: to drop privileges,
// to run two programs at once, or to kill one in the middle of its work.

#include <sys/types.h>

#include <functional>
#include <string>

namespace velmora::test {

class ChildProcess {
 public:
  // Forks; the child runs `body`, hands its result to the parent and exits
  // with status 0. Fork only while no other thread of the test runs.
  explicit ChildProcess(const std::function<std::string()>& body);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Kill();
  // Waits for the end: body's result, or "<exception in the child's part>",
  // "<exit status N>", "<signal N>" when it did not return normally.
  std::string Result();
  // After Result(): the exit status, or -1 when a signal ended the child.
  int ExitStatus() const { return exitStatus_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int exitStatus_ = -1;
};

}  // namespace velmora::test
