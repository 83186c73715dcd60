/*
 * Helpers shared by the image-list tests: a ScriptedHost that records each host request as a
 * string instead of drawing, JPEG and caption helpers, and runners that execute a test body in a
 * child process. RunUnprivileged and RunWithOwnMounts both go through RunInChild, which tells a
 * failed setup (nullopt, so the caller can skip) apart from a body that crashed.
 */
#include "tests/imagelist/list_test_support.h"

#include <sched.h>
#include <sys/mount.h>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/child_process.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora::test {

// Records the fraction to four significant digits (2/3 prints as 0.6667), the raw fraction for
// exact checks, and Done/Total as a count string.
void ScriptedHost::StatusRepaint() {
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, "%.4g", state.ProgressFraction);
  calls.push_back("Repaint " + std::string(fraction) + " " + state.StatusText);
  fractions.push_back(state.ProgressFraction);
  counts.push_back(std::to_string(state.Done) + "/" + std::to_string(state.Total));
}

void ScriptedHost::PumpEvents() {
  calls.push_back("Pump");
  // Counted before onPump runs, so the first pump passes 1.
  ++pumps_;
  if (onPump) onPump(pumps_);
}

std::vector<std::string> ScriptedHost::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    if (call.starts_with(prefix)) found.push_back(call);
  }
  return found;
}

std::filesystem::path WriteSmallJpeg(const std::filesystem::path& path, unsigned char shade) {
  // A 16×8 image of one colour; shade changes its first channel so files can differ.
  return WriteJpeg(path, 16, 8, Uniform({shade, 40, 200}), {.quality = 50});
}

std::vector<std::string> Captions(const ImageList& list) {
  std::vector<std::string> captions;
  for (int i = 0; i < list.Count(); ++i) captions.emplace_back(list.At(i).ShownCaption());
  return captions;
}

void AppendCaptions(ImageList& list, const std::vector<std::string>& captions) {
  for (const std::string& caption : captions) {
    ImageEntry entry;
    entry.Caption = caption;
    // An entry whose caption equals DeletedMarker is stored as marked, so tests can build marked
    // rows by name.
    entry.Marked = caption == DeletedMarker;
    list.Append(std::move(entry));
  }
}

std::optional<std::string> RunInChild(const std::function<bool()>& setup,
                                      const std::function<std::string()>& body) {
  // Exit status 2 marks a failed setup; any other nonzero status reports a crash.
  constexpr int kSetupFailed = 2;
  ChildProcess child([&] {
    if (!setup()) ::_exit(kSetupFailed);
    return body();
  });
  std::string out = child.Result();
  if (child.ExitStatus() == kSetupFailed) return std::nullopt;
  if (child.ExitStatus() != 0) return "<the child's part crashed>";
  return out;
}

std::optional<std::string> RunUnprivileged(const std::filesystem::path& tree,
                                           const std::function<std::string()>& body) {
  // Without root, the permission bits already apply, so the body runs in this process.
  if (::geteuid() != 0) return body();
  namespace fs = std::filesystem;
  // Lets group and others read and enter the tree, so the body can still reach it after giving up
  // root.
  fs::permissions(tree,
                  fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::add);
  std::filesystem::path dataHome;
  return RunInChild(
      [&] {
        constexpr id_t kNobody = 65534;
        // Groups and group id are dropped before the user id, because after setuid the process can
        // no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
          return false;
        }
        // A trash of the user's own, as every user has one.
        std::string pattern = (fs::temp_directory_path() / "velmora-nobody-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        dataHome = pattern;
        return ::setenv("XDG_DATA_HOME", pattern.c_str(), 1) == 0;
      },
      [&] {
        std::string result = body();
        std::error_code ec;
        // The error_code overload, so a failed clean-up cannot throw inside the child.
        fs::remove_all(dataHome, ec);
        return result;
      });
}

std::optional<std::string> RunWithOwnMounts(const std::function<std::string()>& body) {
  return RunInChild(
      [] {
        // Mounts made from here on are seen by this process alone and vanish with it.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      },
      body);
}

}  // namespace velmora::test
