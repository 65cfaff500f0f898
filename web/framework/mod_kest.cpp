#include "mod_kest.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "exceptions.h"
#include "http-application.h"
#include "http-request.h"

namespace {

constexpr int kHandlerFailed = 102;  // what the host receives when a request failed
constexpr int kPortTextBytes = 40;

enum class VarSource { Method, HostName, Port, Protocol, Args, Environment, None, Header };

struct ServerVar_S {
  const char* name;
  VarSource source;
  const char* key;  // the environment entry or header field
};

// Any name not listed is looked up as a header field of that name.
constexpr ServerVar_S kServerVars[] = {
    {"REQUEST_METHOD", VarSource::Method, nullptr},
    {"SERVER_NAME", VarSource::HostName, nullptr},
    {"SERVER_PORT", VarSource::Port, nullptr},
    {"SERVER_PROTOCOL", VarSource::Protocol, nullptr},
    {"QUERY_STRING", VarSource::Args, nullptr},
    {"PATH_INFO", VarSource::Environment, "PATH_INFO"},
    {"SCRIPT_NAME", VarSource::Environment, "SCRIPT_NAME"},
    {"PATH_TRANSLATED", VarSource::None, nullptr},
    {"CONTENT_TYPE", VarSource::Header, "Content-type"},
    {"CONTENT_LENGTH", VarSource::Header, "Content-Length"},
    {"CONTENT_ENCODING", VarSource::Header, "Content-Encoding"},
    {"HTTP_USER_AGENT", VarSource::Header, "User-Agent"},
    {"HTTP_ACCEPT_LANGUAGE", VarSource::Header, "Accept-Language"},
    {"HTTP_COOKIE", VarSource::Header, "Cookie"},
};

void kestInit(server_rec*, ap_pool*) {
  try {
    if (HttpApplication_C::app_P != nullptr) HttpApplication_C::app_P->Init();
  } catch (...) {
    // The server runs on with what Init made.
  }
}

const handler_rec kHandlers[] = {
    {"kest-handler", KestContentHandler},
    {nullptr, nullptr},
};

}  // namespace

module kest_module = {
    MODULE_MAGIC_NUMBER_MAJOR,  // version
    MODULE_MAGIC_NUMBER_MINOR,  // minor_version
    -1,                         // module_index
    "mod_kest",                 // name
    nullptr,                    // dynamic_load_handle
    nullptr,                    // next
    MODULE_MAGIC_COOKIE,        // magic
    kestInit,                   // init
    nullptr, nullptr, nullptr, nullptr,  // directory and server configuration
    nullptr,                    // cmds
    kHandlers,                  // handlers
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // request phases
    nullptr, nullptr,           // child_init, child_exit
    nullptr,                    // post_read_request
};

ApacheInterface_C* GetInterfaceObject() {
  ApacheInterface_C* iface = new (std::nothrow) ApacheInterface_C;
  if (iface == nullptr) KEST_THROW(MemAllocException_C, "Apache interface failed to allocate an interface object");
  return iface;
}

void ReleaseInterfaceObject(ApacheInterface_C* iface) { delete iface; }

int KestContentHandler(request_rec* rec) {
  HttpApplication_C* app = HttpApplication_C::app_P;
  if (app == nullptr) return kHandlerFailed;
  try {
    app->Mutex().Obtain();
  } catch (...) {
    return kHandlerFailed;
  }
  ApacheInterface_C* iface = nullptr;
  try {
    iface = GetInterfaceObject();
    iface->SetRequestRec(rec);
    app->HandleRequest(iface);
    ReleaseInterfaceObject(iface);
    app->Mutex().Release();
    return OK;
  } catch (...) {
    ReleaseInterfaceObject(iface);
    app->Mutex().Release();
    return kHandlerFailed;
  }
}

ApacheInterface_C::ApacheInterface_C() : strings(0, 1, 1), scratch(0) {}

void ApacheInterface_C::Init() {
  delivered = 0;
  const char* length = ap_table_get(rec_P->headers_in, "Content-Length");
  if (length == nullptr) return;
  int announced = 0;
  std::sscanf(length, "%d", &announced);
  bodyLength = unsigned(announced) > kMaxRequestBodyBytes ? kMaxRequestBodyBytes : unsigned(announced);
  body_P = static_cast<char*>(ap_pcalloc(rec_P->pool, int(bodyLength + 1)));
  if (body_P == nullptr) KEST_THROW(MemAllocException_C, "Apache interface failed to allocate the request body");
  body_P[bodyLength] = '\0';
  if (ap_setup_client_block(rec_P, REQUEST_CHUNKED_ERROR) != OK) {
    KEST_THROW(HttpException_C, "Apache ap_setup_client_block() failure");
  }
  // An empty body has nothing to read: that is no failure.
  if (bodyLength == 0) return;
  if (ap_should_client_block(rec_P) == 0) KEST_THROW(HttpException_C, "Apache ap_should_client_block() failure");
}

const char* ApacheInterface_C::GetServerVarString(const char* name) {
  for (const ServerVar_S& v : kServerVars) {
    if (std::strcmp(v.name, name) != 0) continue;
    switch (v.source) {
      case VarSource::Method:
        return rec_P->method;
      case VarSource::HostName:
        return rec_P->hostname;
      case VarSource::Port: {
        char* text = static_cast<char*>(ap_pcalloc(rec_P->pool, kPortTextBytes));
        if (text != nullptr) std::snprintf(text, kPortTextBytes, "%u", unsigned(rec_P->server->port));
        return text;
      }
      case VarSource::Protocol:
        return rec_P->protocol;
      case VarSource::Args:
        return rec_P->args;
      case VarSource::Environment:
        return ap_table_get(rec_P->subprocess_env, v.key);
      case VarSource::None:
        return nullptr;
      case VarSource::Header:
        return ap_table_get(rec_P->headers_in, v.key);
    }
  }
  return ap_table_get(rec_P->headers_in, name);
}

long ApacheInterface_C::GetServerVarNum(const char* name) {
  if (std::strcmp(name, SVAR_SERVER_PORT) != 0 && std::strcmp(name, SVAR_CONTENT_LENGTH) != 0) return -1;
  const char* text = GetServerVarString(name);
  int value = 0;
  if (text == nullptr || std::sscanf(text, "%d", &value) != 1) return -1;
  return value;
}

const char* ApacheInterface_C::GetRequestHeader(const char* name) { return GetServerVarString(name); }

void ApacheInterface_C::RtnResponseHeaders() {
  HttpResponse_C* response = response_P;
  rec_P->status = int(response->StatusCode());
  scratch.Discard();
  scratch << (unsigned long)response->StatusCode() << ' ' << response->StatusText_P();
  scratch.PutByte(0);
  rec_P->status_line = scratch.Buffer_P();
  if (response->ContentLength() != HttpResponse_C::kNoContentLength) {
    ap_set_content_length(rec_P, long(response->ContentLength()));
  }
  if (response->ContentType_P() != nullptr) rec_P->content_type = response->ContentType_P();
  StringPairArray_C& headers = response->Headers();
  for (long i = 0; i < long(headers.NumEntries()); ++i) {
    ap_table_add(rec_P->headers_out, headers.names[i], headers.values[i]);
  }
  ap_send_http_header(rec_P);
}

void ApacheInterface_C::RtnResponseContent(const char* bytes, unsigned long count) {
  if (ap_rwrite(bytes, int(count), rec_P) < int(count)) KEST_THROW(HttpException_C, "Apache ap_rwrite() failure");
}

void ApacheInterface_C::GetNextContent() {
  // Nothing delivered unless this call reads something, so a caller that
  // reads until nothing comes stops when the body ends early.
  delivered = 0;
  if (rec_P->remaining <= 0) return;
  const long before = rec_P->read_length;
  if (ap_get_client_block(rec_P, body_P, int(bodyLength)) != 0) delivered = uint32_t(rec_P->read_length - before);
}
