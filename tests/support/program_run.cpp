/*
 * Runs a program with its standard input, output and error on pipes. The constructor spawns it and
 * writes all of input before returning. ReadLine then takes standard output one line at a time,
 * and Finish drains both streams to their end, including anything ReadLine buffered but did not
 * return, and waits for the exit. The destructor kills and reaps a program that Finish has not
 * waited for.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace velmora::test {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

void MakePipe(int fds[2]) {
  // O_CLOEXEC keeps the pipes out of the child; the dup2 copies onto 0, 1 and 2 do not carry the
  // flag.
  Check(::pipe2(fds, O_CLOEXEC) == 0, "pipe2");
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& input,
                               int pipeCapacity) {
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  // A capacity above 0 sets the output pipe's size, so the program blocks once that much output is
  // unread.
  if (pipeCapacity > 0) Check(::fcntl(out[1], F_SETPIPE_SZ, pipeCapacity) >= 0, "F_SETPIPE_SZ");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that end of file arrives once the program exits.
  for (const int fd : {in[0], out[1], err[1]}) ::close(fd);
  out_ = out[0];
  err_ = err[0];
  if (spawned != 0) {
    ::close(in[1]);
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " + argv[0]);
  }
  // Small inputs fit the pipe; the program reads them when it wants.
  const ::sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
  for (std::size_t at = 0; at < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::signal(SIGPIPE, previous);
  ::close(in[1]);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::string RunningProgram::ReadLine() {
  for (;;) {
    if (const std::size_t end = outRead_.find('\n'); end != std::string::npos) {
      std::string line = outRead_.substr(0, end + 1);
      outRead_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // At end of file or on an error the buffered remainder is returned, which may lack a newline
    // or be empty.
    if (n <= 0) return std::exchange(outRead_, std::string());
    outRead_.append(buffer, static_cast<std::size_t>(n));
  }
}

void RunningProgram::Signal(int signal) {
  Check(::kill(pid_, signal) == 0, "kill");
}

ProgramResult RunningProgram::Finish() {
  ProgramResult result;
  result.Out = std::exchange(outRead_, std::string());
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&result.Out, &result.Err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Check(false, "poll");
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  Check(::waitpid(pid_, &status, 0) == pid_, "waitpid");
  pid_ = -1;
  // A program killed by signal 9 reports 137.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace velmora::test
