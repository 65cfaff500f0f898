// The module glue: the module record the web-server host loads, the content
// handler "kest-handler", and ApacheInterface_C, the server adapter that
// reads a request record through the host's calls.
#pragma once

#include "http-interface.h"
#include "string-array.h"
#include "module_api.h"
#include "vstream.h"

constexpr uint32_t kMaxRequestBodyBytes = 2097152;  // 2 MiB: the body buffer, bytes

class ApacheInterface_C : public HttpInterface_C {
 public:
  ApacheInterface_C();
  ~ApacheInterface_C() override = default;

  // Reads the body's framing: its length (capped) and a buffer for it.
  void Init() override;
  const char* GetServerVarString(const char* name) override;
  long GetServerVarNum(const char* name) override;
  const char* GetRequestHeader(const char* name) override;
  void RtnResponseHeaders() override;
  void RtnResponseContent(const char* bytes, unsigned long count) override;
  void GetNextContent() override;

  void SetRequestRec(request_rec* rec) { rec_P = rec; }
  request_rec* RequestRec_P() const { return rec_P; }

 private:
  IndexedStringArray_C strings;
  VStream_C scratch;  // builds the status line
  request_rec* rec_P = nullptr;
};

extern "C" {
extern module kest_module;
// A new adapter; throws MemAllocException_C when it cannot be made.
ApacheInterface_C* GetInterfaceObject();
// Deletes an adapter; null is ignored.
void ReleaseInterfaceObject(ApacheInterface_C* iface);
}

// The content handler: OK, or 102 when anything failed.
int KestContentHandler(request_rec* rec);
