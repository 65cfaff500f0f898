// The icon lines and segment bars of a whole simulated machine in headless
// Chromium: torvn on an array adapter and a host-RAID controller, zelpd
// with its users, and the web-server host with the page test application,
// whose service-backed handler reads the machine through zelpd. The page's
// own script reports the pieces' widths, the texts and what loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "http_client.h"
#include "private_root.h"
#include "webdriver.h"
#include "zelp_stack.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kInstall[] = "/opt/velmora/kest";

// Disks of 36, 72 and 146 GB in a RAID-5 with a spare on the array adapter;
// on the host-RAID controller a disk whose vendor and model and an array
// whose name hold markup and quotes.
constexpr char kMachine[] =
    "array-adapter mxe0 channels=1\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\"\n"
    "  disk 0:1:0 size=72G vendor=ACME model=\"Disk 72\"\n"
    "  disk 0:2:0 size=146G vendor=ACME model=\"Disk 146\"\n"
    "  disk 0:3:0 size=72G vendor=ACME model=\"Disk 72\"\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=64G label=data\n"
    "  spare 0:3:0\n"
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=1\n"
    "  drive 0:0:0 size=18G vendor=\"<b>\\\"'&\" product=\"<script>\\\"'&\"\n"
    "  drive 0:1:0 size=18G vendor=ACME product=\"Disk 18\"\n"
    "  array 0 name=\"<script>\\\"'&\" raid=raid1 members=0:0:0,0:1:0\n";

// The same machine on the test family of torvn, whose drives' state words
// the fixture gives: the simulated controllers publish a drive state that
// the model reads as missing, and a missing disk has no bars.
constexpr char kFixtureMachine[] =
    "adapter Fixture0 channels=1 model=\"Array Adapter\" cache=128M\n"
    "  drive 0:0:0 size=36G vendor=ACME product=\"Disk 36\" state=1\n"
    "  drive 0:1:0 size=72G vendor=ACME product=\"Disk 72\" state=1\n"
    "  drive 0:2:0 size=146G vendor=ACME product=\"Disk 146\" state=1\n"
    "  drive 0:3:0 size=72G vendor=ACME product=\"Disk 72\" state=1\n"
    "  array 0 name=data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  spare 0:3:0\n"
    "adapter Fixture1 channels=1 model=\"Host RAID\"\n"
    "  drive 0:0:0 size=18G vendor=\"<b>\\\"'&\" product=\"<script>\\\"'&\" state=1\n"
    "  drive 0:1:0 size=18G vendor=ACME product=\"Disk 18\" state=1\n"
    "  array 0 name=\"<script>\\\"'&\" raid=raid1 members=0:0:0,0:1:0\n";

constexpr const char kHostileVendor[] = "<b>\"'&";
constexpr const char kHostileModel[] = "<script>\"'&";

// The text of the driver's answer {"value":"..."}, its escapes decoded
// (the driver writes "<" as \u003C).
std::string valueOf(const std::string& json) {
  const std::string key = "\"value\":\"";
  size_t at = json.find(key);
  std::string out;
  if (at == std::string::npos) return out;
  for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\' || at + 1 >= json.size()) {
      out += json[at];
      continue;
    }
    const char e = json[++at];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'u' && at + 4 < json.size()) {
      out += char(std::strtol(json.substr(at + 1, 4).c_str(), nullptr, 16));
      at += 4;
    } else {
      out += e;
    }
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<long> numbersOf(const std::string& list) {
  std::vector<long> out;
  std::istringstream in(list);
  for (std::string n; std::getline(in, n, ',');) out.push_back(std::atol(n.c_str()));
  return out;
}

class IconsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string install = root_.path(kInstall);
    testsupport::makeDirs(install + "/tmp");
    testsupport::makeDirs(install + "/etc");
    fs::copy_file(KEST_WEB_ROOT "/etc/kest-strings.db", install + "/etc/kest-strings.db");
    fs::copy(KEST_WEB_ROOT "/images", install + "/images", fs::copy_options::recursive);
    fs::copy(KEST_WEB_ROOT "/styles", install + "/styles", fs::copy_options::recursive);
  }
  // torvn on the simulated machine or on the test family, zelpd and the
  // host with the test application logged in to it.
  void Start(bool simulated) {
    ASSERT_TRUE(simulated ? stack_.StartTorvnOnScenario(kMachine) : stack_.StartTorvn(kFixtureMachine));
    ASSERT_TRUE(stack_.StartZelpd()) << stack_.ZelpdLog();
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", PAGES_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
    ASSERT_EQ(curl("?connect&host=127.0.0.1&port=" + std::to_string(stack_.Port()) + "&user=" +
                   zelptest::kFullUser + "&password=" + zelptest::kFullPassword),
              "connected\n")
        << stack_.ZelpdLog();
  }
  // The application logs out of zelpd before the host and the stack stop.
  void TearDown() override {
    if (host_.pid <= 0) return;
    curl("?disconnect");
    EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
  }

  std::string curl(const std::string& query) {
    int exitStatus = -1;
    const std::string out = webtest::runCommand({"curl", "-s", "-m", "60", base_ + query}, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << query;
    return out;
  }

  std::string Show(const std::string& name);

  testsupport::PrivateRoot root_;
  zelptest::ZelpStack stack_{root_};
  webtest::Process host_;
  std::string base_;
};

// The objects page in the browser: what its script reports, with a
// screenshot named name where KEST_SCREENSHOT_DIR says, else in the root.
std::string IconsProcessTest::Show(const std::string& name) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  EXPECT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
  browser.Open(base_ + "?objects");
  EXPECT_TRUE(browser.WaitUntil("return document.getElementById('result').textContent != 'pending';", 30000));
  const std::string result = valueOf(browser.Run("return document.getElementById('result').textContent;"));
  const char* shots = std::getenv("KEST_SCREENSHOT_DIR");
  const std::string shot = (shots != nullptr ? std::string(shots) : root_.path("")) + "/" + name + ".png";
  EXPECT_TRUE(browser.Screenshot(shot)) << shot;
  // Every image and both style sheets loaded, and no script failed.
  EXPECT_NE(result.find(" broken 0 \n"), std::string::npos) << result;
  EXPECT_NE(result.find("\nsheets 3\n"), std::string::npos) << "the page's own and two files\n" << result;
  EXPECT_NE(result.find("\nerrors 0 "), std::string::npos) << result;
  // Bold elements only where the descriptions of controllers and channels
  // put them; the page's two scripts only: nothing was made from the
  // model's texts.
  const size_t bold = result.find("\nbold ");
  EXPECT_NE(bold, std::string::npos) << result;
  if (bold != std::string::npos) {
    std::istringstream counts(result.substr(bold + 6));
    long boldCount = -1, named = -2;
    std::string word;
    counts >> boldCount >> word >> named;
    EXPECT_EQ(boldCount, named) << result;
    EXPECT_EQ(named, 4) << "two controllers and their channels\n" << result;
  }
  EXPECT_NE(result.find("\nscripts 2\n"), std::string::npos) << result;
  return result;
}

// Whether a line of the report begins with prefix and holds text, and
// also second after it when given.
bool Holds(const std::vector<std::string>& lines, const std::string& prefix, const std::string& text,
           const std::string& second = "") {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t at = line.find(text);
    if (at != std::string::npos && line.find(second, at + text.size()) != std::string::npos) return true;
  }
  return false;
}

// The vendor, model and array name read back as text, in the lines and in
// the tooltips.
void ExpectHostileTextsAsText(const std::vector<std::string>& lines, bool diskTexts) {
  // The inquiry texts arrive padded with blanks.
  if (diskTexts) {
    EXPECT_TRUE(Holds(lines, "text 2 [", std::string(" ") + kHostileVendor + " ", std::string(kHostileModel) + " "));
    EXPECT_TRUE(Holds(lines, "tip [", std::string(" ") + kHostileVendor + " ", std::string(kHostileModel) + " "));
  }
  EXPECT_TRUE(Holds(lines, "text 3 [", std::string(" ") + kHostileModel + ", "));
  EXPECT_TRUE(Holds(lines, "tip [", std::string(" ") + kHostileModel + ", "));
}

// torvn on the simulated array adapter and host-RAID controller: every
// object's line, its texts escaped once.
TEST_F(IconsProcessTest, ChromiumShowsTheSimulatedMachinesIconLines) {
  Start(true);
  const std::string result = Show("icons-simulated");
  const std::vector<std::string> lines = linesOf(result);
  EXPECT_TRUE(Holds(lines, "text 1 [", "Channel 0: ")) << result;
  EXPECT_TRUE(Holds(lines, "text 3 [", "GB data, RAID-5")) << result;
  ExpectHostileTextsAsText(lines, false);
  // Bars, as far as the model gives them.
  EXPECT_TRUE(Holds(lines, "bar full", " widths ")) << result;
}

// The bars of disks the model reads as present: each full bar is 300
// pixels with no piece under 5, each relative bar scaled to the largest
// (146 GB) disk.
TEST_F(IconsProcessTest, ChromiumShowsTheBarsOfEveryDisk) {
  Start(false);
  const std::string result = Show("icons-bars");
  const std::vector<std::string> lines = linesOf(result);
  ExpectHostileTextsAsText(lines, true);
  EXPECT_TRUE(Holds(lines, "segtip [", "RAID-5 member")) << result;
  long largest = 0;
  struct Bar {
    std::string id;
    long blocks;
    std::vector<long> widths;
  };
  std::vector<Bar> bars;
  for (const std::string& line : lines) {
    if (line.rfind("bar ", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    Bar bar;
    std::string word, list;
    in >> bar.id >> word >> bar.blocks >> word >> list;
    bar.widths = numbersOf(list);
    if (bar.blocks > largest) largest = bar.blocks;
    bars.push_back(bar);
  }
  ASSERT_EQ(bars.size(), 12u) << "six disks, two bars each\n" << result;
  EXPECT_EQ(largest, 146l << 21) << result;
  for (const Bar& bar : bars) {
    long sum = 0;
    for (long w : bar.widths) sum += w;
    if (bar.id.rfind("full", 0) == 0) {
      EXPECT_EQ(sum, 300) << bar.id << "\n" << result;
      for (long w : bar.widths) EXPECT_GE(w, 5) << bar.id;
    } else {
      // Less what the truncation of each piece loses.
      const double expected = 300.0 * double(bar.blocks) / double(largest);
      EXPECT_LE(double(sum), expected + 0.001) << bar.id;
      EXPECT_GE(double(sum), expected - double(bar.widths.size())) << bar.id;
    }
  }
}

}  // namespace
