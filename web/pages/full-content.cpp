// The page object: its construction and the first steps of every request,
// up to the static files (the rest of the dispatch is dispatcher.cpp).
#include <cstring>

#include "browser-application.h"
#include "kest-content.h"
#include "string-utils.h"

namespace {

// Static folders, in the order they are looked for in the path.
constexpr const char* kStaticFolders[] = {"/help/", "/images/", "/js/", "/styles/"};

// Languages that write one and a half as 1,5.
constexpr const char* kCommaLanguages[] = {"fr", "it", "de", "es"};

bool writesDecimalComma(const char* language) {
  for (const char* l : kCommaLanguages) {
    if (std::strcmp(l, language) == 0) return true;
  }
  return false;
}

}  // namespace

KestContent_C::~KestContent_C() = default;

HttpResponse_C* KestContent_C::HttpResponse_P() const {
  return request_P != nullptr ? request_P->Response_P() : nullptr;
}

unsigned long long KestContent_C::ByteRateToBitRate(unsigned long long value) { return value / 100 * 1024; }

KestFullContent_C::KestFullContent_C()
    : fileBuffer(kFileBufferBytes),
      file_P(File_C::Alloc()),
      componentList(kComponentListBytes, kComponentGrowBytes),
      scratch(kScratchBytes),
      smallScratch(kSmallScratchBytes) {}

KestFullContent_C::~KestFullContent_C() { delete file_P; }

KestIe4FullContent_C::~KestIe4FullContent_C() = default;

void KestFullContent_C::PrepareStreams(VStream_C& s, const KestSessionLook_C* session) {
  streamProperties.Init(request_P, session);
  for (VStream_C* stream : {&s, &scratch, &smallScratch}) PrepareStream(*stream);
}

void KestFullContent_C::PrepareStream(VStream_C& s) {
  const bool comma = writesDecimalComma(streamProperties.Language_P());
  s << VStream_NS::no1000sep;
  s.SetStreamProperties(&streamProperties);
  s.SetDecimalPoint(comma ? ',' : '.');
  s.SetThousandSep(comma ? '.' : ',');
}

bool KestFullContent_C::RtnStaticPath(VStream_C& s) {
  const char* pathInfo = request_P != nullptr ? request_P->PathInfo_P() : nullptr;
  if (pathInfo == nullptr) return false;
  for (const char* folder : kStaticFolders) {
    // The path's own spelling goes on: /x/Images/a.gif serves /Images/a.gif.
    const char* at = StrIStr(pathInfo, folder);
    if (at == nullptr) continue;
    RtnFile(s, at);
    return true;
  }
  return false;
}
