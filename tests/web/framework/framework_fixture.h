// A private root with the installation's temporary directory and a fresh
// test application object for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exceptions.h"
#include "fake_interface.h"
#include "private_root.h"
#include "test_application.h"

namespace kesttest {

// Runs one request the way the content handler does: under the
// application mutex.
inline void runRequest(HttpApplication_C& app, FakeInterface_C& iface) {
  app.Mutex().Obtain();
  try {
    app.HandleRequest(&iface);
  } catch (...) {
    app.Mutex().Release();
    throw;
  }
  app.Mutex().Release();
}

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirs(root_.path("/opt/velmora/kest/tmp"));
    tempDir_ = root_.path("/opt/velmora/kest/tmp/");
    std::strcpy(FormVarArray_C::tempFileSource_A, "aaaaaaaa");
    makeApp();
  }
  void TearDown() override { app_.reset(); }

  void makeApp(unsigned long maxSessions = 0, unsigned long expiration = 480, bool strict = true) {
    app_.reset();
    app_.reset(new TestApplication_C(tempDir_, maxSessions, expiration, strict));
  }

  // A GET of the path below /kest with a query and a cookie header.
  std::string get(const std::string& pathInfo, const std::string& query = "", const std::string& cookie = "") {
    FakeInterface_C iface;
    iface.vars["PATH_INFO"] = pathInfo;
    if (!query.empty()) iface.vars["QUERY_STRING"] = query;
    if (!cookie.empty()) iface.vars["HTTP_COOKIE"] = cookie;
    runRequest(*app_, iface);
    last_ = iface.headers;
    return iface.sent;
  }

  // The key of the last answer's session cookie, "" when none was sent.
  std::string cookieKey() const {
    for (const auto& h : last_) {
      if (h.first == "Set-Cookie" && h.second.rfind("sessionkey=", 0) == 0) return h.second.substr(11);
    }
    return "";
  }

  testsupport::PrivateRoot root_;
  std::string tempDir_;
  std::unique_ptr<TestApplication_C> app_;
  std::vector<std::pair<std::string, std::string>> last_;
};

}  // namespace kesttest
