// The kest-webhost program with the echo module loaded from its shared
// library, against curl as a real peer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "http_client.h"
#include "private_root.h"

namespace {

// A sanitizer holds freed memory back, so resident memory says nothing
// there; its leak check at the host's exit does the watching instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { startHost({}); }
  void startHost(std::vector<std::string> extra) {
    std::vector<std::string> argv{WEBHOST_PROGRAM, "--port", "0", "--module", ECHO_MODULE,
                                  "--record", "echo_module", "--threads", "4", "--access-log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    host_ = webtest::startHost(argv, root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port);
  }
  // The host again, with other options.
  void restartHost(std::vector<std::string> extra) {
    webtest::stopProcess(host_);
    startHost(std::move(extra));
  }
  void TearDown() override {
    if (host_.pid > 0) webtest::stopProcess(host_);
  }

  testsupport::PrivateRoot root_;
  webtest::Process host_;
  std::string base_;
};

TEST_F(HostProcessTest, CurlSeesStatusLineAndFields) {
  int status = -1;
  const std::string out =
      webtest::runCommand({"curl", "-s", "-i", base_ + "/kest/page?user=admin&password=s3cr3t"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nContent-Length: "), std::string::npos);
  EXPECT_NE(out.find("args=user=admin&password=s3cr3t\n"), std::string::npos);
  // Two requests on one curl connection: curl reports reusing it.
  const std::string twice = webtest::runCommand(
      {"curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects} ", base_ + "/kest/a",
       base_ + "/kest/b"});
  EXPECT_EQ(twice, "1 0 ");
  EXPECT_EQ(webtest::stopProcess(host_), 0);
  const std::string log = root_.readFile("/host.err");
  EXPECT_NE(log.find("GET /kest/page 200"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << "the query was logged";
}

TEST_F(HostProcessTest, EncodedLineBreakInThePathCannotForgeALogLine) {
  int status = -1;
  webtest::runCommand({"curl", "-s", "-o", "/dev/null", base_ + "/kest/a%0d%0aGET%20/forged%25"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(webtest::stopProcess(host_), 0);
  const std::string log = root_.readFile("/host.err");
  EXPECT_NE(log.find("GET /kest/a%0D%0AGET%20/forged%25 200"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nGET /forged"), std::string::npos) << log;
}

TEST_F(HostProcessTest, CurlUploadOfSeveralMegabytesArrivesWhole) {
  restartHost({"--max-body-bytes", "8388608"});
  std::string data(5 * 1024 * 1024 + 7, '\0');
  uint32_t digest = 2166136261u;
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = char((i * 7919) >> 5);
    digest = (digest ^ uint8_t(data[i])) * 16777619u;
  }
  root_.writeFile("/upload.bin", data);
  int status = -1;
  const std::string out = webtest::runCommand(
      {"curl", "-s", "--data-binary", "@" + root_.path("/upload.bin"), base_ + "/kest/body"}, &status);
  char expected[64];
  std::snprintf(expected, sizeof expected, "length=%zu digest=%08x\n", data.size(), digest);
  EXPECT_EQ(out, expected);
}

TEST_F(HostProcessTest, ThousandBrokenRequestsLeaveMemoryFlat) {
  const std::string broken[] = {
      "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n",
      "GET /kest HTTP/1.1\r\nHost: h\r\nX: " + std::string(9000, 'v'),
      "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nab",
      "\x80\x81\x82\r\n\r\n",
      "GET /kest/%00 HTTP/1.1\r\nHost: h\r\n\r\n",
  };
  auto hammer = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = webtest::connectTo(host_.port);
      ASSERT_GE(fd, 0);
      webtest::sendAll(fd, broken[i % 5]);
      ::shutdown(fd, SHUT_WR);
      webtest::closedByPeer(fd, 2000);
      ::close(fd);
    }
  };
  hammer(200);  // warm up: threads, arenas, the first allocations
  const long before = webtest::residentKiB(host_.pid);
  hammer(1000);
  const long after = webtest::residentKiB(host_.pid);
  if (kMemoryIsMeasurable) {
    EXPECT_LT(after - before, 2048) << before << " KiB before, " << after << " KiB after";
  }
  EXPECT_EQ(webtest::exchange(host_.port, "GET /kest HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
  EXPECT_EQ(webtest::stopProcess(host_), 0);
}

TEST_F(HostProcessTest, ABodyOverTheLimitAnswers413AndOneAtTheLimitArrivesWhole) {
  const size_t limit = 2 * 1024 * 1024;
  for (size_t size : {limit + 1, limit}) {
    root_.writeFile("/upload.bin", std::string(size, 'b'));
    int status = -1;
    const std::string code = webtest::runCommand({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                                  "--data-binary", "@" + root_.path("/upload.bin"),
                                                  base_ + "/kest/body"},
                                                 &status);
    EXPECT_EQ(code, size > limit ? "413" : "200") << size;
  }
}

// Connections that each sent a POST head and part of its body, then stall.
std::vector<int> stalledBodies(unsigned short port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\npart of it");
    fds.push_back(fd);
  }
  return fds;
}

// True once the host has read every byte sent on each connection, within
// timeoutMs.
bool hostReadAll(const std::vector<int>& fds, int64_t timeoutMs) {
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  for (int fd : fds) {
    while (webtest::unreadByPeer(fd) != 0) {
      if (clk::monotonicMilliseconds() >= deadline) return false;
      clk::sleepMilliseconds(5);
    }
  }
  return true;
}

TEST_F(HostProcessTest, StalledBodiesHoldNoWorker) {
  // Four times as many stalled bodies as the host has workers: it reads
  // them all only when no worker waits on a body.
  std::vector<int> stalled = stalledBodies(host_.port, 16);
  ASSERT_TRUE(hostReadAll(stalled, 10000));
  // A worker held by a stalled body would be free only when the time-out of
  // one read (30 s) cut it; each request is answered far sooner.
  for (int i = 0; i < 5; ++i) {
    const int64_t start = clk::monotonicMilliseconds();
    const webtest::Response r = webtest::exchange(host_.port, "GET /kest/page HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(clk::monotonicMilliseconds() - start, 3000);
  }
  // A stalled body that goes on arriving is served whole.
  webtest::sendAll(stalled[0], std::string(990, 'x'));
  const webtest::Response r = webtest::readResponse(stalled[0]);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("length=1000 ", 0), 0u) << r.body;
  for (int fd : stalled) ::close(fd);
}

TEST_F(HostProcessTest, HalfOpenConnectionsPastTheCapDoNotKeepClientsOut) {
  // 2,000 connections that never send a request, against a cap of 512.
  std::vector<int> idle;
  for (int batch = 0; batch < 20; ++batch) {
    for (int i = 0; i < 100; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(host_.port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      idle.push_back(fd);
    }
    clk::sleepMilliseconds(20);
  }
  clk::sleepMilliseconds(300);
  int served = 0;
  const int64_t start = clk::monotonicMilliseconds();
  for (int i = 0; i < 50; ++i) {
    served += webtest::exchange(host_.port, "GET /kest/page HTTP/1.1\r\nHost: h\r\n\r\n", 2000).status == 200;
  }
  EXPECT_EQ(served, 50);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 5000);
  for (int fd : idle) ::close(fd);
}

// 600 clients that each sent a POST head and go on trickling its body, a
// byte now and then, against a cap of 512: every new connection makes room
// by closing the one that has waited longest for the rest of its request,
// so normal requests are answered while the trickling goes on.
TEST_F(HostProcessTest, TricklingBodiesAtTheCapLeaveNormalRequestsAnswered) {
  restartHost({"--max-connections", "512"});
  std::vector<int> tricklers;
  for (int i = 0; i < 600; ++i) {
    const int fd = webtest::connectTo(host_.port);
    ASSERT_GE(fd, 0);
    webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\nx");
    tricklers.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : tricklers) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      clk::sleepMilliseconds(50);  // the pace of the trickle
    }
  });
  int served = 0;
  const int64_t start = clk::monotonicMilliseconds();
  for (int i = 0; i < 50; ++i) {
    served += webtest::exchange(host_.port, "GET /kest/page HTTP/1.1\r\nHost: h\r\n\r\n", 2000).status == 200;
  }
  const int64_t took = clk::monotonicMilliseconds() - start;
  done = true;
  trickle.join();
  EXPECT_EQ(served, 50);
  EXPECT_LT(took, 5000);
  for (int fd : tricklers) ::close(fd);
}

// A body that keeps coming a byte at a time, each well within the time-out
// of one read, is cut once its whole time is over.
TEST_F(HostProcessTest, ABodyThatTricklesPastItsWholeTimeIsCut) {
  restartHost({"--body-timeout-ms", "1500"});
  const int fd = webtest::connectTo(host_.port);
  ASSERT_GE(fd, 0);
  const int64_t start = clk::monotonicMilliseconds();
  webtest::sendAll(fd, "POST /kest/body HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\nx");
  bool cut = false;
  // Each byte alone would keep it for the time-out of one read (30 s).
  while (!cut && clk::monotonicMilliseconds() - start < 15000) {
    ::send(fd, "x", 1, MSG_NOSIGNAL);
    cut = webtest::closedByPeer(fd, 100);
  }
  const int64_t took = clk::monotonicMilliseconds() - start;
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_GE(took, 1400);
  EXPECT_LT(took, 10000);
  EXPECT_EQ(webtest::exchange(host_.port, "GET /kest/page HTTP/1.1\r\nHost: h\r\n\r\n").status, 200);
}

TEST(HostProgram, RefusesBadArgumentsAndMissingModules) {
  testsupport::PrivateRoot root;
  int status = 0;
  webtest::runCommand({WEBHOST_PROGRAM}, &status);
  EXPECT_EQ(status, 2);
  webtest::runCommand({WEBHOST_PROGRAM, "--port", "70000", "--module", ECHO_MODULE}, &status);
  EXPECT_EQ(status, 2);
  webtest::runCommand({WEBHOST_PROGRAM, "--port", "0", "--module", root.path("/none.so")}, &status);
  EXPECT_EQ(status, 1);
  webtest::runCommand({WEBHOST_PROGRAM, "--port", "0", "--module", ECHO_MODULE, "--record", "nothing"},
                      &status);
  EXPECT_EQ(status, 1);
  webtest::runCommand({WEBHOST_PROGRAM, "--port", "0", "--module", ECHO_MODULE, "--record",
                       "echo_module", "--handler", "other"}, &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
