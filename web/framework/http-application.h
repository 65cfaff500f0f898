// The framework root: the one application object of the process, its mutex
// and its pool of request/response pairs, and the sequence that runs one
// request from the server adapter to the flushed answer.
#pragma once

#include "http-interface.h"
#include "intra-process-mutex.h"
#include "ptr-array.h"

class HttpRequest_C;
class HttpResponse_C;

class HttpApplication_C {
 public:
  // Throws when an application object exists already.
  HttpApplication_C();
  virtual ~HttpApplication_C();
  HttpApplication_C(const HttpApplication_C&) = delete;
  HttpApplication_C& operator=(const HttpApplication_C&) = delete;

  virtual void Init() {}
  // Deletes every pooled request object (each deletes its response).
  virtual void Shutdown();
  virtual HttpRequest_C* AllocRequestObject();
  // Bytes of each response's output buffer.
  virtual unsigned long GetOStreamBuffSize() { return 8192; }
  // Where request objects keep their temporary files; ends with '/'.
  virtual const char* GetTempDir();
  virtual HttpResponse_C* AllocResponseObject() = 0;

  // Runs one request; entered with the application mutex held, returns with
  // it held.
  void HandleRequest(HttpInterface_C* iface);

  // The pool: the last released pair first, or a new pair.
  HttpRequest_C* GetRequestObject();
  void ReleaseRequestObject(HttpRequest_C* request);

  IntraProcessMutex_C& Mutex() { return *mutex_P; }

  static HttpApplication_C* app_P;
  // Never destroyed, so that an application object destroyed after them at
  // the end of the process still finds them.
  static PtrArray_TC<HttpRequest_C>& availableRequests;  // not in use
  static PtrArray_TC<HttpRequest_C>& allRequests;        // owns every request object

 private:
  void deleteAllRequests();

  IntraProcessMutex_C* mutex_P = nullptr;
};
