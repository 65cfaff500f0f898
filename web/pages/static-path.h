// Which file of the web root a static path names, and how it is sent. The
// web root is the installation root's four static folders ("help/",
// "images/", "js/", "styles/"); a path is served only as a regular file
// that, every link followed, really lies inside one of them.
#pragma once

#include <cstdint>

class VStream_C;

struct KestStaticFile_S {
  const char* contentType = nullptr;  // of the file's extension
  bool styleSheet = false;            // a template whose placeholders are replaced
  uint64_t size = 0;                  // bytes, when it was found
};

enum class KestStaticAnswer { Serve, NotFound };

// Longest extension looked up, characters without the dot.
constexpr uint32_t kMaxStaticExtension = 6;

// The content type of an extension (any letter case), or null when the
// extension is not served.
const char* KestStaticContentType(const char* extension, bool* styleSheet);

// Decides for root (ending with '/') and path (beginning with '/'). Serve:
// fileName holds the resolved name of a regular file inside the web root,
// terminated, and found its type and size. NotFound: nothing
// may be opened, and found.contentType stays null.
KestStaticAnswer KestFindStaticFile(const char* root, const char* path, VStream_C& fileName, KestStaticFile_S& found);
