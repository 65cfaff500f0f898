// Frames and body fields from an untrusted peer: every read stays inside the
// buffer, whatever the bytes.
#include <cstddef>
#include <cstdint>

#include "zelp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelp;
  size_t at = 0;
  FrameView f;
  while (at < size && ParseFrame(data + at, size - at, f) == FrameStatus::Complete) {
    FieldReader r(f.body, f.bodyBytes);
    // The reads of the longest body layout (a tree operation), then a call.
    r.U8();
    r.U32();
    r.U32();
    r.U32();
    bool isNull = false;
    r.Text(&isNull);
    r.Text(&isNull);
    size_t n = 0;
    r.Bytes(&n);
    FieldReader call(f.body, f.bodyBytes);
    call.U16();
    call.U16();
    call.Bytes(&n);
    at += f.frameBytes;
  }
  return 0;
}
