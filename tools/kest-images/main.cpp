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
#include "image_names.h"

namespace {

constexpr const char kUsage[] =
    "usage: kest-images IMAGES-DIR [LANGUAGE-COUNTRY ...]\n"
    "       kest-images --list [LANGUAGE-COUNTRY ...]\n"
    "Writes (or lists) every image the pages name; LANGUAGE-COUNTRY (en-US) adds\n"
    "the image buttons of that language.\n";

// Colours by words of the file name, first match; others share the plain one.
struct Tint {
  const char* word;
  uint32_t colour;
};
constexpr Tint kTints[] = {
    // The detail window's tabs carry dark captions: light faces, the
    // pressed one white.
    {"tab-det-std-off", 0xdde4f4}, {"tab-det-sel-off", 0xf6e3a8}, {"tab-det-std-on", 0xffffff},
    {"tab-det-sel-on", 0xffffff},
    {"cyan", 0x66ccdd}, {"-on", 0x66ccdd},     {"sel", 0xf0c050},     {"hi-", 0xb0d8f0},
    {"red", 0xcc3333},  {"failed", 0xcc3333},  {"delete", 0xcc3333},  {"warn", 0xe0a000},
    {"optimal", 0x33aa33}, {"green", 0x33aa33}, {"disable", 0x808080}, {"gray", 0x909090},
    {"info", 0xd9c48a}, {"tooltip", 0xffffe0}, {"hdr", 0x2f3c6a},     {"spare", 0x5f9f5f},
    // Round and square buttons carry dark captions: their resting face is
    // light.
    {"btn-std-round", 0xdde4f4}, {"btn-square", 0xdde4f4},
};
// Files drawn fully transparent: spacers and click layers.
constexpr const char* kClear[] = {"empty", "space", "-top.gif", "darken"};

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

kestimages::Look lookOf(const kestimages::ImageFile& f) {
  kestimages::Look look;
  look.width = f.width;
  look.height = f.height;
  look.colour = 0x44548a;
  for (const Tint& t : kTints) {
    if (contains(f.path, t.word)) {
      look.colour = t.colour;
      break;
    }
  }
  for (const char* word : kClear) look.transparent = look.transparent || contains(f.path, word);
  // The parts of tabs and information buttons join under their captions:
  // a frame would draw lines there.
  look.framed = f.width >= 8 && f.height >= 8 && !contains(f.path, "tab-det-") && !contains(f.path, "btn-info");
  if (contains(f.path, "disable")) look.alpha = 128;
  return look;
}

bool makeDir(const std::string& dir) { return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST; }

bool write(const std::string& dir, const kestimages::ImageFile& f) {
  const size_t slash = f.path.rfind('/');
  if (slash != std::string::npos && !makeDir(dir + "/" + f.path.substr(0, slash))) return false;
  const kestimages::Look look = lookOf(f);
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
