// The path-to-file decision of the static file server: whatever path it is
// given, a file it accepts is a regular file inside the web root's folders,
// never behind a link leading out or beside them in the installation root.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "static-path.h"
#include "vstream.h"

namespace {

namespace fs = std::filesystem;

struct WebRoot {
  std::string dir;   // the installation root, with a trailing '/'
  std::string real;  // its resolved form, without

  WebRoot() {
    char name[] = "/tmp/static-path-fuzz.XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    const fs::path root(name);
    for (const char* f : {"help", "images/a", "js", "styles", "etc", "tmp"}) fs::create_directories(root / f);
    for (const char* f : {"help/index.html", "help/a.htm", "images/a/b.gif", "images/x.png", "js/m.js",
                          "styles/basic.css", "etc/secret.css", "tmp/upload.gif"}) {
      std::FILE* file = std::fopen((root / f).c_str(), "w");
      if (file != nullptr) std::fclose(file);
    }
    fs::create_directory_symlink("/etc", root / "images/etc");
    fs::create_symlink("/etc/passwd", root / "images/passwd.gif");
    fs::create_symlink("../etc/secret.css", root / "styles/secret.css");
    fs::create_symlink("../tmp", root / "js/tmp");
    fs::create_symlink("b.gif", root / "images/a/alias.gif");
    fs::create_directory(root / "images/dir.gif");
    dir = std::string(name) + "/";
    char resolved[PATH_MAX];
    if (realpath(name, resolved) == nullptr) abort();
    real = resolved;
  }
  ~WebRoot() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

WebRoot* root = nullptr;

void removeRoot() { delete root; }

bool insideFolder(const char* resolved) {
  for (const char* f : {"/help/", "/images/", "/js/", "/styles/"}) {
    const std::string folder = root->real + f;
    if (std::strncmp(resolved, folder.c_str(), folder.size()) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root == nullptr) {
    root = new WebRoot;
    std::atexit(removeRoot);
  }
  std::string path = "/";
  for (size_t i = 0; i < size && path.size() < 300; ++i) {
    if (data[i] != 0) path += char(data[i]);
  }
  VStream_C name(512);
  KestStaticFile_S found;
  if (KestFindStaticFile(root->dir.c_str(), path.c_str(), name, found) != KestStaticAnswer::Serve) {
    if (found.contentType != nullptr) abort();
    return 0;
  }
  char resolved[PATH_MAX];
  struct stat st;
  if (found.contentType == nullptr || realpath(name.Buffer_P(), resolved) == nullptr ||
      std::strcmp(resolved, name.Buffer_P()) != 0 || !insideFolder(resolved) || stat(resolved, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "accepted %s as %s\n", path.c_str(), name.Buffer_P());
    abort();
  }
  return 0;
}
