// The decision from a static path to a file of the web root.
#include "static-path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "vstream.h"

namespace {

struct ContentType_S {
  const char* extension;
  const char* type;
};

constexpr ContentType_S kContentTypes[] = {
    {"htm", "text/html"},
    {"html", "text/html"},
    {"gif", "image/gif"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"png", "image/x-png"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"au", "audio/basic"},
    {"snd", "audio/basic"},
    {"wav", "audio/x-wav"},
    {"doc", "application/msword"},
    {"swf", "application/x-shockwave-flash"},
    {"spl", "application/futuresplash"},
    {"qt", "video/quicktime"},
    {"mov", "video/quicktime"},
};

constexpr const char kStyleSheetType[] = "text/css";
constexpr size_t kMaxDotAndExtension = kMaxStaticExtension + 1;  // characters from the last '.' on
constexpr uint64_t kMaxServedSize = 0xfffffffeull;  // bytes: the answer's length is a 32-bit count

// A ".." component anywhere: "/a/../b", "/..", "/../".
bool hasParentComponent(const char* path) {
  for (const char* p = path; (p = std::strstr(p, "..")) != nullptr; ++p) {
    const bool starts = p == path || p[-1] == '/';
    const bool ends = p[2] == '/' || p[2] == 0;
    if (starts && ends) return true;
  }
  return false;
}

// The extension of the path, or "html" (and the name then gets "index.html"
// or ".html"): the text after the last '.', when it and the dot are short
// enough to be an extension.
void findExtension(const char* path, VStream_C& fileName, char (&extension)[kMaxStaticExtension + 1]) {
  const char* dot = std::strrchr(path, '.');
  const char* ext = "html";
  if (dot != nullptr && std::strlen(dot) <= kMaxDotAndExtension) {
    ext = dot + 1;
  } else {
    const size_t length = std::strlen(path);
    fileName << (length > 0 && path[length - 1] == '/' ? "index.html" : ".html");
  }
  std::strncpy(extension, ext, kMaxStaticExtension);
  extension[kMaxStaticExtension] = 0;
}

// The folders of the web root below the installation root.
constexpr const char* kStaticFolders[] = {"help", "images", "js", "styles"};

bool isInside(const char* resolved, const char* folder) {
  const size_t length = std::strlen(folder);
  return std::strncmp(resolved, folder, length) == 0 && resolved[length] == '/';
}

bool resolvedFolderHolds(const char* root, const char* folderName, size_t length, const char* resolved) {
  char name[PATH_MAX];
  char folder[PATH_MAX];
  if (std::snprintf(name, sizeof name, "%s%.*s", root, int(length), folderName) >= int(sizeof name)) return false;
  return realpath(name, folder) != nullptr && isInside(resolved, folder);
}

// True when the resolved name lies inside one of the web root's folders,
// links followed in both. The folder the path names comes first: it is
// nearly always the one.
bool isInWebRoot(const char* root, const char* path, const char* resolved) {
  const char* first = path + 1;
  const char* end = std::strchr(first, '/');
  const size_t length = end != nullptr ? size_t(end - first) : 0;
  const char* named = nullptr;
  for (const char* f : kStaticFolders) {
    if (std::strlen(f) == length && std::strncmp(f, first, length) == 0) named = f;
  }
  if (named != nullptr && resolvedFolderHolds(root, named, length, resolved)) return true;
  for (const char* f : kStaticFolders) {
    if (f != named && resolvedFolderHolds(root, f, std::strlen(f), resolved)) return true;
  }
  return false;
}

}  // namespace

const char* KestStaticContentType(const char* extension, bool* styleSheet) {
  if (styleSheet != nullptr) *styleSheet = false;
  char lower[kMaxStaticExtension + 1];
  size_t n = 0;
  for (; extension[n] != 0; ++n) {
    if (n == kMaxStaticExtension) return nullptr;
    const char c = extension[n];
    lower[n] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
  lower[n] = 0;
  for (const ContentType_S& row : kContentTypes) {
    if (std::strcmp(row.extension, lower) != 0) continue;
    if (styleSheet != nullptr) *styleSheet = std::strcmp(row.type, kStyleSheetType) == 0;
    return row.type;
  }
  return nullptr;
}

KestStaticAnswer KestFindStaticFile(const char* root, const char* path, VStream_C& fileName, KestStaticFile_S& found) {
  found = KestStaticFile_S{};
  fileName.Discard();
  // 1. Nothing outside a known root, and no step up out of a folder.
  if (root == nullptr || root[0] == 0 || path == nullptr || path[0] != '/') return KestStaticAnswer::NotFound;
  if (hasParentComponent(path)) return KestStaticAnswer::NotFound;
  fileName << root << path;
  char extension[kMaxStaticExtension + 1];
  findExtension(path, fileName, extension);
  fileName.Terminate();
  // 2. A type this server sends.
  bool styleSheet = false;
  const char* type = KestStaticContentType(extension, &styleSheet);
  if (type == nullptr) return KestStaticAnswer::NotFound;
  // 3. A regular file that, links followed, lies inside its folder.
  char resolved[PATH_MAX];
  struct stat st;
  if (realpath(fileName.Buffer_P(), resolved) == nullptr || !isInWebRoot(root, path, resolved) ||
      stat(resolved, &st) != 0 || !S_ISREG(st.st_mode) ||
      uint64_t(st.st_size) > kMaxServedSize) {
    fileName.Discard();
    return KestStaticAnswer::NotFound;
  }
  // The checked name is the one opened.
  fileName.Discard();
  fileName << resolved;
  fileName.Terminate();
  found.contentType = type;
  found.styleSheet = styleSheet;
  found.size = uint64_t(st.st_size);
  return KestStaticAnswer::Serve;
}
