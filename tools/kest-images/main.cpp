// kest-images: draws every image file the page widgets name into a web
// root's images folder, at the sizes the image table gives.
//
//   kest-images IMAGES-DIR [LANGUAGE-COUNTRY ...]   write the files
//   kest-images --list [LANGUAGE-COUNTRY ...]       list them with their sizes
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image_files.h"
#include "image_looks.h"
#include "image_names.h"

namespace {

constexpr const char kUsage[] =
    "usage: kest-images IMAGES-DIR [LANGUAGE-COUNTRY ...]\n"
    "       kest-images --list [LANGUAGE-COUNTRY ...]\n"
    "Writes (or lists) every image the pages name; LANGUAGE-COUNTRY (en-US) adds\n"
    "the image buttons of that language.\n";

bool makeDir(const std::string& dir) { return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST; }

bool write(const std::string& dir, const kestimages::ImageFile& f) {
  const size_t slash = f.path.rfind('/');
  if (slash != std::string::npos && !makeDir(dir + "/" + f.path.substr(0, slash))) return false;
  const kestimages::Look look = kestimages::LookOf(f);
  const bool png = f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".png") == 0;
  const std::string bytes = png ? kestimages::EncodePng(look) : kestimages::EncodeGif(look);
  std::ofstream out(dir + "/" + f.path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::vector<std::string> languages(argv + 2, argv + argc);
  const std::vector<kestimages::ImageFile> files = kestimages::AllImageFiles(languages);
  if (std::strcmp(argv[1], "--list") == 0) {
    for (const auto& f : files) std::printf("%s %u %u\n", f.path.c_str(), unsigned(f.width), unsigned(f.height));
    return 0;
  }
  const std::string dir = argv[1];
  if (!makeDir(dir)) {
    std::fprintf(stderr, "kest-images: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  for (const auto& f : files) {
    if (!write(dir, f)) {
      std::fprintf(stderr, "kest-images: cannot write %s/%s\n", dir.c_str(), f.path.c_str());
      return 1;
    }
  }
  return 0;
}
