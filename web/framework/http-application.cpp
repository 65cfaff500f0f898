#include "http-application.h"

#include "exceptions.h"
#include "file.h"
#include "http-request.h"

const char* const SVAR_REQUEST_METHOD = "REQUEST_METHOD";
const char* const SVAR_SERVER_NAME = "SERVER_NAME";
const char* const SVAR_SERVER_PORT = "SERVER_PORT";
const char* const SVAR_SERVER_PROTOCOL = "SERVER_PROTOCOL";
const char* const SVAR_QUERY_STRING = "QUERY_STRING";
const char* const SVAR_PATH_INFO = "PATH_INFO";
const char* const SVAR_SCRIPT_NAME = "SCRIPT_NAME";
const char* const SVAR_PATH_TRANSLATED = "PATH_TRANSLATED";
const char* const SVAR_CONTENT_TYPE = "CONTENT_TYPE";
const char* const SVAR_CONTENT_LENGTH = "CONTENT_LENGTH";
const char* const SVAR_CONTENT_ENCODING = "CONTENT_ENCODING";

HttpApplication_C* HttpApplication_C::app_P = nullptr;
PtrArray_TC<HttpRequest_C>& HttpApplication_C::availableRequests = *new PtrArray_TC<HttpRequest_C>(0, 4);
PtrArray_TC<HttpRequest_C>& HttpApplication_C::allRequests = *new PtrArray_TC<HttpRequest_C>(0, 4);

HttpApplication_C::HttpApplication_C() {
  if (app_P != nullptr) KEST_THROW(HttpException_C, "HTTP application object 'app_P' already initialized");
  app_P = this;
  mutex_P = IntraProcessMutex_C::Alloc();
  if (mutex_P == nullptr) {
    app_P = nullptr;
    KEST_THROW(MemAllocException_C, "HTTP application failed to allocate the mutex object");
  }
}

HttpApplication_C::~HttpApplication_C() {
  deleteAllRequests();
  delete mutex_P;
  if (app_P == this) app_P = nullptr;
}

void HttpApplication_C::deleteAllRequests() {
  for (long i = 0; i < long(allRequests.NumEntries()); ++i) delete allRequests[i];
  allRequests.RemoveAll();
  availableRequests.RemoveAll();
}

void HttpApplication_C::Shutdown() { deleteAllRequests(); }

HttpRequest_C* HttpApplication_C::AllocRequestObject() { return new HttpRequest_C; }

const char* HttpApplication_C::GetTempDir() { return File_C::curDir_P; }

HttpRequest_C* HttpApplication_C::GetRequestObject() {
  if (!availableRequests.IsEmpty()) {
    HttpRequest_C* request = availableRequests[availableRequests.LastIndex()];
    availableRequests.RemoveBack();
    return request;
  }
  HttpRequest_C* request = AllocRequestObject();
  if (request == nullptr) KEST_THROW(MemAllocException_C, "Failure allocating an HTTP request object");
  HttpResponse_C* response = AllocResponseObject();
  if (response == nullptr) {
    delete request;
    KEST_THROW(MemAllocException_C, "Failure allocating an HTTP response object");
  }
  request->SetResponse(response);
  response->SetRequest(request);
  allRequests.InsertBack(request);
  return request;
}

void HttpApplication_C::ReleaseRequestObject(HttpRequest_C* request) { availableRequests.InsertBack(request); }

namespace {

void link(HttpInterface_C* iface, HttpRequest_C* request) {
  HttpResponse_C* response = request->Response_P();
  request->SetInterface(iface);
  response->SetInterface(iface);
  iface->SetRequest(request);
  iface->SetResponse(response);
}

void unlink(HttpInterface_C* iface, HttpRequest_C* request) {
  request->SetInterface(nullptr);
  request->Response_P()->SetInterface(nullptr);
  iface->SetRequest(nullptr);
  iface->SetResponse(nullptr);
}

// The page and its answer, outside the mutex.
void produce(HttpInterface_C* iface, HttpRequest_C* request) {
  HttpResponse_C* response = request->Response_P();
  iface->Init();
  request->Init();
  response->Init();
  response->RtnContent();
  // 1. A page that was never flushed goes out with its length.
  VStream_C& out = response->OStream();
  if (response->ContentLength() == HttpResponse_C::kNoContentLength && out.PutOffset() > 0 && response->BytesFlushed() == 0) {
    response->SetContentLength(out.PutOffset());
  }
  // 2. The final flush sends the header block (if still due) and the rest;
  //    a failure to send drops what was pending and the request still ends.
  try {
    out.Flush();
  } catch (...) {
    out.Discard();
  }
  request->Finish();
  iface->Finish();
}

}  // namespace

void HttpApplication_C::HandleRequest(HttpInterface_C* iface) {
  HttpRequest_C* request = GetRequestObject();
  link(iface, request);
  try {
    request->ExclusiveInit();
  } catch (...) {
    // Still under the mutex: the pair goes back to the pool.
    unlink(iface, request);
    ReleaseRequestObject(request);
    throw;
  }
  mutex_P->Release();
  try {
    produce(iface, request);
  } catch (...) {
    // The request's own end still runs, so that no upload file stays behind.
    try {
      request->Finish();
    } catch (...) {
    }
    mutex_P->Obtain();
    unlink(iface, request);
    ReleaseRequestObject(request);
    throw;
  }
  mutex_P->Obtain();
  request->ExclusiveFinish();
  unlink(iface, request);
  ReleaseRequestObject(request);
}
