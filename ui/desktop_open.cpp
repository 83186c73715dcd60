#include "ui/desktop_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStandardPaths>

#include <memory>
#include <string>

#include "engine/display_name.h"
#include "ui/texts.h"

extern char** environ;

namespace velmora::ui {
namespace {

// xdg-open's exit status when no program is set for the file's type.
constexpr int kNoProgramStatus = 3;

QString Message(const char* format, const std::filesystem::path& file) {
  return QString::fromUtf8(format).arg(QString::fromStdString(DisplayName(file.native())));
}

// Starts `opener file` in a new session with no input and its output thrown
// away; the process id, or -1.
pid_t Spawn(const std::string& opener, const std::filesystem::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string argument = file.native();
  std::string program = opener;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, opener.c_str(), &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

void OpenFileOnDesktop(const std::filesystem::path& file, QObject* context,
                       std::function<void(const QString& message)> failed) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  const pid_t pid = opener.isEmpty() ? -1 : Spawn(opener.toStdString(), file);
  if (pid < 0) {
    if (failed) failed(Message(texts::kNoProgramFormat, file));
    return;
  }
  // Its end is watched through a descriptor of the process, so that the
  // opener is reaped when it ends and never waited for.
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (watch < 0) return;  // a kernel without it: the opener works unwatched
  auto* notifier = new QSocketNotifier(watch, QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [notifier, watch, pid, file, failed = std::move(failed)] {
                     notifier->setEnabled(false);
                     notifier->deleteLater();
                     int status = 0;
                     const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
                     ::close(watch);
                     if (!ended || !failed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                       return;
                     }
                     failed(Message(WIFEXITED(status) && WEXITSTATUS(status) == kNoProgramStatus
                                        ? texts::kNoProgramFormat
                                        : texts::kOpenFailedFormat,
                                    file));
                   });
}

}  // namespace velmora::ui
