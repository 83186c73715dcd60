#pragma once
// File systems a folder scan never enters: the kernel's views of processes,
// devices and settings (proc, sysfs, devtmpfs, cgroup and the like). They
// hold no pictures, and they lead back into the whole tree again and again
// (each process's root and working folder), so a link to / in a dropped
// folder would otherwise walk the machine many times over.

#include <sys/types.h>

#include <filesystem>
#include <set>

namespace velmora {

class PseudoFileSystems {
 public:
  // Reads the mount table of this process (where there is one to read).
  PseudoFileSystems();

  // Whether `folder` lies on such a file system.
  bool Holds(const std::filesystem::path& folder) const;

 private:
  std::set<dev_t> devices_;  // mounts whose type names a pseudo file system
};

}  // namespace velmora
