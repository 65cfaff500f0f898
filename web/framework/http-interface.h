// The server adapter of one request: what the framework asks of the web
// server (server variables, request headers, the body) and how it hands the
// answer back. ApacheInterface_C (mod_kest) is the one implementation.
#pragma once

#include <cstdint>

class HttpRequest_C;
class HttpResponse_C;

// Names of the server variables.
extern const char* const SVAR_REQUEST_METHOD;
extern const char* const SVAR_SERVER_NAME;
extern const char* const SVAR_SERVER_PORT;
extern const char* const SVAR_SERVER_PROTOCOL;
extern const char* const SVAR_QUERY_STRING;
extern const char* const SVAR_PATH_INFO;
extern const char* const SVAR_SCRIPT_NAME;
extern const char* const SVAR_PATH_TRANSLATED;
extern const char* const SVAR_CONTENT_TYPE;
extern const char* const SVAR_CONTENT_LENGTH;
extern const char* const SVAR_CONTENT_ENCODING;

class HttpInterface_C {
 public:
  HttpInterface_C() = default;
  HttpInterface_C(const HttpInterface_C&) = delete;
  HttpInterface_C& operator=(const HttpInterface_C&) = delete;

  virtual void Init() {}
  virtual void Finish() {}
  // A text, or null when the server has none.
  virtual const char* GetServerVarString(const char* name) = 0;
  // A number, -1 when absent or unreadable.
  virtual long GetServerVarNum(const char* name) = 0;
  virtual const char* GetRequestHeader(const char* name) = 0;
  virtual void RtnResponseHeaders() = 0;
  virtual void RtnResponseContent(const char* bytes, unsigned long count) = 0;
  // Reads the next piece of the body into the body buffer, from its start.
  virtual void GetNextContent() = 0;
  virtual ~HttpInterface_C() = default;

  HttpRequest_C* Request_P() const { return request_P; }
  HttpResponse_C* Response_P() const { return response_P; }
  void SetRequest(HttpRequest_C* request) { request_P = request; }
  void SetResponse(HttpResponse_C* response) { response_P = response; }

  // The body buffer (BodyLength bytes and a zero after them) and how many
  // bytes the last GetNextContent put into it.
  char* BodyBuffer_P() const { return body_P; }
  uint32_t BodyLength() const { return bodyLength; }
  uint32_t Delivered() const { return delivered; }
  void SetDelivered(uint32_t count) { delivered = count; }

 protected:
  HttpRequest_C* request_P = nullptr;
  HttpResponse_C* response_P = nullptr;
  char* body_P = nullptr;
  uint32_t bodyLength = 0;
  uint32_t delivered = 0;
};
