// The web-server host program with the test application loaded as its
// module, against curl as a real peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "http_client.h"
#include "private_root.h"

namespace {

class ModuleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirs(root_.path("/opt/velmora/kest/tmp"));
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", TEST_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  void TearDown() override {
    if (host_.pid > 0) {
      EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
    }
  }

  std::string curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-s", "-i"});
    int status = -1;
    const std::string out = webtest::runCommand(args, &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  static std::string field(const std::string& answer, const std::string& name) {
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
  }
  static std::string sessionOf(const std::string& answer) {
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
  ASSERT_EQ(cookie.size(), 27u) << first;
  EXPECT_EQ(cookie.substr(0, 11), "sessionkey=");
  EXPECT_EQ(cookie.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 11), std::string::npos);
  EXPECT_EQ(sessionOf(first), "none");

  const std::string key = cookie.substr(11);
  const std::string second = curl({"-b", cookie, base_ + "/"});
  EXPECT_EQ(sessionOf(second), key);
  EXPECT_EQ(sessionOf(curl({"-b", cookie, base_ + "/again"})), key);

  const std::string invented = curl({"-b", "sessionkey=qwertyuiopasdfgh", base_ + "/"});
  EXPECT_EQ(sessionOf(invented), "none");
  const std::string fresh = field(invented, "Set-Cookie");
  ASSERT_EQ(fresh.size(), 27u);
  EXPECT_NE(fresh, "sessionkey=qwertyuiopasdfgh");
  EXPECT_NE(fresh, cookie);
  EXPECT_EQ(sessionOf(curl({"-b", fresh, base_ + "/"})), fresh.substr(11));
}

TEST_F(ModuleProcessTest, CurlMultipartUploadLandsWholeAndReadsBackInChunks) {
  std::string data(3 * 1024 * 1024 + 5, '\0');
  uint32_t digest = 2166136261u;
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = char((i * 2654435761u) >> 13);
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

}  // namespace
