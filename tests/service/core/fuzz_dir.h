// A scratch folder for one fuzz run, removed when the run ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// The folder, ending in '/'; made on first use. Kept on the heap so that it
// outlives the static destructors that run before the removal at exit.
inline const std::string& scratchDir() {
  static const std::string* dir = [] {
    char pattern[] = "/tmp/torvane-fuzz-XXXXXX";
    auto* made = new std::string(std::string(mkdtemp(pattern)) + "/");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchDir(), ec);
    });
    return made;
  }();
  return *dir;
}

}  // namespace fuzzsupport
