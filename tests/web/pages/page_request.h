// A browser request without a server, for tests of the page properties: a
// script name and request headers taken from the framework tests' fake
// server adapter.
#pragma once

#include <string>

#include "browser-application.h"
#include "fake_interface.h"
#include "kest-stream-properties.h"
#include "vstream.h"

namespace pagestest {

class PageRequest {
 public:
  // A null acceptLanguage sends no such header.
  explicit PageRequest(const char* scriptName, const char* acceptLanguage = nullptr) {
    iface_.vars["SCRIPT_NAME"] = scriptName;
    if (acceptLanguage != nullptr) iface_.vars["HTTP_ACCEPT_LANGUAGE"] = acceptLanguage;
    request_.SetInterface(&iface_);
    request_.HttpRequest_C::Init();
  }
  BrowserRequest_C* get() { return &request_; }

 private:
  kesttest::FakeInterface_C iface_;
  BrowserRequest_C request_;
};

// A stream with page properties filled from a request for "/kest" and a
// session of the given look.
class PageStream {
 public:
  explicit PageStream(uint32_t iconHeight = KestStreamProperties_C::kDefaultIconHeight,
                      const char* scriptName = "/kest")
      : request_(scriptName), s_(0) {
    properties_.Init(request_.get(), nullptr);
    properties_.SetIconSize(KestStreamProperties_C::kDefaultIconWidth, iconHeight);
    s_.SetStreamProperties(&properties_);
  }
  VStream_C& s() { return s_; }
  const KestStreamProperties_C& properties() const { return properties_; }
  std::string written() const { return std::string(s_.Buffer_P(), s_.PutOffset()); }

 private:
  PageRequest request_;
  KestStreamProperties_C properties_;
  VStream_C s_;
};

}  // namespace pagestest
