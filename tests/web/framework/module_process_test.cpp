// The web-server host program with the test application loaded as its
// module, against curl as a real peer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>

#include "http_client.h"
#include "private_root.h"

namespace {

// Runs the web host as a child process with the test module loaded, and checks its answers as text
// from curl, wrk and plain sockets. SetUp starts one host for each test, and startHost keeps its
// process and the base address that the curl calls build on. The helpers field and sessionOf pick
// values out of curl's output, so one request can pass on the cookie that an earlier one received.
// TearDown stops the host and expects exit status 0, which makes a clean stop part of each test.
class ModuleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirs(root_.path("/opt/velmora/kest/tmp"));
    startHost({});
  }
  // A fatal failure here during SetUp keeps the test body from running. base_ is built again on
  // each start, because port 0 lets the system choose and a restarted host may get another port.
  void startHost(std::vector<std::string> extra) {
    std::vector<std::string> argv{WEBHOST_PROGRAM, "--port", "0", "--module", TEST_MODULE, "--threads", "4"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    host_ = webtest::startHost(argv, root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  // The host again, with other options.
  void restartHost(std::vector<std::string> extra) {
    // The old host is stopped first, since startHost overwrites host_ and its pid would be lost.
    EXPECT_EQ(webtest::stopProcess(host_), 0);
    startHost(std::move(extra));
  }
  void TearDown() override {
    if (host_.pid > 0) {
      EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
    }
  }

  std::string curl(std::vector<std::string> args) {
    // With -i the headers stand in the output, where field looks for them. Without -f curl also
    // exits 0 on an HTTP error, so the status below covers only the transfer.
    args.insert(args.begin(), {"curl", "-s", "-i"});
    int status = -1;
    const std::string out = webtest::runCommand(args, &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  static std::string field(const std::string& answer, const std::string& name) {
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 counts the line break before the name and the colon and space after it: for
    // Content-Type the value starts 2 + 12 + 2 = 16 characters past the match.
    const size_t start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
  }
  static std::string sessionOf(const std::string& answer) {
    // The header text "sessionkey=" does not match, as a k follows "session" there. The answer
    // must hold a session line; there is no result for a missing one.
    const size_t at = answer.find("session=");
    return answer.substr(at + 8, answer.find('\n', at) - at - 8);
  }

  testsupport::PrivateRoot root_;
  webtest::Process host_;
  std::string base_;
};

TEST_F(ModuleProcessTest, CurlSeesTheSessionCookieAndComesBackToItsSession) {
  const std::string first = curl({base_ + "/"});
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_EQ(field(first, "Content-Type"), "text/html");
  EXPECT_FALSE(field(first, "Content-Length").empty());
  const std::string cookie = field(first, "Set-Cookie");
  // 11 characters of "sessionkey=" and a key of 16 letters make 27, so no cookie attribute may
  // follow the key.
  ASSERT_EQ(cookie.size(), 27u) << first;
  EXPECT_EQ(cookie.substr(0, 11), "sessionkey=");
  EXPECT_EQ(cookie.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 11), std::string::npos);
  // The first visit only hands out a key. The session opens when a later request brings that key
  // back.
  EXPECT_EQ(sessionOf(first), "none");

  const std::string key = cookie.substr(11);
  const std::string second = curl({"-b", cookie, base_ + "/"});
  EXPECT_EQ(sessionOf(second), key);
  EXPECT_EQ(sessionOf(curl({"-b", cookie, base_ + "/again"})), key);

  // This key has the right form, 16 lower-case letters, but was never handed out. The module must
  // not adopt it and has to give a new key, which then works like the first.
  const std::string invented = curl({"-b", "sessionkey=qwertyuiopasdfgh", base_ + "/"});
  EXPECT_EQ(sessionOf(invented), "none");
  const std::string fresh = field(invented, "Set-Cookie");
  ASSERT_EQ(fresh.size(), 27u);
  EXPECT_NE(fresh, "sessionkey=qwertyuiopasdfgh");
  EXPECT_NE(fresh, cookie);
  EXPECT_EQ(sessionOf(curl({"-b", fresh, base_ + "/"})), fresh.substr(11));
}

TEST_F(ModuleProcessTest, CurlMultipartUploadLandsWholeAndReadsBackInChunks) {
  // Uploads above the host's default body limit (the body buffer) need the
  // limit raised; the module then reads them through its temporary file.
  restartHost({"--max-body-bytes", "4194304"});
  // 3,145,733 bytes stay under the raised limit of 4,194,304 with room for the other form parts.
  std::string data(3 * 1024 * 1024 + 5, '\0');
  uint32_t digest = 2166136261u;
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = char((i * 2654435761u) >> 13);
    // The cast to uint8_t matters where char is signed: a negative byte would otherwise set the
    // upper bits of the digest as well.
    digest = (digest ^ uint8_t(data[i])) * 16777619u;
  }
  root_.writeFile("/upload/photo.bin", data);
  const std::string answer = curl({"-F", "title=a b&c", "-F", "file=@" + root_.path("/upload/photo.bin") +
                                   ";type=application/octet-stream", "-F", "empty=", base_ + "/upload"});
  EXPECT_NE(answer.find("form title= value=a b&c\n"), std::string::npos) << answer.substr(0, 2000);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "form file=photo.bin type=application/octet-stream length=%zu chunks=2 digest=%08x\n",
                data.size(), digest);
  EXPECT_NE(answer.find(expected), std::string::npos) << answer.substr(0, 2000);
  EXPECT_NE(answer.find("form empty= value=\n"), std::string::npos);
  EXPECT_FALSE(root_.exists("/opt/velmora/kest/tmp/aaaaaaaa.tmp")) << "the upload file stayed behind";
}

// A sanitizer holds freed memory back, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Requests a second of wrk against the URL with the cookie.
double wrkRate(const std::string& url, const std::string& cookie) {
  int status = -1;
  const std::string out = webtest::runCommand(
      {"wrk", "-t", "2", "-c", "8", "-d", "2s", "-H", "Cookie: " + cookie, url}, &status);
  const size_t at = out.find("Requests/sec:");
  // 13 is the length of "Requests/sec:", and stod skips the blanks after it. A failed run counts
  // as rate 0.
  return status == 0 && at != std::string::npos ? std::stod(out.substr(at + 13)) : 0;
}

// One answer with a length on a keep-alive connection, read in large pieces
// (the flood below is a few hundred thousand of them); "" on failure.
std::string readAnswer(int fd, std::string& pending) {
  char buf[16384];
  for (;;) {
    const size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = pending.find("\r\nContent-Length: ");
      // A match beyond the end of the headers belongs to the body and is ignored. An answer
      // without the field counts as having no body.
      const size_t length = at != std::string::npos && at < end ? std::stoul(pending.substr(at + 18)) : 0;
      if (pending.size() >= end + 4 + length) {
        std::string answer = pending.substr(0, end + 4 + length);
        // Bytes past this answer stay in pending for the next call, so a connection must keep the
        // same string throughout.
        pending.erase(0, end + 4 + length);
        return answer;
      }
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    pending.append(buf, size_t(n));
  }
}

// New browsers, each on its first visit given a key that its second visit
// brings back, which opens a session: count sessions over one connection.
void openNewSessions(unsigned short port, int count) {
  int fd = webtest::connectTo(port);
  std::string pending;
  for (int i = 0; i < count; ++i) {
    webtest::sendAll(fd, "GET /kest/bench HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string first = readAnswer(fd, pending);
    const size_t at = first.find("\r\nSet-Cookie: ");
    const std::string cookie = at == std::string::npos ? "" : first.substr(at + 14, 27);
    webtest::sendAll(fd, "GET /kest/bench HTTP/1.1\r\nHost: h\r\nCookie: " + cookie + "\r\n\r\n");
    const std::string second = readAnswer(fd, pending);
    if (first.rfind("HTTP/1.1 200", 0) != 0 || second.rfind("HTTP/1.1 200", 0) != 0 || cookie.empty()) {
      ADD_FAILURE() << "new session " << i << ": " << first.substr(0, 40) << " / " << second.substr(0, 40);
      // Stopping at the first failure keeps a dead host from reporting once for every remaining
      // session.
      break;
    }
  }
  ::close(fd);
}

TEST_F(ModuleProcessTest, AFloodOfNewSessionsLeavesTheRateAndMemoryOfTheHost) {
  if (system("wrk --version >/dev/null 2>&1; command -v wrk >/dev/null") != 0) GTEST_SKIP() << "no wrk";
  // One browser that logged in.
  const std::string cookie = field(curl({base_ + "/"}), "Set-Cookie");
  ASSERT_EQ(sessionOf(curl({"-b", cookie, base_ + "/login"})), cookie.substr(11));
  const std::string url = base_ + "/bench";
  const double before = wrkRate(url, cookie);
  const long memoryBefore = webtest::residentKiB(host_.pid);
  // With a rate of 0 before the flood, the comparison with half of it would pass for any later
  // rate above 0.
  ASSERT_GT(before, 0);
  std::vector<std::thread> browsers;
  // Four connections open 37,500 sessions each. At two requests a session that makes 300,000
  // requests.
  for (int t = 0; t < 4; ++t) browsers.emplace_back(openNewSessions, host_.port, 150000 / 4);
  for (std::thread& b : browsers) b.join();
  const double after = wrkRate(url, cookie);
  const long memoryAfter = webtest::residentKiB(host_.pid);
  EXPECT_GT(after, before / 2) << before << " requests a second before, " << after << " after";
  if (kMemoryIsMeasurable) {
    EXPECT_LT(memoryAfter, 2 * memoryBefore) << memoryBefore << " KiB before, " << memoryAfter << " KiB after";
  }
  // The browser that logged in kept its session through the flood.
  EXPECT_NE(curl({"-b", cookie, base_ + "/"}).find("state=logged in"), std::string::npos);
}

}  // namespace
