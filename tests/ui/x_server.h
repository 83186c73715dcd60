#pragma once
// A real X server of the test program's own, and a keyboard on it.
//
// Offscreen windows never see how an X server delivers keys: its own clock
// on every event, a held key repeated by the server as a release and a press
// with one time, events that queue up while the program is busy. XServer
// starts Xvfb on a display no one uses (the server picks it) and ends it with
// the test program; XKeyboard presses keys through the XTest extension, so
// the server treats them as a keyboard's and repeats a held one itself.

#include <sys/types.h>

#include <string>

typedef struct _XDisplay Display;

namespace velmora::test {

class XServer {
 public:
  // Starts Xvfb and waits until it accepts connections; throws, saying why,
  // when it cannot.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class XKeyboard {
 public:
  // A connection of its own to `display`; throws when there is none or the
  // server lacks XTest.
  explicit XKeyboard(const std::string& display);
  ~XKeyboard();
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // How the server repeats a held key: first after `delayMs`, then every
  // `intervalMs`.
  void SetRepeat(unsigned delayMs, unsigned intervalMs);
  // A press or release of the key with this keysym (X11's name for it, as
  // "Delete", "space", "Right"), made by the server `afterMs` after the
  // event queued before it (or after the call, for the first). Queued
  // events go out with Send(); the server spaces them itself, whatever the
  // test program does meanwhile.
  void Press(const char* keysym, unsigned afterMs = 0);
  void Release(const char* keysym, unsigned afterMs = 0);
  // A press and, `holdMs` later, its release.
  void Tap(const char* keysym, unsigned afterMs = 0, unsigned holdMs = 40);
  void Send();

 private:
  void Key(const char* keysym, bool press, unsigned afterMs);

  Display* display_ = nullptr;
};

}  // namespace velmora::test
