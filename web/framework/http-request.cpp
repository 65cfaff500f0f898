#include "http-request.h"

#include <cstring>

#include "exceptions.h"
#include "http-application.h"

namespace {

struct StatusText_S {
  uint32_t code;
  const char* text;
};

constexpr StatusText_S kStatusTexts[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

// The exception texts name the variable, so each is a constant of its own.
struct RequiredVar_S {
  const char* const* name;
  const char* reason;
};

constexpr RequiredVar_S kRequiredVars[] = {
    {&SVAR_REQUEST_METHOD, "HTTP failed to get required server variable: REQUEST_METHOD"},
    {&SVAR_SERVER_NAME, "HTTP failed to get required server variable: SERVER_NAME"},
    {&SVAR_SERVER_PORT, "HTTP failed to get required server variable: SERVER_PORT"},
    {&SVAR_SCRIPT_NAME, "HTTP failed to get required server variable: SCRIPT_NAME"},
    {&SVAR_SERVER_PROTOCOL, "HTTP failed to get required server variable: SERVER_PROTOCOL"},
    {&SVAR_CONTENT_TYPE, "HTTP failed to get required server variable: CONTENT_TYPE"},
};

[[noreturn]] void throwMissing(const char* name) {
  for (const RequiredVar_S& v : kRequiredVars) {
    if (std::strcmp(*v.name, name) == 0) KEST_THROW(HttpException_C, v.reason);
  }
  KEST_THROW(HttpException_C, "HTTP failed to get required server variable");
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

HttpRequest_C::HttpRequest_C() : headerCache(512, 512) {}

HttpRequest_C::~HttpRequest_C() { delete response_P; }

const char* HttpRequest_C::requiredVar(const char* name) {
  const char* value = interface_P->GetServerVarString(name);
  if (value == nullptr) throwMissing(name);
  return value;
}

void HttpRequest_C::ExclusiveInit() {
  const long length = interface_P->GetServerVarNum(SVAR_CONTENT_LENGTH);
  contentLength = length == -1 ? 0 : uint32_t(length);
  contentType_P = "";
  contentEncoding_P = "";
  if (contentLength != 0) {
    contentType_P = requiredVar(SVAR_CONTENT_TYPE);
    contentEncoding_P = orEmpty(interface_P->GetServerVarString(SVAR_CONTENT_ENCODING));
  }
}

void HttpRequest_C::Init() {
  method_P = requiredVar(SVAR_REQUEST_METHOD);
  serverName_P = requiredVar(SVAR_SERVER_NAME);
  serverPort = interface_P->GetServerVarNum(SVAR_SERVER_PORT);
  if (serverPort == -1) throwMissing(SVAR_SERVER_PORT);
  scriptName_P = requiredVar(SVAR_SCRIPT_NAME);
  const char* protocolText = requiredVar(SVAR_SERVER_PROTOCOL);
  std::strncpy(protocol, protocolText, kProtocolBytes - 1);
  protocol[kProtocolBytes - 1] = '\0';
  char* slash = std::strchr(protocol, '/');
  protocolName_P = protocol;
  protocolVersion_P = "";
  if (slash != nullptr) {
    *slash = '\0';
    protocolVersion_P = slash + 1;
  }
  pathInfo_P = orEmpty(interface_P->GetServerVarString(SVAR_PATH_INFO));
  pathTranslated_P = orEmpty(interface_P->GetServerVarString(SVAR_PATH_TRANSLATED));
  queryString_P = orEmpty(interface_P->GetServerVarString(SVAR_QUERY_STRING));
}

const char* HttpRequest_C::GetHeader(const char* name) {
  for (long i = 0; i < long(headerCache.NumEntries()); ++i) {
    if (std::strcmp(headerCache.names[i], name) == 0) return headerTexts[size_t(i)].c_str();
  }
  const char* value = interface_P->GetRequestHeader(name);
  if (value == nullptr) return nullptr;
  headerCache.InsertBack(name, value);
  // The cache's block moves when it grows, so callers get a copy that stays
  // where it is until the cache is cleared.
  headerTexts.emplace_back(value);
  return headerTexts.back().c_str();
}

void HttpRequest_C::Finish() {
  headerCache.RemoveAll();
  headerTexts.clear();
}

HttpResponse_C::HttpResponse_C()
    : headers(512, 512), ostream(uint32_t(HttpApplication_C::app_P->GetOStreamBuffSize())) {
  ostream.AttachFlushHandler(this);
}

void HttpResponse_C::SetStatusCode(uint32_t code) {
  statusCode = code;
  statusText_P = "";
  for (const StatusText_S& s : kStatusTexts) {
    if (s.code == code) statusText_P = s.text;
  }
}

void HttpResponse_C::Init() {
  protocol_P = request_P->ProtocolName_P();
  protocolVersion_P = request_P->ProtocolVersion_P();
  SetStatusCode(200);
  contentType_P = nullptr;
  contentLength = kNoContentLength;
  bytesFlushed = 0;
  headers.RemoveAll();
  ostream.Discard();
}

void HttpResponse_C::FlushHandler(const char* bytes, unsigned long count) {
  if (bytesFlushed == 0) interface_P->RtnResponseHeaders();
  bytesFlushed += uint32_t(count);
  interface_P->RtnResponseContent(bytes, count);
}
