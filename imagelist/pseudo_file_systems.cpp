#include "imagelist/pseudo_file_systems.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace velmora {
namespace {

// By name, as the mount table gives them. devtmpfs has no magic number of its
// own (it reports tmpfs's), so it is known by name alone.
constexpr std::string_view kPseudoTypes[] = {
    "autofs",    "binfmt_misc", "bpf",      "cgroup",   "cgroup2",    "configfs",
    "debugfs",   "devpts",      "devtmpfs", "efivarfs", "fusectl",    "hugetlbfs",
    "mqueue",    "nsfs",        "proc",     "pstore",   "rpc_pipefs", "securityfs",
    "selinuxfs", "smackfs",     "sysfs",    "tracefs",
};

// The same by the magic number statfs gives, for a mount made after the table
// was read or where there is no table to read.
constexpr unsigned long kPseudoMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x1cd1,      // devpts
    0x62656570,  // configfs
    0x42494e4d,  // binfmt_misc
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x19800202,  // mqueue
    0x6e736673,  // nsfs
    0x65735543,  // fusectl
    0x958458f6,  // hugetlbfs
};

bool IsPseudoType(std::string_view type) {
  return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) !=
         std::end(kPseudoTypes);
}

}  // namespace

PseudoFileSystems::PseudoFileSystems() {
  // Each line: id parent major:minor root mount-point options ... - type source options
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device;
    fields >> id >> parent >> device;
    const std::size_t dash = line.find(" - ");
    unsigned major = 0, minor = 0;
    if (dash == std::string::npos || std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) {
      continue;
    }
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    if (IsPseudoType(type)) devices_.insert(makedev(major, minor));
  }
}

bool PseudoFileSystems::Holds(const std::filesystem::path& folder) const {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && devices_.count(st.st_dev) != 0) return true;
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const auto magic = static_cast<unsigned long>(fs.f_type);
  return std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), magic) !=
         std::end(kPseudoMagics);
}

}  // namespace velmora
