/*
 * Runs a function in a forked child and carries the string it returns back through a pipe. The
 * parent reads that pipe to its end and reaps the child in Result, which the destructor also calls
 * after killing a child still running. Result resets the pid, so later calls return an empty
 * string.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

ChildProcess::ChildProcess(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe for a child process");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    ::close(fds[0]);
    std::string out;
    try {
      out = body();
    } catch (...) {
      out = "<exception in the child's part>";
    }
    // Partial writes carry on from where they stopped; an error or a zero-byte write ends the
    // output early.
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);  // no destructors or exit handlers of the parent's objects
  }
  ::close(fds[1]);
  fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
    Result();
  }
}

void ChildProcess::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::string ChildProcess::Result() {
  if (pid_ <= 0) return {};
  std::string out;
  char buffer[4096];
  // End of file comes only once the child's write end closes at its exit, because the parent
  // closed its own copy right after the fork.
  for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fd_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (WIFSIGNALED(status)) return "<signal " + std::to_string(WTERMSIG(status)) + ">";
  if (exitStatus_ != 0) return "<exit status " + std::to_string(exitStatus_) + ">";
  return out;
}

}  // namespace velmora::test
