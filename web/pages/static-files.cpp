// The static file server: a file of the web root copied into the response
// chunk by chunk through the page object's file buffer; style sheets with
// their font-size placeholders replaced.
#include <cstdio>
#include <cstring>

#include "http-request.h"
#include "install.h"
#include "kest-content.h"
#include "static-path.h"

namespace {

constexpr uint32_t kMaxPlaceholderName = 8;  // characters remembered of a placeholder name

// Closes the file on every way out of a send.
class FileCloser_C {
 public:
  explicit FileCloser_C(File_C* file) : file_(file) {}
  ~FileCloser_C() { file_->Close(); }
  FileCloser_C(const FileCloser_C&) = delete;
  FileCloser_C& operator=(const FileCloser_C&) = delete;

 private:
  File_C* file_;
};

// Replaces "^name" in a style sheet by the point size of the named font and
// "pt;". The name ends at white space or ';', which is dropped, or at the
// end of the file; an unknown name is dropped whole. A name cut by a chunk
// boundary goes on in the next chunk.
class PlaceholderFilter_C {
 public:
  explicit PlaceholderFilter_C(const KestStreamProperties_C& properties) : properties_(properties) {}

  void Chunk(VStream_C& s, const char* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
      if (inName_) {
        while (i < count && !endsName(bytes[i])) remember(bytes[i++]);
        if (i == count) return;
        ++i;  // the character that ends the name is not copied
        replace(s);
        continue;
      }
      const void* caret = std::memchr(bytes + i, '^', count - i);
      if (caret == nullptr) {
        s.PutBytes(bytes + i, uint32_t(count - i));
        return;
      }
      const size_t at = size_t(static_cast<const char*>(caret) - bytes);
      s.PutBytes(bytes + i, uint32_t(at - i));
      i = at + 1;
      inName_ = true;
      length_ = 0;
    }
  }

  // A name still open at the end of the file ends there.
  void End(VStream_C& s) {
    if (inName_) replace(s);
  }

 private:
  static bool endsName(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == ';'; }

  void remember(char c) {
    if (length_ < kMaxPlaceholderName + 1) name_[length_] = c;
    ++length_;
  }

  void replace(VStream_C& s) {
    inName_ = false;
    if (length_ > kMaxPlaceholderName) return;
    const struct {
      const char* name;
      const KestFontSize_S& font;
    } fonts[] = {{"std", properties_.StandardFont()},
                 {"btn", properties_.ButtonFont()},
                 {"small", properties_.SmallFont()},
                 {"large", properties_.LargeFont()}};
    for (const auto& f : fonts) {
      if (std::strlen(f.name) != length_ || std::memcmp(f.name, name_, length_) != 0) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%upt;", unsigned(f.font.values[0]));
      s << text;
      return;
    }
  }

  const KestStreamProperties_C& properties_;
  bool inName_ = false;
  char name_[kMaxPlaceholderName + 1] = {};
  size_t length_ = 0;
};

}  // namespace

void KestFullContent_C::RtnNotFound() {
  HttpResponse_C* response = HttpResponse_P();
  if (response == nullptr) return;
  // Every refusal answers alike: no content, no type, an empty body that
  // keeps the connection.
  response->SetStatusCode(404);
  response->SetContentType(nullptr);
  response->SetContentLength(0);
}

void KestFullContent_C::RtnFile(VStream_C& s, const char* path) {
  HttpResponse_C* response = HttpResponse_P();
  KestStaticFile_S found;
  const KestStaticAnswer answer = KestFindStaticFile(Install_C::RootDir(), path, scratch, found);
  if (answer != KestStaticAnswer::Serve || response == nullptr || file_P == nullptr ||
      !file_P->OpenRead(scratch.Buffer_P())) {
    scratch.Discard();
    RtnNotFound();
    return;
  }
  scratch.Discard();
  FileCloser_C closer(file_P);
  response->SetContentType(found.contentType);
  char* buffer = fileBuffer.Buffer_P();
  if (found.styleSheet) {
    // Collected whole: the replacements change the length.
    // One byte of the buffer stays free, as for a terminated chunk.
    const unsigned long chunk = fileBuffer.Size() - 1;
    PlaceholderFilter_C filter(streamProperties);
    uint64_t left = found.size;
    while (left > 0) {
      const unsigned long want = left < chunk ? (unsigned long)left : chunk;
      const unsigned long got = file_P->Read(buffer, want);
      filter.Chunk(s, buffer, got);
      left -= got;
      if (got < want) break;
    }
    filter.End(s);
    return;
  }
  // Sent as it is read, after its length: never whole in memory.
  response->SetContentLength(uint32_t(found.size));
  uint64_t left = found.size;
  while (left > 0) {
    const unsigned long want = left < fileBuffer.Size() ? (unsigned long)left : fileBuffer.Size();
    const unsigned long got = file_P->Read(buffer, want);
    if (got > 0) {
      s.PutBytes(buffer, uint32_t(got));
      s.Flush();
      left -= got;
    }
    if (got < want) break;  // the end came early, or a read failed: what was sent stands
  }
}
