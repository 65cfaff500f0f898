// The pooled pair of one request in progress: HttpRequest_C caches what the
// server adapter tells about the request; HttpResponse_C collects the
// status, header fields and body of the answer in a buffered output stream
// and hands them to the adapter when the stream flushes. Both are reused,
// so Init and Finish reset everything one request leaves behind.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "http-interface.h"
#include "string-array.h"
#include "vstream.h"

class HttpResponse_C;

class HttpRequest_C {
 public:
  HttpRequest_C();
  virtual ~HttpRequest_C();  // deletes its response
  HttpRequest_C(const HttpRequest_C&) = delete;
  HttpRequest_C& operator=(const HttpRequest_C&) = delete;

  // Under the application mutex.
  virtual void ExclusiveInit();
  virtual void ExclusiveFinish() {}
  virtual void Init();
  virtual void Finish();

  // Cached header look-up; the text lives until Finish. Null when absent.
  const char* GetHeader(const char* name);

  const char* Method_P() const { return method_P; }
  const char* ServerName_P() const { return serverName_P; }
  long ServerPort() const { return serverPort; }
  const char* ScriptName_P() const { return scriptName_P; }
  const char* PathInfo_P() const { return pathInfo_P; }
  const char* QueryString_P() const { return queryString_P; }
  const char* ProtocolName_P() const { return protocolName_P; }
  const char* ProtocolVersion_P() const { return protocolVersion_P; }
  const char* PathTranslated_P() const { return pathTranslated_P; }
  const char* ContentType_P() const { return contentType_P; }
  const char* ContentEncoding_P() const { return contentEncoding_P; }
  uint32_t ContentLength() const { return contentLength; }

  HttpInterface_C* Interface_P() const { return interface_P; }
  void SetInterface(HttpInterface_C* iface) { interface_P = iface; }
  HttpResponse_C* Response_P() const { return response_P; }
  void SetResponse(HttpResponse_C* response) { response_P = response; }

 protected:
  // The adapter's text of a variable that must be present.
  const char* requiredVar(const char* name);

  static constexpr int kProtocolBytes = 16;
  char protocol[kProtocolBytes] = {};
  const char* method_P = "";
  const char* serverName_P = "";
  long serverPort = -1;
  const char* scriptName_P = "";
  const char* pathInfo_P = "";
  const char* queryString_P = "";
  const char* protocolName_P = "";
  const char* protocolVersion_P = "";
  const char* pathTranslated_P = "";
  StringPairArray_C headerCache;
  std::deque<std::string> headerTexts;  // what GetHeader returned, by cache index
  const char* contentType_P = "";
  const char* contentEncoding_P = "";
  uint32_t contentLength = 0;
  HttpInterface_C* interface_P = nullptr;
  HttpResponse_C* response_P = nullptr;
};

class HttpResponse_C : public VStreamFlushHandler_C {
 public:
  static constexpr uint32_t kNoContentLength = 0xffffffffu;  // "-1": not set

  HttpResponse_C();
  ~HttpResponse_C() override = default;
  HttpResponse_C(const HttpResponse_C&) = delete;
  HttpResponse_C& operator=(const HttpResponse_C&) = delete;

  // The header block on the first flush, then the bytes.
  void FlushHandler(const char* bytes, unsigned long count) override;
  virtual void Init();
  virtual void RtnContent() = 0;

  const char* Protocol_P() const { return protocol_P; }
  void SetProtocol(const char* p) { protocol_P = p; }
  const char* ProtocolVersion_P() const { return protocolVersion_P; }
  void SetProtocolVersion(const char* v) { protocolVersion_P = v; }
  uint32_t StatusCode() const { return statusCode; }
  // Also sets the code's status text ("" for a code without one).
  void SetStatusCode(uint32_t code);
  const char* StatusText_P() const { return statusText_P; }
  void SetStatusText(const char* text) { statusText_P = text; }
  const char* ContentType_P() const { return contentType_P; }
  void SetContentType(const char* type) { contentType_P = type; }
  uint32_t ContentLength() const { return contentLength; }
  void SetContentLength(uint32_t length) { contentLength = length; }
  uint32_t BytesFlushed() const { return bytesFlushed; }

  // Appends a header field (copies of both texts); repeated names all go out.
  void AddHeader(const char* name, const char* value) { headers.InsertBack(name, value); }
  StringPairArray_C& Headers() { return headers; }
  VStream_C& OStream() { return ostream; }

  HttpInterface_C* Interface_P() const { return interface_P; }
  void SetInterface(HttpInterface_C* iface) { interface_P = iface; }
  HttpRequest_C* Request_P() const { return request_P; }
  void SetRequest(HttpRequest_C* request) { request_P = request; }

 protected:
  const char* protocol_P = "";
  const char* protocolVersion_P = "";
  uint32_t statusCode = 200;
  const char* statusText_P = "OK";
  uint32_t contentLength = kNoContentLength;
  const char* contentType_P = nullptr;
  uint32_t bytesFlushed = 0;
  StringPairArray_C headers;
  VStream_C ostream;
  HttpInterface_C* interface_P = nullptr;
  HttpRequest_C* request_P = nullptr;
};
