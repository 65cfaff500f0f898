// Any body, URL-encoded or multipart, through the form parsers with body
// buffers of any size: records stay inside the body and the upload file,
// and reading them back stays inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser-application.h"
#include "fake_interface.h"

namespace {

class FuzzResponse_C : public BrowserResponse_C {
 public:
  void RtnContent() override {}
};

// Upload files go to the current directory, each removed after its request.
class FuzzApp_C : public BrowserApplication_C {
 public:
  HttpResponse_C* AllocResponseObject() override { return new FuzzResponse_C; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzApp_C* app = new FuzzApp_C;
  if (size < 2) return 0;
  const bool multipart = (data[0] & 1) != 0;
  const uint32_t buffer = data[1] == 0 ? 0 : uint32_t(data[1]);
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  kesttest::FakeInterface_C iface;
  iface.SetBody(body, multipart ? "multipart/form-data; boundary=XyZ12" : "application/x-www-form-urlencoded",
                buffer, 1 + data[0] / 2);
  BrowserRequest_C* request = kesttest::beginRequest(*app, iface);
  FormVarArray_C& vars = request->FormVars();
  for (long i = 0; i < long(vars.NumEntries()); ++i) {
    const FormVar_S& v = vars[i];
    if (v.name == nullptr) std::abort();
    if (v.contentType != nullptr && uint64_t(v.contentOffset) + v.contentLength > body.size()) std::abort();
    unsigned long total = 0;
    unsigned long got;
    for (unsigned long chunk = 0; (got = vars.ReadVarContent((unsigned long)i, chunk)) > 0; ++chunk) {
      if (got > iface.BodyLength()) std::abort();
      total += got;
    }
    if (v.contentType != nullptr && total != v.contentLength) std::abort();
  }
  kesttest::endRequest(*app, request);
  return 0;
}
