// A server adapter without a server, for the framework's tests: server
// variables and headers from a map, a body handed out in pieces, and the
// answer collected in memory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "browser-application.h"
#include "http-interface.h"
#include "http-request.h"

namespace kesttest {

class FakeInterface_C : public HttpInterface_C {
 public:
  FakeInterface_C() {
    vars["REQUEST_METHOD"] = "GET";
    vars["SERVER_NAME"] = "127.0.0.1";
    vars["SERVER_PORT"] = "8080";
    vars["SCRIPT_NAME"] = "/kest";
    vars["SERVER_PROTOCOL"] = "HTTP/1.1";
  }
  ~FakeInterface_C() override { std::free(body_P); }

  // A body: the buffer holds at most bufferBytes (the body length), and each
  // GetNextContent hands out at most pieceBytes.
  void SetBody(const std::string& body, const std::string& contentType, uint32_t bufferBytes = 0,
               uint32_t pieceBytes = 0xffffffffu) {
    body_ = body;
    taken_ = 0;
    delivered = 0;  // a new body is read afresh
    piece_ = pieceBytes;
    vars["REQUEST_METHOD"] = "POST";
    vars["CONTENT_TYPE"] = contentType;
    vars["CONTENT_LENGTH"] = std::to_string(body.size());
    bodyLength = bufferBytes != 0 ? bufferBytes : uint32_t(body.size());
    std::free(body_P);
    body_P = static_cast<char*>(std::calloc(1, bodyLength + 1));
  }

  const char* GetServerVarString(const char* name) override {
    auto it = vars.find(name);
    return it != vars.end() ? it->second.c_str() : nullptr;
  }
  long GetServerVarNum(const char* name) override {
    if (std::strcmp(name, "SERVER_PORT") != 0 && std::strcmp(name, "CONTENT_LENGTH") != 0) return -1;
    const char* text = GetServerVarString(name);
    return text != nullptr ? std::atol(text) : -1;
  }
  const char* GetRequestHeader(const char* name) override {
    ++headerAsks[name];
    return GetServerVarString(name);
  }
  void RtnResponseHeaders() override {
    ++headerBlocks;
    status = response_P->StatusCode();
    statusText = response_P->StatusText_P();
    length = response_P->ContentLength();
    type = response_P->ContentType_P() != nullptr ? response_P->ContentType_P() : "";
    StringPairArray_C& h = response_P->Headers();
    for (long i = 0; i < h.NumEntries(); ++i) headers.emplace_back(h.names[i], h.values[i]);
  }
  void RtnResponseContent(const char* bytes, unsigned long count) override {
    ++contentCalls;
    sent.append(bytes, count);
  }
  void GetNextContent() override {
    delivered = 0;
    const size_t left = body_.size() - taken_;
    size_t n = left < bodyLength ? left : bodyLength;
    if (n > piece_) n = piece_;
    std::memcpy(body_P, body_.data() + taken_, n);
    taken_ += n;
    delivered = uint32_t(n);
  }

  std::map<std::string, std::string> vars;
  std::map<std::string, int> headerAsks;
  int headerBlocks = 0;
  int contentCalls = 0;
  uint32_t status = 0;
  std::string statusText;
  uint32_t length = 0;
  std::string type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string sent;

 private:
  std::string body_;
  size_t taken_ = 0;
  size_t piece_ = 0;
};

// A pooled browser request started on the adapter the way the request
// cycle starts one, up to its Init, without producing a page; and its end.
inline BrowserRequest_C* beginRequest(HttpApplication_C& app, FakeInterface_C& iface) {
  MutexGrabber_C lock(app.Mutex());
  auto* request = static_cast<BrowserRequest_C*>(app.GetRequestObject());
  request->SetInterface(&iface);
  request->Response_P()->SetInterface(&iface);
  iface.SetRequest(request);
  iface.SetResponse(request->Response_P());
  request->ExclusiveInit();
  request->Init();
  return request;
}

inline void endRequest(HttpApplication_C& app, BrowserRequest_C* request) {
  request->Finish();
  MutexGrabber_C lock(app.Mutex());
  request->ExclusiveFinish();
  request->SetInterface(nullptr);
  request->Response_P()->SetInterface(nullptr);
  app.ReleaseRequestObject(request);
}

}  // namespace kesttest
