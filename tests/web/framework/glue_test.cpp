// The module glue inside the web-server host, in-process: the framework's
// module record serves real sockets, with requests in parallel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework_fixture.h"
#include "host_internal.h"
#include "http_client.h"
#include "mod_kest.h"
#include "server.h"

namespace kesttest {
namespace {

// Each test talks over a socket to a running server that serves kest_module, while app_ in the
// same process lets it steer and watch the handlers. Worker threads and the test's thread share
// app_.
class GlueTest : public FrameworkTest {
 protected:
  // The base goes first so that the application object exists before the server can hand it a
  // request.
  void SetUp() override {
    FrameworkTest::SetUp();
    webhost::HostConfig config;
    config.threads = 4;
    server_.reset(new webhost::Server(config, &kest_module));
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
  }
  void TearDown() override {
    // Held handlers wait for this flag, so it is set before the server goes. The application
    // object goes last because a running request still uses it.
    app_->release = true;
    server_.reset();
    FrameworkTest::TearDown();
  }

  // Each header in extra must bring its own CRLF, since the Connection line is appended directly
  // behind it.
  webtest::Response request(const std::string& target, const std::string& cookie = "",
                            const std::string& extra = "") {
    std::string r = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
    return webtest::exchange(server_->port(), r + extra + "Connection: close\r\n\r\n");
  }

  // Returns the whole Set-Cookie value, "sessionkey=" and the key, which is also the form a Cookie
  // header needs. The second request presents it once, so the session has already been used with
  // its cookie when a test goes on.
  std::string loginKey() {
    const std::string cookie = request("/kest/").field("Set-Cookie");
    request("/kest/", cookie);
    return cookie;
  }

  // Polls in steps of 5 ms and gives up after 500 of them, at least 2.5 s. Workers change the
  // state meanwhile, so the condition must read atomics or take the lock.
  bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The pool's counts, read under the application mutex like the pool itself.
  std::pair<uint32_t, uint32_t> poolCounts() {
    MutexGrabber_C lock(app_->Mutex());
    // The pair is filled before lock is destroyed, so both counts belong to the same moment: first
    // the pairs that exist, then those not in use.
    return {HttpApplication_C::allRequests.NumEntries(), HttpApplication_C::availableRequests.NumEntries()};
  }

  std::unique_ptr<webhost::Server> server_;
};

TEST_F(GlueTest, AnswerCarriesStatusLengthTypeAndCookie) {
  webtest::Response r = request("/kest/page?frame=main&x=%41");
  ASSERT_EQ(r.status, 200) << r.head;
  EXPECT_EQ(r.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(r.field("Content-Type"), "text/html");
  EXPECT_EQ(r.field("Content-Length"), std::to_string(r.body.size()));
  // 11 characters of name and equals sign plus a 16-character key make 27, so the equal size also
  // shows that no attribute follows the key.
  EXPECT_EQ(r.field("Set-Cookie").size(), std::string("sessionkey=").size() + 16);
  EXPECT_NE(r.body.find("path=/page\n"), std::string::npos);
  EXPECT_NE(r.body.find("query frame=main\nquery x=A\n"), std::string::npos);
}

TEST_F(GlueTest, ParallelRequestsEachGetTheirOwnPair) {
  std::vector<std::thread> clients;
  // Sized before the threads start: each thread writes its own element, so no lock is needed and
  // no growth moves the elements.
  std::vector<int> statuses(2);
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([this, i, &statuses] { statuses[size_t(i)] = request("/kest/hold").status; });
  }
  // Both handlers have to be inside at once. If requests ran one after the other, the count would
  // stay at 1 and the wait would time out.
  ASSERT_TRUE(waitFor([this] { return app_->holding.load() == 2; }));
  EXPECT_EQ(poolCounts(), std::make_pair(2u, 0u)) << "all and available pairs";
  app_->release = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
  // Finished pairs are kept for reuse: two still exist and both are free again.
  EXPECT_EQ(poolCounts(), std::make_pair(2u, 2u));
}

TEST_F(GlueTest, SessionLockHoldsOneSessionsRequestsApart) {
  const std::string cookie = loginKey();
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) clients.emplace_back([this, &cookie] { request("/kest/locked-hold", cookie); });
  ASSERT_TRUE(waitFor([this] { return app_->holding.load() == 1; }));
  // The pause gives the second request time to reach the session lock; a count read at once could
  // be 1 simply because it had not arrived yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(app_->holding.load(), 1) << "the second request of the session passed the lock";
  EXPECT_EQ(poolCounts().first, 2u) << "both requests are in progress";
  app_->release = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(app_->maxHolding.load(), 1);

  // Requests of two sessions pass their own locks at once.
  app_->release = false;
  const std::string other = loginKey();
  clients.clear();
  clients.emplace_back([this, &cookie] { request("/kest/locked-hold", cookie); });
  clients.emplace_back([this, &other] { request("/kest/locked-hold", other); });
  EXPECT_TRUE(waitFor([this] { return app_->holding.load() == 2; }));
  app_->release = true;
  for (auto& t : clients) t.join();
}

TEST_F(GlueTest, BodiesThroughTheHost) {
  // An empty body is a request like any other.
  webtest::Response r = request("/kest/", "", "Content-Length: 0\r\nContent-Type: text/plain\r\n");
  EXPECT_EQ(r.status, 200);
  r = webtest::exchange(server_->port(),
                        "POST /kest/f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 13\r\n\r\nuser=a&pw=b+c");
  EXPECT_NE(r.body.find("form user=a\nform pw=b c\n"), std::string::npos) << r.body;
  // Only bodies framed by their length are read: a chunked one is not, and
  // the connection ends after the answer.
  r = webtest::exchange(server_->port(),
                        "POST /kest/f HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.field("Connection"), "close");
  // The body buffer holds 2 MiB: a longer body is refused whole rather than
  // answered as if its first 2 MiB were all of it; one that fills the
  // buffer exactly arrives whole.
  const std::string big = "v=" + std::string(2097152 + 100, 'x');
  r = webtest::exchange(server_->port(),
                        "POST /kest/f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big);
  EXPECT_EQ(r.status, 413);
  // 2 bytes of "v=" and 2097150 of x make 2097152, exactly the limit; big above is 102 bytes over
  // it.
  const std::string full = "v=" + std::string(2097152 - 2, 'x');
  r = webtest::exchange(server_->port(),
                        "POST /kest/f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(full.size()) + "\r\n\r\n" + full);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("form " + full + "\n"), std::string::npos) << r.body.size() << r.head;
}

TEST(GlueInterface, ServerVariablesFromTheRequestRecord) {
  ap_pool pool;
  ap_table in(&pool);
  ap_table out(&pool);
  ap_table env(&pool);
  server_rec server{"127.0.0.1", 8080};
  request_rec r{};
  r.pool = &pool;
  r.server = &server;
  r.method = "POST";
  r.hostname = "localhost";
  r.protocol = "HTTP/1.1";
  r.headers_in = &in;
  r.headers_out = &out;
  r.subprocess_env = &env;
  // The lower-case name shows that the header lookup ignores case.
  ap_table_add(&in, "content-type", "text/plain");
  ap_table_add(&in, "Content-Length", "12");
  ap_table_add(&in, "X-Custom", "c");
  ap_table_add(&env, "PATH_INFO", "/p");
  ap_table_add(&env, "SCRIPT_NAME", "/kest");
  ApacheInterface_C* iface = GetInterfaceObject();
  iface->SetRequestRec(&r);
  EXPECT_STREQ(iface->GetServerVarString(SVAR_REQUEST_METHOD), "POST");
  EXPECT_STREQ(iface->GetServerVarString(SVAR_SERVER_NAME), "localhost");
  EXPECT_STREQ(iface->GetServerVarString(SVAR_SERVER_PORT), "8080");
  EXPECT_STREQ(iface->GetServerVarString(SVAR_SERVER_PROTOCOL), "HTTP/1.1");
  // A variable the request lacks gives null, not an empty text.
  EXPECT_EQ(iface->GetServerVarString(SVAR_QUERY_STRING), nullptr);
  EXPECT_STREQ(iface->GetServerVarString(SVAR_PATH_INFO), "/p");
  EXPECT_STREQ(iface->GetServerVarString(SVAR_SCRIPT_NAME), "/kest");
  EXPECT_EQ(iface->GetServerVarString(SVAR_PATH_TRANSLATED), nullptr);
  EXPECT_STREQ(iface->GetServerVarString(SVAR_CONTENT_TYPE), "text/plain");
  EXPECT_STREQ(iface->GetServerVarString("x-custom"), "c");
  EXPECT_STREQ(iface->GetRequestHeader("X-CUSTOM"), "c");
  EXPECT_EQ(iface->GetServerVarNum(SVAR_SERVER_PORT), 8080);
  EXPECT_EQ(iface->GetServerVarNum(SVAR_CONTENT_LENGTH), 12);
  // -1 stands for a value that is no number, here a host name and the letter c.
  EXPECT_EQ(iface->GetServerVarNum(SVAR_SERVER_NAME), -1);
  EXPECT_EQ(iface->GetServerVarNum("X-Custom"), -1);
  ReleaseInterfaceObject(iface);
  ReleaseInterfaceObject(nullptr);
}

TEST(GlueInterface, BodyLengthIsCappedAndAnEmptyBodyIsNoFailure) {
  // The length follows the header, not the 17 bytes in remaining: 5000000 is cut to 2097152, -1
  // ends at the same cap, and text that is no number counts as 0.
  const std::pair<const char*, uint32_t> cases[] = {
      {"5000000", 2097152}, {"-1", 2097152}, {"0", 0}, {"17", 17}, {"junk", 0}};
  for (const auto& c : cases) {
    ap_pool pool;
    ap_table in(&pool);
    conn_rec conn;
    request_rec r{};
    r.pool = &pool;
    r.connection = &conn;
    r.headers_in = &in;
    r.remaining = 17;
    ap_table_add(&in, "Content-Length", c.first);
    ApacheInterface_C iface;
    iface.SetRequestRec(&r);
    if (c.second == 0) r.remaining = 0;
    EXPECT_NO_THROW(iface.Init()) << c.first;
    EXPECT_EQ(iface.BodyLength(), c.second) << c.first;
    ASSERT_NE(iface.BodyBuffer_P(), nullptr);
    // The byte behind the body is zero, so the buffer can be read as a C string even when the body
    // is empty.
    EXPECT_EQ(iface.BodyBuffer_P()[c.second], 0);
  }
  // With no Content-Length header there is no buffer at all, unlike with a length of 0, and asking
  // for content then delivers nothing.
  ap_pool pool;
  ap_table in(&pool);
  request_rec r{};
  r.pool = &pool;
  r.headers_in = &in;
  ApacheInterface_C none;
  none.SetRequestRec(&r);
  none.Init();
  EXPECT_EQ(none.BodyBuffer_P(), nullptr);
  EXPECT_EQ(none.BodyLength(), 0u);
  none.GetNextContent();
  EXPECT_EQ(none.Delivered(), 0u);
}

TEST(GlueInterface, ModuleRecord) {
  EXPECT_EQ(kest_module.magic, MODULE_MAGIC_COOKIE);
  EXPECT_EQ(kest_module.version, 19990320);
  EXPECT_EQ(kest_module.minor_version, 7);
  // In Apache's module records -1 means that the server has not assigned a slot yet.
  EXPECT_EQ(kest_module.module_index, -1);
  EXPECT_STREQ(kest_module.name, "mod_kest");
  EXPECT_STREQ(kest_module.handlers[0].content_type, "kest-handler");
  // A null content type ends the handler table.
  EXPECT_EQ(kest_module.handlers[1].content_type, nullptr);
  EXPECT_EQ(kest_module.child_exit, nullptr);
}

}  // namespace
}  // namespace kesttest
