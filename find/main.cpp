// velmora-find: the search of Velmora without a window, for terminals,
// scripts, servers and nightly jobs. See velmora-find(1) or --help.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "find/finder.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

// Ctrl-C and SIGTERM end the run at its next unit of work; a second one
// ends the program at once (the first resets the handler). A closed pipe is
// a failed write, so that the cache is still flushed.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  CatchInterrupts();
  velmora::find::FindStreams streams;
  streams.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  streams.ErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  streams.Columns = TerminalColumns();
  streams.Interrupted = [] { return interrupted != 0; };
  return velmora::find::FindMain(std::vector<std::string>(argv + 1, argv + argc), streams);
}
