/*
 * Starts a private Xvfb server and opens a second X connection that types keys through XTest.
 * XServer forks, points the child's output at a log named after this process, and execs Xvfb,
 * which picks a free display and writes its number down a pipe. The parent reads that number up to
 * a newline; if none arrives, it kills and reaps the child and throws with the log's text.
 * XKeyboard turns keysym names into keycodes and queues fake key events with delays, which only
 * leave with Send().
 */
#include "tests/ui/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {
namespace {

// Xvfb has written what it has to say so far to `log`: the reason it failed.
std::string Said(const std::string& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

XServer::XServer() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe to learn Xvfb's display");
  // The process id in the name keeps concurrent test programs from sharing one log.
  const std::string log = "/tmp/velmora-xvfb-" + std::to_string(::getpid()) + ".log";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for Xvfb");
  if (pid_ == 0) {
    ::close(fds[0]);
    // If the log cannot be opened, Xvfb keeps the inherited output, and the failure message then
    // carries no log text.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // The server picks a free display and writes its number on `fd` once it
    // accepts connections; other developers' and other tests' servers are
    // left alone.
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1280x1024x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  // Each wait covers one character. A timeout, a poll error, end of file or a newline ends the
  // loop, so "99\n" gives ":99".
  pollfd wait{fds[0], POLLIN, 0};
  // A server that has not started in a minute will not start.
  while (::poll(&wait, 1, 60000) > 0) {
    char c = 0;
    // Closing the write end in the parent first lets a dead Xvfb show up here as end of file, not
    // as the full minute's wait.
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    // The log is read before it is unlinked so its text can go into the exception.
    const std::string said = Said(log);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::unlink(log.c_str());
    throw std::runtime_error("Xvfb did not start (scripts/setup.sh installs the package xvfb): " +
                             said);
  }
  ::unlink(log.c_str());
  name_ = ":" + number;
}

XServer::~XServer() {
  // Nothing to stop when no child was started.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Retries only when a signal interrupts the wait, so the child is reaped before the destructor
  // returns.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

XKeyboard::XKeyboard(const std::string& display) : display_(::XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open X display " + display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!::XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    ::XCloseDisplay(display_);
    throw std::runtime_error("the X server on " + display + " lacks XTest");
  }
  ::XAutoRepeatOn(display_);
}

XKeyboard::~XKeyboard() {
  ::XCloseDisplay(display_);
}

void XKeyboard::SetRepeat(unsigned delayMs, unsigned intervalMs) {
  if (!::XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs)) {
    throw std::runtime_error("cannot set the key repeat");
  }
  ::XSync(display_, False);
}

void XKeyboard::Key(const char* keysym, bool press, unsigned afterMs) {
  const KeySym sym = ::XStringToKeysym(keysym);
  // An unknown name and a keysym with no key on this keymap both end as code 0 and throw.
  const KeyCode code = sym == NoSymbol ? 0 : ::XKeysymToKeycode(display_, sym);
  if (code == 0) throw std::runtime_error(std::string("no key for ") + keysym);
  ::XTestFakeKeyEvent(display_, code, press ? True : False, afterMs);
}

void XKeyboard::Press(const char* keysym, unsigned afterMs) {
  Key(keysym, true, afterMs);
}

void XKeyboard::Release(const char* keysym, unsigned afterMs) {
  Key(keysym, false, afterMs);
}

void XKeyboard::Tap(const char* keysym, unsigned afterMs, unsigned holdMs) {
  Press(keysym, afterMs);
  Release(keysym, holdMs);
}

void XKeyboard::Send() {
  ::XFlush(display_);
}

}  // namespace velmora::test
