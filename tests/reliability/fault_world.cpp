/*
 * Builds the shared fault-test world and checks what it ends with. Snapshot walks a folder tree
 * with lstat, so links are recorded as links and never followed, and Diff turns two snapshots into
 * sorted "-", "+" and "~" lines. Run steps a real ComparisonRun over the world's list until it
 * finishes, hands each shown pair to the caller's decision and records it. Outcome then folds the
 * list's captions, those pairs, the host's error reports and the host's busy or lock state into
 * one line. Relative strips the root from every path, so expected strings do not depend on the
 * temporary folder.
 */
#include "tests/reliability/fault_world.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "imagelist/adding.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::uint64_t HashOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  // The file is read byte by byte. A file that cannot be opened and an empty file both keep the
  // starting value, so they hash alike.
  for (char c; in.get(c);) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The separator goes only between items: {"a","b"} with " " gives "a b", and an empty vector gives
// "".
std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

}  // namespace

TreeSnapshot Snapshot(const fs::path& root) {
  TreeSnapshot snapshot;
  std::error_code ec;
  // Folders the test cannot read are left out instead of failing the walk. Any other iteration
  // error ends the loop through ec and is thrown after it.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // lstat describes a link itself, not its target. An entry that vanished after the iterator
    // listed it is skipped.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    NodeState node;
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits that
    // type already holds.
    node.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      node.type = 'd';
    } else {
      node.type = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
      node.size = static_cast<std::uintmax_t>(st.st_size);
      // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005, so a change within
      // the same second still shows.
      node.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
      if (node.type == 'f') node.hash = HashOf(it->path());
      if (node.type == 'l') node.link = fs::read_symlink(it->path(), ec).native();
    }
    // Keys are relative, so root/in/a.jpg is stored as "in/a.jpg". The map keeps them ordered,
    // which lets two snapshots be compared entry by entry.
    snapshot[it->path().lexically_relative(root).native()] = node;  // links not resolved
  }
  if (ec) throw std::runtime_error("cannot snapshot " + root.string() + ": " + ec.message());
  return snapshot;
}

std::vector<std::string> Diff(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::vector<std::string> changes;
  for (const auto& [path, node] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      changes.push_back("-" + path);
    } else if (!(now->second == node)) {
      changes.push_back("~" + path);
    }
  }
  for (const auto& [path, node] : after) {
    if (!before.count(path)) changes.push_back("+" + path);
  }
  // The sort key is the path after the one-character sign. Each path gets at most one sign, so the
  // order is fully fixed: "+in/moved", "~in/sub", "-in/sub/c.jpg".
  std::sort(changes.begin(), changes.end(),
            [](const std::string& a, const std::string& b) { return a.substr(1) < b.substr(1); });
  return changes;
}

void FaultHost::SetBusy(bool on) {
  busy = on;
  // busyOn counts each request to become busy, so a test can see that busy was set even when it
  // ends false.
  if (on) ++busyOn;
}

void FaultHost::PumpEvents() {
  ++pumps;
  // Lets a test act from inside a pump, while the run waits on events.
  if (onPump) onPump();
}

fs::path FaultWorld::Picture(const std::string& name, unsigned seed) {
  const fs::path path = root / name;
  fs::create_directories(path.parent_path());
  return WriteJpeg(path, 24, 16, PhotoLike(24, 16, seed), {.quality = 60});
}

void FaultWorld::Link(const std::string& name, const std::string& target) {
  fs::create_directories((root / name).parent_path());
  // The target is stored exactly as given, so a relative target resolves from the link's own
  // folder, not from the root.
  fs::create_symlink(target, root / name);
}

void FaultWorld::Drop(const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const std::string& name : names) paths.push_back(root / name);
  AddDropped(list, paths, host);
}

std::string FaultWorld::Relative(const std::string& path) const {
  const std::string prefix = root.path().native() + "/";
  std::string text = path;
  // Every occurrence is removed, not only a leading one, so text that holds several paths, such as
  // an error report, loses the root everywhere: "<root>/in/a.jpg: x" becomes "in/a.jpg: x".
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

std::vector<std::string> FaultWorld::Run(const Decide& decide) {
  ComparisonRun run(list, host, nullptr, options);
  std::vector<std::string> shown;
  StepResult result = run.Start();
  for (int guard = 0; result != StepResult::Finished; ++guard) {
    // A run that never reaches Finished throws after a million steps instead of hanging the test.
    if (guard > 1'000'000) throw std::runtime_error("the run does not end");
    result = run.Step(std::chrono::hours(1));  // a slice that only a pair or the end stops
    // Any result other than a shown pair just goes on stepping.
    if (result != StepResult::PairShown) continue;
    const std::string first = Relative(run.Pair().PairFileNames[0]);
    const std::string second = Relative(run.Pair().PairFileNames[1]);
    shown.push_back(first + "|" + second);
    // With an empty decide, or any answer other than "delete", the pair is skipped.
    if (decide && decide(first, second) == "delete") {
      run.DeleteSecond();
    } else {
      run.Skip();
    }
  }
  return shown;
}

std::string FaultWorld::Outcome(const std::vector<std::string>& shown) const {
  std::vector<std::string> listed;
  for (int i = 0; i < list.Count(); ++i) listed.push_back(Relative(list.At(i).Caption));
  std::vector<std::string> reported;
  for (const std::string& report : host.reports) {
    // Under each heading ("...:") one line per file: "<path>: <error text>".
    std::vector<std::string> files;
    size_t start = 0;
    while (start < report.size()) {
      size_t end = report.find('\n', start);
      if (end == std::string::npos) end = report.size();
      const std::string line = Relative(report.substr(start, end - start));
      start = end + 1;
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;  // a heading or the blank line between
      std::string message = line.substr(colon + 2);
      if (message.ends_with('.')) message.pop_back();  // the report's closing full stop
      // Keeps the text before the first " #", or all of it when there is none, because npos makes
      // substr take the rest.
      std::string kind = message.substr(0, message.find(" #"));
      if (message.starts_with("Cannot open file")) {
        // Keeps the leading words plus the text after the last ". ", so the file's name drops out:
        // "Cannot open file x. Permission denied" becomes "Cannot open file, Permission denied".
        kind = "Cannot open file, " + message.substr(message.rfind(". ") + 2);
      }
      files.push_back(line.substr(0, colon) + " (" + kind + ")");
    }
    // The files of one report are joined by spaces, and separate reports are later joined by " /
    // ".
    reported.push_back(Joined(files, " "));
  }
  // Busy outranks the lock: a host that is both busy and locked reads "busy".
  const std::string state = host.busy ? "busy" : host.pageLock != 0 ? "locked" : "idle";
  return "listed: " + Joined(listed, " ") + " | shown: " + Joined(shown, " ") +
         " | reported: " + Joined(reported, " / ") + " | " + state;
}

}  // namespace velmora::test
