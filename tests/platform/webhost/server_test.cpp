// The host in-process with the echo module: framing, keep-alive, time-outs,
// refusals and the thread pool, over real loopback sockets.
#include "server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "http_parse.h"
#include "private_root.h"

// The fixture's servers and the record test at the end share this one object, so a test must not
// change it in place.
extern "C" module echo_module;

namespace webhost {
namespace {

using webtest::Response;

// Gives each test its own running server with the echo module and short time-outs. Tests talk to
// it through port_, either with get() for a single request or with a raw socket when they need
// control over pieces, pipelining or closing.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { startWith(HostConfig()); }

  // Takes the config by value and adjusts the copy: the thread count and the I/O time-out are
  // overwritten whatever the caller set, while the idle and head time-outs change only when they
  // still hold their defaults.
  void startWith(HostConfig config) {
    // Destroys a running server before the next one is built; the reset below alone would
    // construct the new one while the old one still lives.
    server_.reset();
    config.threads = 4;
    // 400 ms keeps the time-out tests quick. A config that holds the default on purpose looks the
    // same as an untouched one and is shortened too.
    if (config.idleTimeoutMs == kDefaultIdleTimeoutMs) config.idleTimeoutMs = 400;
    if (config.headTimeoutMs == kDefaultHeadTimeoutMs) config.headTimeoutMs = 400;
    config.ioTimeoutMs = 1000;
    server_.reset(new Server(config, &echo_module));
    std::string error;
    // A fatal failure here leaves only this function, but since it happens during SetUp the test
    // body is skipped, so no test runs with port_ still 0.
    ASSERT_TRUE(server_->start(error)) << error;
    port_ = server_->port();
  }

  // extra is pasted in front of the Connection field, so it must be empty or whole field lines,
  // each with its own "\r\n". Asking for close makes every call use a fresh connection that the
  // host ends.
  Response get(const std::string& target, const std::string& extra = "") {
    return webtest::exchange(port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                                        "Connection: close\r\n\r\n");
  }

  testsupport::PrivateRoot root_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

TEST_F(HostTest, ModulePathAndBelowReachTheHandler) {
  Response r = get("/kest/pages/main?frame=tree&x=%41", "Cookie: sessionkey=abc\r\n");
  ASSERT_EQ(r.status, 200) << r.head;
  EXPECT_NE(r.body.find("method=GET\n"), std::string::npos);
  EXPECT_NE(r.body.find("uri=/kest/pages/main\n"), std::string::npos);
  // The query reaches the handler as it was sent: %41 is not turned into A.
  EXPECT_NE(r.body.find("args=frame=tree&x=%41\n"), std::string::npos);
  // The path is cut after the module's own part: "/kest/pages/main" gives script "/kest" and path
  // info "/pages/main".
  EXPECT_NE(r.body.find("script=/kest\n"), std::string::npos);
  EXPECT_NE(r.body.find("pathinfo=/pages/main\n"), std::string::npos);
  EXPECT_NE(r.body.find("cookie=sessionkey=abc\n"), std::string::npos);
  EXPECT_NE(r.body.find("hostname=127.0.0.1\n"), std::string::npos);
  EXPECT_NE(r.body.find("protocol=HTTP/1.1\n"), std::string::npos);
  EXPECT_NE(r.body.find("init=1\n"), std::string::npos);
  EXPECT_NE(r.body.find("port=" + std::to_string(port_) + "\n"), std::string::npos);
  EXPECT_EQ(r.field("Content-Type"), "text/plain");
  EXPECT_FALSE(r.field("Date").empty());

  r = get("/kest");
  EXPECT_EQ(r.status, 200);
  // Without a "?" the args show as (null), not as an empty string. The "pro" is the start of the
  // protocol line and pins that nothing else follows.
  EXPECT_NE(r.body.find("args=(null)\npro"), std::string::npos);
  EXPECT_NE(r.body.find("pathinfo=\n"), std::string::npos);
}

TEST_F(HostTest, PathsOutsideTheModuleAre404) {
  // "/kestrel" shows that sharing the leading letters is not enough: after "/kest" the path has to
  // end or go on with a slash.
  for (const char* target : {"/", "/kestrel", "/other/kest", "/kes"}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
}

TEST_F(HostTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  const int fd = webtest::connectTo(port_);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(webtest::sendAll(fd, "GET /kest/echo HTTP/1.1\r\nHost: h\r\n\r\n"));
    Response r = webtest::readResponse(fd);
    ASSERT_EQ(r.status, 200) << i;
    EXPECT_TRUE(r.hasLength);
    // HTTP/1.1 connections persist by default, so the host adds no Connection field while it keeps
    // one open.
    EXPECT_EQ(r.field("Connection"), "");
  }
  // Two requests in one send (pipelined) get two answers in order.
  ASSERT_TRUE(webtest::sendAll(fd, "GET /kest/a HTTP/1.1\r\nHost: h\r\n\r\n"
                                   "GET /kest/b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  // readResponse leaves the bytes after an answer unread, so the second call finds the second
  // answer even if both arrived together.
  Response a = webtest::readResponse(fd);
  Response b = webtest::readResponse(fd);
  EXPECT_NE(a.body.find("uri=/kest/a"), std::string::npos);
  EXPECT_NE(b.body.find("uri=/kest/b"), std::string::npos);
  EXPECT_EQ(b.field("Connection"), "close");
  EXPECT_TRUE(webtest::closedByPeer(fd));
  ::close(fd);
}

TEST_F(HostTest, Http10ClosesUnlessAskedToKeepAlive) {
  int fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "GET /kest HTTP/1.0\r\n\r\n");
  EXPECT_EQ(webtest::readResponse(fd).status, 200);
  EXPECT_TRUE(webtest::closedByPeer(fd));
  ::close(fd);
  fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "GET /kest HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  Response r = webtest::readResponse(fd);
  // An HTTP/1.0 client expects a close unless told otherwise, so here the host has to state
  // keep-alive; the second request proves that it holds to it.
  EXPECT_EQ(r.field("Connection"), "keep-alive");
  webtest::sendAll(fd, "GET /kest HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(webtest::readResponse(fd).status, 200);
  ::close(fd);
}

TEST_F(HostTest, AnswerWithoutLengthEndsByClosing) {
  const int fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "GET /kest/stream HTTP/1.1\r\nHost: h\r\n\r\n");
  Response r = webtest::readResponse(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.hasLength);
  // Without a length only the end of the stream marks the end of the body, so the host closes
  // although the HTTP/1.1 request did not ask for it.
  EXPECT_EQ(r.field("Connection"), "close");
  EXPECT_EQ(r.body, std::string(100000, 'x'));
  ::close(fd);
}

TEST_F(HostTest, BodyArrivesWholeWhateverItsPieces) {
  const std::string body(300000, 'b');
  const int fd = webtest::connectTo(port_);
  // Ten body bytes travel with the head and the other 299,990 follow after a pause, so the host
  // has to join what came with the head to what it reads later.
  webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 300000\r\n\r\n" +
                           body.substr(0, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  webtest::sendAll(fd, body.substr(10));
  Response r = webtest::readResponse(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("length=300000 "), std::string::npos) << r.body;
  // The connection stays usable after a body.
  webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
  // Body bytes left over from the first request would be taken for the start of this one. For an
  // empty body the digest is its start value, 2166136261, which is 811c9dc5 in hex.
  r = webtest::readResponse(fd);
  EXPECT_NE(r.body.find("length=0 digest=811c9dc5"), std::string::npos) << r.body;
  ::close(fd);
}

TEST_F(HostTest, ExpectContinueGetsLeaveToSend) {
  const int fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n"
                       "Expect: 100-continue\r\n\r\n");
  // The four body bytes are held back until the interim answer is in. readResponse stops after a
  // 1xx head, so the final answer is read by a second call.
  Response interim = webtest::readResponse(fd, 2000);
  EXPECT_EQ(interim.status, 100);
  webtest::sendAll(fd, "abcd");
  Response r = webtest::readResponse(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("length=4 "), std::string::npos);
  ::close(fd);
}

// The 413 case sends no body at all, so the announced length alone decides. Chunked framing is a
// valid head to the parser, yet the server answers it with 411.
TEST_F(HostTest, RefusedRequestsGetTheirStatusAndClose) {
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\nX: y\r\n\r\n", 400},
      {"GET /kest HTTP/1.1\r\n\r\n", 400},
      {"GET /kest/%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET /kest HTTP/1.1\r\nHost: h\r\nX: " + std::string(kMaxHeadBytes, 'v') + "\r\n\r\n", 400},
      {"POST /kest/body HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
      {"POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999\r\n\r\n", 413},
      {"GET /kest/fail HTTP/1.1\r\nHost: h\r\n\r\n", 500},
      {"GET /kest/throw HTTP/1.1\r\nHost: h\r\n\r\n", 500},
  };
  for (const Case& c : cases) {
    const int fd = webtest::connectTo(port_);
    webtest::sendAll(fd, c.request);
    Response r = webtest::readResponse(fd);
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
    EXPECT_EQ(r.field("Connection"), "close");
    EXPECT_TRUE(webtest::closedByPeer(fd)) << c.request.substr(0, 60);
    ::close(fd);
  }
  // A lower bound that matches the six 400 cases; the test does not fix whether the other answers
  // count as refused.
  EXPECT_GE(server_->stats().refused.load(), 6u);
}

TEST_F(HostTest, RepeatedFieldsAllGoOutAndLineBreaksNever) {
  Response r = get("/kest/cookies");
  // Both values have to arrive as separate fields in the order they were set, not merged into one.
  EXPECT_EQ(r.fields("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r.head.find("Injected"), std::string::npos);
  EXPECT_EQ(r.field("X-Broken"), "");
}

TEST_F(HostTest, ModuleStatusLineIsSent) {
  Response r = get("/kest/status");
  EXPECT_EQ(r.status, 404);
  // rfind with position 0 can match only at the start, so this compares the whole status line,
  // reason phrase included.
  EXPECT_EQ(r.head.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST_F(HostTest, HeadSendsNoBody) {
  const int fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "HEAD /kest/x HTTP/1.1\r\nHost: h\r\n\r\nGET /kest/y HTTP/1.1\r\nHost: h\r\n\r\n");
  // The answer to HEAD announces a length but carries no body; without the true argument
  // readResponse would swallow the second answer as that body.
  const std::string head = webtest::readResponse(fd, 1000, true).head;
  EXPECT_NE(head.find("Content-Length:"), std::string::npos);
  char buf[8];
  // What comes next is the second answer, not a body.
  ASSERT_EQ(::recv(fd, buf, 8, MSG_PEEK | MSG_WAITALL), 8);
  EXPECT_EQ(std::string(buf, 8), "HTTP/1.1");
  ::close(fd);
}

TEST_F(HostTest, IdleAndSlowConnectionsAreClosed) {
  const int idle = webtest::connectTo(port_);
  webtest::sendAll(idle, "GET /kest HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(webtest::readResponse(idle).status, 200);
  const int slow = webtest::connectTo(port_);
  webtest::sendAll(slow, "GET /kest HTTP/1.1\r\nHo");  // the head never completes
  // Three ways to stall: idle after an answer, stuck inside a head, and never sending a byte.
  // Their time-outs run side by side while the checks below wait in turn.
  const int silent = webtest::connectTo(port_);
  EXPECT_TRUE(webtest::closedByPeer(idle, 3000));
  EXPECT_TRUE(webtest::closedByPeer(slow, 3000));
  EXPECT_TRUE(webtest::closedByPeer(silent, 3000));
  ::close(idle);
  ::close(slow);
  ::close(silent);
  EXPECT_EQ(get("/kest").status, 200);
}

TEST_F(HostTest, RequestsRunInParallelOnThePool) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  std::vector<int> statuses(4);
  for (int i = 0; i < 4; ++i) {
    // Each thread writes only its own slot of a vector that never grows, so no lock is needed; i
    // is captured by value because the loop goes on changing it.
    clients.emplace_back([this, i, &statuses] { statuses[size_t(i)] = get("/kest/slow").status; });
  }
  for (auto& t : clients) t.join();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200}));
  // One after the other the requests would take at least 4 x 300 = 1200 ms, so staying under 1100
  // shows overlap and leaves room for a slow machine.
  EXPECT_LT(ms, 1100) << "four 300 ms requests on four threads ran one after the other";
}

TEST_F(HostTest, ManyBrokenRequestsLeaveTheHostServing) {
  const std::string broken[] = {
      "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",
      "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nab",
      "GET /kest HTTP/1.1\r\nHost",
      "GET /kest HTTP/9.9\r\n\r\n",
  };
  for (int i = 0; i < 1000; ++i) {
    const int fd = webtest::connectTo(port_);
    ASSERT_GE(fd, 0);
    webtest::sendAll(fd, broken[i % 5]);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
  // The broken connections close as the workers reach them; on a loaded
  // machine they may still fill the connection limit for a moment, and a
  // connection over the limit is closed at once by design.
  auto waitForDrain = [this] {
    // Gives up after 250 x 20 ms, about 5 seconds, without reporting it; the checks that follow
    // decide.
    for (int i = 0; i < 250 && server_->stats().open.load() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  waitForDrain();
  EXPECT_EQ(get("/kest").status, 200);
  // The connection of the get() above may still be counted just after its answer, so the count has
  // to settle again.
  waitForDrain();
  EXPECT_EQ(server_->stats().open.load(), 0u);
}

TEST_F(HostTest, StopEndsOpenConnections) {
  const int fd = webtest::connectTo(port_);
  webtest::sendAll(fd, "GET /kest HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(webtest::readResponse(fd).status, 200);
  // The connection is idle in keep-alive at this point. The fixture destroys the same server
  // later, so destruction has to work after stop() as well.
  server_->stop();
  EXPECT_TRUE(webtest::closedByPeer(fd, 2000));
  ::close(fd);
  EXPECT_EQ(server_->stats().open.load(), 0u);
}

TEST(HostModuleRecord, ChecksMagicAndHandler) {
  std::string error;
  EXPECT_NE(findHandler(&echo_module, "kest-handler", error), nullptr);
  EXPECT_EQ(findHandler(&echo_module, "other-handler", error), nullptr);
  EXPECT_NE(error.find("other-handler"), std::string::npos);
  // Works on a copy so that the shared record stays usable. Only the magic differs, so nothing
  // else can explain the null result.
  module wrong = echo_module;
  wrong.magic = 0;
  EXPECT_EQ(findHandler(&wrong, "kest-handler", error), nullptr);
  EXPECT_EQ(findHandler(nullptr, "kest-handler", error), nullptr);
}

}  // namespace
}  // namespace webhost
