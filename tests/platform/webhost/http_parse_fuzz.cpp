// Any bytes: the head parser answers one of its three results, never reads
// outside the buffer, and a complete head's views lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* buf = reinterpret_cast<const char*>(data);
  webhost::RequestHead head;
  if (webhost::parseRequestHead(buf, size, head) == webhost::ParseStatus::Complete) {
    if (head.headBytes > size || head.headBytes > webhost::kMaxHeadBytes) std::abort();
    for (size_t i = 0; i < head.fieldCount; ++i) {
      const auto& f = head.fields[i];
      if (f.name.data() < buf || f.value.data() + f.value.size() > buf + head.headBytes) std::abort();
      if (f.value.find_first_of("\r\n") != std::string_view::npos) std::abort();
    }
    std::string path;
    webhost::decodePath(head.path, path);
  }
  return 0;
}
