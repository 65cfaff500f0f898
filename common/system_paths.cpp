/*
 * Prefixes absolute paths with a root read afresh from the environment on each call; with the root
 * "/t/", "/etc/x" becomes "/t/etc/x".
 */
#include "system_paths.h"

#include <cstdlib>

namespace syspath {

std::string root() {
  const char* value = std::getenv(kRootVariable);
  if (value == nullptr) return std::string();
  std::string dir(value);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") return std::string();
  return dir;
}

std::string resolve(const std::string& systemPath) {
  if (systemPath.empty() || systemPath[0] != '/') return systemPath;
  return root() + systemPath;
}

}  // namespace syspath
