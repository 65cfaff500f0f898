// The application in process for the page tests: a private installation
// with the built text database, the application object started on it, the
// page test back end behind every session, and requests run the way the
// content handler runs them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_interface.h"
#include "framework_fixture.h"
#include "kest.h"
#include "page_handler.h"
#include "private_root.h"

namespace pagestest {

struct Answer {
  uint32_t status = 0;
  std::string type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.first == name) return h.second;
    }
    return "";
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& h : headers) n += h.first == name;
    return n;
  }
  // The key of the session cookie sent, "" when none.
  std::string key() const {
    const std::string cookie = header("Set-Cookie");
    return cookie.rfind("sessionkey=", 0) == 0 ? cookie.substr(11, 16) : "";
  }
  bool has(const std::string& text) const { return body.find(text) != std::string::npos; }
};

struct Request {
  std::string query;
  std::string key;   // session key sent as the cookie
  std::string post;  // a URL-encoded form body
  std::string agent;
  std::string pathInfo;
  std::string serverName;
  std::string method;  // when set, in place of the one the body implies
};

class KestPageTest : public ::testing::Test {
 protected:
  static constexpr const char* kInstall = "/opt/velmora/kest";

  void SetUp() override {
    install_ = root_.path(kInstall);
    testsupport::makeDirs(install_ + "/tmp");
    testsupport::makeDirs(install_ + "/etc");
    std::filesystem::copy_file(KEST_WEB_ROOT "/etc/kest-strings.db", install_ + "/etc/kest-strings.db");
    HandlerScript_S& script = Script();
    script.connects = 0;
    script.eventCalls = 0;
    script.eventMode = 0;
    script.events = 25;
    script.release = false;
    script.build = nullptr;
    script.rescanMode = 0;
    script.rescans = 0;
    script.disconnects = 0;
    script.syncs = 0;
    KestSession_C::SetHandlerFactory(MakePageHandler);
    startApp();
  }
  void TearDown() override {
    app_.reset();
    KestSession_C::SetHandlerFactory(nullptr);
  }

  void startApp() {
    app_.reset();
    app_.reset(new KestApplication_C);
    app_->Init();
  }

  Answer run(const Request& r) {
    kesttest::FakeInterface_C iface;
    if (!r.pathInfo.empty()) iface.vars["PATH_INFO"] = r.pathInfo;
    if (!r.query.empty()) iface.vars["QUERY_STRING"] = r.query;
    if (!r.key.empty()) iface.vars["HTTP_COOKIE"] = "sessionkey=" + r.key;
    if (!r.agent.empty()) iface.vars["HTTP_USER_AGENT"] = r.agent;
    if (!r.serverName.empty()) iface.vars["SERVER_NAME"] = r.serverName;
    if (!r.post.empty()) iface.SetBody(r.post, "application/x-www-form-urlencoded");
    if (!r.method.empty()) iface.vars["REQUEST_METHOD"] = r.method;
    kesttest::runRequest(*app_, iface);
    Answer a;
    a.status = iface.status;
    a.type = iface.type;
    a.body = iface.sent;
    a.headers = iface.headers;
    return a;
  }
  Answer get(const std::string& query, const std::string& key = "", const std::string& agent = "") {
    Request r;
    r.query = query;
    r.key = key;
    r.agent = agent;
    return run(r);
  }
  Answer post(const std::string& body, const std::string& key, const std::string& query = "") {
    Request r;
    r.key = key;
    r.post = body;
    r.query = query;
    return run(r);
  }

  // A session whose fonts are measured: its key.
  std::string measuredSession() {
    const std::string key = get("").key();
    get("stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14", key);
    return key;
  }
  // A logged-in session: the key it has after the login.
  std::string loggedIn(const std::string& user = "admin") {
    const std::string key = measuredSession();
    const Answer a = post("hostname=sys1&username=" + user + "&password=secret&portnum=3513", key);
    EXPECT_EQ(a.status, 302u) << a.body;
    return a.key();
  }

  testsupport::PrivateRoot root_;
  std::string install_;
  std::unique_ptr<KestApplication_C> app_;
};

}  // namespace pagestest
