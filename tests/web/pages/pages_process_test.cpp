// The static files and a page of widgets through the web-server host with
// the page test application loaded, against curl and headless Chromium as
// real peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "curl_browser.h"
#include "http_client.h"
#include "image_names.h"
#include "private_root.h"

namespace {

namespace fs = std::filesystem;

// A path inside the private root, so SetUp and plant reach it through root_ and the real /opt
// stays untouched.
constexpr const char kInstall[] = "/opt/velmora/kest";

// Reads in binary so that image bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits at any run of white space, so no empty words come out and a blank text gives an empty
// list.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each test gets a private installation and a web-server host process of its own. SetUp fills the
// installation before the host starts, while the tests plant further files into it with the host
// already running, and every request goes to the address in base_.
class PagesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_.path(kInstall);
    testsupport::makeDirs(install_ + "/tmp");
    // Copies, so that a test can add files and links beside the shipped ones without changing the
    // source tree.
    fs::copy(KEST_WEB_ROOT "/images", install_ + "/images", fs::copy_options::recursive);
    fs::copy(KEST_WEB_ROOT "/styles", install_ + "/styles", fs::copy_options::recursive);
    // Port 0 lets the system choose a free port; base_ must therefore be built from host_.port
    // after the start.
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", PAGES_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, hence the check for a process. A
    // host that does not end with status 0 fails the test even if every answer was right.
    if (host_.pid > 0) EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
  }

  // The file begins with a slash and is relative to the installation; planting the same name again
  // replaces the content.
  void plant(const std::string& file, const std::string& content) { root_.writeFile(kInstall + file, content); }

  // The type stays empty when the answer has no Content-Type, which is what the 404 cases expect.
  struct Answer : pagestest::CurlAnswer {
    std::string type;
  };

  // curl sends the path as it is written, ".." and %2e%2e included.
  Answer curl(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"curl", "-s", "-i", "--path-as-is"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(base_ + path);
    // curl exits with 0 for a 404 too, so this status only tells whether an answer arrived; the
    // callers check the HTTP status.
    int exitStatus = -1;
    const std::string out = webtest::runCommand(args, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << path;
    Answer a;
    // Assigns only the base part, leaving type to be filled from the head below.
    static_cast<pagestest::CurlAnswer&>(a) = pagestest::ParseCurlAnswer(out);
    if (a.head.empty()) return a;
    const size_t at = a.head.find("\r\nContent-Type: ");
    // The searched text is 16 characters long, its leading line break included, and the search for
    // the end starts at + 2 to step over that break. For "text/css" the end lies at + 24, which
    // leaves 8 characters.
    if (at != std::string::npos) a.type = a.head.substr(at + 16, a.head.find("\r\n", at + 2) - at - 16);
    return a;
  }

  testsupport::PrivateRoot root_;
  std::string install_;
  webtest::Process host_;
  std::string base_;
};

TEST_F(PagesProcessTest, StaticPathsThroughTheHost) {
  plant("/help/index.html", "<p>index</p>\n");
  plant("/help/guide.html", "<p>guide</p>\n");
  plant("/help/a.gif", "help-a");
  plant("/help/ch.7/intro.html", "intro");
  // With the next file this marks where a suffix stops counting as an extension: six letters are
  // expected to be refused as an unknown type, seven to be part of a name that gets ".html"
  // appended.
  plant("/help/x.abcdef", "six");
  plant("/help/x.abcdefg.html", "seven");
  plant("/images/LOGO.GIF", "GIF89a-logo");
  plant("/images/b.gif", "b");
  plant("/images/a..b.gif", "a..b");
  // The targets of the refused paths really exist, here and in b.gif, lib.tar.gz and secret.css,
  // so their 404 cannot come from a missing file.
  plant("/lib/x.gif", "outside");
  plant("/js/lib.tar.gz", "gz");
  plant("/etc/secret.css", "secret");
  fs::create_symlink("/etc/passwd", install_ + "/images/passwd.gif");
  // Resolved from the styles directory, so it leads to the planted etc/secret.css, within the
  // installation but outside the web root.
  fs::create_symlink("../etc/secret.css", install_ + "/styles/secret.css");
  fs::create_symlink("LOGO.GIF", install_ + "/images/alias.gif");
  fs::create_directory(install_ + "/images/folder.gif");
  struct Case {
    const char* path;
    int status;
    const char* type;  // "": none sent
    const char* body;
  } cases[] = {
      {"/help/", 200, "text/html", "<p>index</p>\n"},
      {"/help/guide", 200, "text/html", "<p>guide</p>\n"},
      {"/images/LOGO.GIF", 200, "image/gif", "GIF89a-logo"},
      {"/images/help/a.gif", 200, "image/gif", "help-a"},  // "/help/" is looked for first
      {"/js/lib.tar.gz", 404, "", ""},
      {"/help/ch.7/intro", 200, "text/html", "intro"},
      {"/help/ch.7/", 404, "", ""},
      {"/help/x.abcdef", 404, "", ""},
      {"/help/x.abcdefg", 200, "text/html", "seven"},
      {"/images/../lib/x.gif", 404, "", ""},
      {"/images/%2e%2e/lib/x.gif", 404, "", ""},
      {"/images/a/../b.gif", 404, "", ""},
      {"/images/a/%2E%2e/b.gif", 404, "", ""},
      {"/images/a..b.gif", 200, "image/gif", "a..b"},
      {"/images/alias.gif", 200, "image/gif", "GIF89a-logo"},  // a link that stays inside
      {"/images/passwd.gif", 404, "", ""},                     // a link leading out
      {"/styles/secret.css", 404, "", ""},                     // out of the web root, into the installation
      {"/images/folder.gif", 404, "", ""},                     // a directory
      {"/images/missing.gif", 404, "", ""},                    // every 404 alike: no type
  };
  for (const Case& c : cases) {
    const Answer a = curl(c.path);
    EXPECT_EQ(a.status, c.status) << c.path << "\n" << a.head;
    EXPECT_EQ(a.type, c.type) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
    EXPECT_EQ(a.head.find("Cache-Control"), std::string::npos) << c.path;
  }
}

TEST_F(PagesProcessTest, StyleSheetPlaceholdersTakeTheSessionsSizes) {
  // The character ending a placeholder, be it semicolon, space or tab, is consumed and a semicolon
  // written after the size, so "^large " becomes "12pt;". The unknown "^huge;" vanishes together
  // with its semicolon.
  plant("/styles/t.css", "a{font-size: ^std;}\nb{^large }\nc{^huge;}\nd{^small\te{^btn;}");
  EXPECT_EQ(curl("/styles/t.css").body, "a{font-size: 10pt;}\nb{12pt;}\nc{}\nd{8pt;e{8pt;}");
  // A session that measured its fonts.
  const std::string jar = root_.path("/cookies");
  // curl both reads and writes the jar, so the requests that pass these arguments share one
  // session.
  const std::vector<std::string> cookies = {"-c", jar, "-b", jar};
  // Fetches the session cookie; the sizes sent next must reach that same session to show up in the
  // style sheet.
  curl("", cookies);
  // Of the three numbers for each font, the first is the one the style sheet shows, as in 14pt for
  // std.
  EXPECT_EQ(curl("?look&std=14,20,20&large=18,24,24&small=11,16,16&btn=9,15,15", cookies).body, "ok\n");
  const Answer css = curl("/styles/t.css", cookies);
  EXPECT_EQ(css.type, "text/css");
  EXPECT_EQ(css.body, "a{font-size: 14pt;}\nb{18pt;}\nc{}\nd{11pt;e{9pt;}");
  // A placeholder astride the end of the first 8191-byte chunk is still
  // replaced, wherever the cut falls in it.
  for (size_t at = 8186; at <= 8192; ++at) {
    // The placeholder is five bytes long. At 8186 it ends exactly with the first chunk, at 8190
    // only its "^" is in it, and from 8191 on it lies wholly in the second.
    plant("/styles/long.css", std::string(at, 'x') + "^std;y");
    EXPECT_EQ(curl("/styles/long.css", cookies).body, std::string(at, 'x') + "14pt;y") << at;
  }
}

TEST_F(PagesProcessTest, FilesArriveWholeOnOneKeptConnection) {
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats only after 524288 bytes, so swapped or repeated blocks of a few kilobytes
  // change the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 11);
  plant("/images/empty.gif", "");
  plant("/images/page.gif", std::string(8192, 'p'));
  plant("/js/big.js", big);
  struct Case {
    const char* path;
    int status;
    // A string rather than a character pointer, since big contains zero bytes.
    std::string body;
  } cases[] = {
      {"/images/empty.gif", 200, ""},
      {"/images/page.gif", 200, std::string(8192, 'p')},
      {"/images/none.gif", 404, ""},
      {"/js/big.js", 200, big},
      {"/images/empty.gif", 200, ""},
  };
  // All requests use this one socket, so the 404 and the empty bodies must leave it usable for the
  // request that follows.
  const int fd = webtest::connectTo(host_.port);
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(webtest::sendAll(fd, std::string("GET /kest") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const webtest::Response r = webtest::readResponse(fd, 10000);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_TRUE(r.hasLength) << c.path;
    // On a kept connection the length alone tells where a body ends; a wrong one would spoil the
    // reading of the next answer.
    EXPECT_EQ(r.field("Content-Length"), std::to_string(c.body.size())) << c.path;
    // Compared outside the macro so that a mismatch reports a size instead of printing three
    // megabytes.
    EXPECT_TRUE(r.body == c.body) << c.path << ": " << r.body.size() << " bytes";
    EXPECT_EQ(r.field("Connection"), "") << c.path;
  }
  EXPECT_FALSE(webtest::closedByPeer(fd, 200));
  ::close(fd);
}

TEST_F(PagesProcessTest, EveryNamedImageIsInTheWebRoot) {
  std::vector<std::string> languages = words(KEST_SHIPPED_LANGUAGES);
  for (const kestimages::ImageFile& f : kestimages::AllImageFiles(languages)) {
    const Answer a = curl("/images/" + f.path);
    EXPECT_EQ(a.status, 200) << f.path;
    // Compares with the source tree, not the installed copy. The status check is needed beside it,
    // because slurp gives an empty string for a file that is missing there.
    EXPECT_EQ(a.body, slurp(std::string(KEST_WEB_ROOT) + "/images/" + f.path)) << f.path;
  }
}

// Headless Chromium opens a page made by the widget writers; the page's own
// script reports what loaded and what each button shows.
TEST_F(PagesProcessTest, ChromiumShowsTheWidgets) {
  const std::string profile = root_.path("/chromium");
  auto open = [&](const std::string& query) {
    int exitStatus = -1;
    // The DOM is dumped after the page's script has run, so its report can be read from the result
    // element.
    const std::string dom = webtest::runCommand(
        {"env", "HOME=" + profile, "chromium", "--headless", "--no-sandbox", "--disable-gpu",
         "--no-first-run", "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--dump-dom",
         base_ + query},
        &exitStatus);
    EXPECT_EQ(exitStatus, 0);
    const size_t start = dom.find("<pre id=\"result\">");
    const size_t end = dom.find("</pre>", start);
    // The lambda returns a value, which rules out a fatal assertion; the return below handles the
    // missing element instead.
    EXPECT_NE(start, std::string::npos) << dom.substr(0, 400);
    // The opening tag is 17 characters long.
    return start == std::string::npos ? std::string() : dom.substr(start + 17, end - start - 17);
  };
  const std::string result = open("?fixture");
  // Each entry is searched for as a substring, so one that stops after the caption leaves the
  // handlers of that button unchecked.
  const std::string expected[] = {
      "broken 0 \n",
      "button style0 off 3 visible on 3 hidden caption [Round] click [return this.myOwner.eClick(event)]"
      " over [return this.myOwner.eMouseOver();]",
      "button style1 off 3 visible on 3 visible caption [Square]",
      "button style2 off 3 visible on 3 hidden caption [Header] click [return HdrBtnClick(this.myOwner, event)]"
      " over [null]",
      "button style3 off 3 visible on 3 hidden caption [Selected]",
      "button style4 off 3 hidden on 3 hidden caption [Info]",
      // The caption's markup and quotes arrive as text (the dump escapes it
      // again), and its script never ran.
      "button hostile off 3 visible on 3 hidden caption [&lt;script&gt;window.kestPwned=1&lt;/script&gt;\"'&amp;]"
      " click [return false;]",
      "button resource off 3 visible on 3 hidden caption [Apply]",
      "pwned undefined",
      "icons kest/images/icon-drive.gif kest/images/icon-sel-bkgd-left.gif",
  };
  for (const std::string& line : expected) EXPECT_NE(result.find(line), std::string::npos) << line << "\n" << result;
  EXPECT_NE(result.find("images 2"), std::string::npos) << result;
  // With icon=21 the page is expected to name the icon2 files, and those must load as well.
  const std::string large = open("?fixture&icon=21");
  EXPECT_NE(large.find("broken 0 \n"), std::string::npos) << large;
  EXPECT_NE(large.find("icons kest/images/icon2-drive.gif kest/images/icon2-sel-bkgd-left.gif"), std::string::npos)
      << large;
}

}  // namespace
