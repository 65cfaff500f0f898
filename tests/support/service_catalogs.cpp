/*
 * Splits the build's list of catalog paths and copies each file under its bare name into the given
 * folder.
 */
#include "service_catalogs.h"

#include <fstream>

namespace testsupport {

void copyServiceCatalogs(const std::string& dir) {
  std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string sources = TORVANE_SERVICE_CATALOGS;  // paths separated by '|'
  size_t start = 0;
  while (start < sources.size()) {
    size_t end = sources.find('|', start);
    // With "a/x|b/y" the first end is 3 and start becomes 4; the second search finds nothing, end
    // becomes 7, and start 8 ends the loop.
    if (end == std::string::npos) end = sources.size();
    std::string path = sources.substr(start, end - start);
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(folder + path.substr(path.rfind('/') + 1), std::ios::binary);
    out << in.rdbuf();
    start = end + 1;
  }
}

}  // namespace testsupport
