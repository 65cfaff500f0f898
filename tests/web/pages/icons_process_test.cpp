// The icon lines and segment bars of a whole simulated machine in headless
// Chromium: torvn on an array adapter and a host-RAID controller, zelpd
// with its users, and the web-server host with the page test application,
// whose service-backed handler reads the machine through zelpd. The page's
// own script reports the pieces' widths, the texts and what loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Disks of 36, 72 and 146 GB in a RAID-5 that leaves free space on each,
// with a global spare, on the array adapter; on the host-RAID controller a
// RAID-1 of two disks, one whose vendor and model hold markup and quotes,
// as does the array's name, and a pool spare.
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
    "  drive 0:2:0 size=36G vendor=ACME product=\"Disk 36\"\n"
    "  array 0 name=\"<script>\\\"'&\" raid=raid1 members=0:0:0,0:1:0\n"
    "  spare 0:2:0\n";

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
  // torvn on the simulated machine, zelpd and the host with the test
  // application logged in to it.
  void Start() {
    ASSERT_TRUE(stack_.StartTorvnOnScenario(kMachine));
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
  // No script failed and no request did.
  EXPECT_EQ(browser.Errors(), "");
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
void ExpectHostileTextsAsText(const std::vector<std::string>& lines) {
  // The inquiry texts arrive padded with blanks.
  EXPECT_TRUE(Holds(lines, "text 2 [", std::string(" ") + kHostileVendor + " ", std::string(kHostileModel) + " "));
  EXPECT_TRUE(Holds(lines, "tip [", std::string(" ") + kHostileVendor + " ", std::string(kHostileModel) + " "));
  EXPECT_TRUE(Holds(lines, "text 3 [", std::string(" ") + kHostileModel + ", "));
  EXPECT_TRUE(Holds(lines, "tip [", std::string(" ") + kHostileModel + ", "));
}

// torvn on the simulated array adapter and host-RAID controller: every
// object's line, its texts escaped once.
TEST_F(IconsProcessTest, ChromiumShowsTheSimulatedMachinesIconLines) {
  Start();
  const std::string result = Show("icons-simulated");
  const std::vector<std::string> lines = linesOf(result);
  EXPECT_TRUE(Holds(lines, "text 1 [", "Array Ctrl 3 mxe0, ")) << result;
  EXPECT_TRUE(Holds(lines, "text 1 [", "RVK7100 VENTRAIL]")) << result;
  EXPECT_TRUE(Holds(lines, "text 1 [", "Channel 0: ", "(4 devices)")) << result;
  EXPECT_TRUE(Holds(lines, "text 1 [", "Channel 0: ", "(3 devices)")) << result;
  EXPECT_TRUE(Holds(lines, "text 2 [", "146 GB ACME ", "Disk 146")) << result;
  EXPECT_TRUE(Holds(lines, "text 3 [", "GB data, RAID-5")) << result;
  ExpectHostileTextsAsText(lines);
}

// A bar as the page's script reports it: the disk's size and its pieces'
// in blocks, the pieces' widths as their click areas say, and where the
// browser drew each: its left edge in the bar, its width and its right
// cap's edge in it (-1 each for a piece without width).
struct Bar {
  std::string id;
  long blocks = 0;
  std::vector<long> pieces;
  std::vector<long> widths;
  struct Drawn {
    long left = -1, width = -1, cap = -1;
  };
  std::vector<Drawn> drawn;
};

std::vector<Bar> barsOf(const std::vector<std::string>& lines) {
  std::vector<Bar> bars;
  for (const std::string& line : lines) {
    if (line.rfind("bar ", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    Bar bar;
    std::string word, widths, pieces, drawn;
    in >> bar.id >> word >> bar.blocks >> word >> widths >> word >> pieces >> word >> drawn;
    bar.widths = numbersOf(widths);
    bar.pieces = numbersOf(pieces);
    std::istringstream places(drawn);
    for (std::string place; std::getline(places, place, ',');) {
      Bar::Drawn d;
      std::sscanf(place.c_str(), "%ld:%ld:%ld", &d.left, &d.width, &d.cap);
      bar.drawn.push_back(d);
    }
    bars.push_back(bar);
  }
  return bars;
}

constexpr long kBarWidth = 300;
constexpr long kMinPiece = 5;

// A piece's share of a bar in whole pixels, as the page takes it.
long shareOf(long blocks, long whole) {
  const double fraction = double(blocks) / double(whole);
  return fraction >= 1 ? kBarWidth : long(fraction * double(kBarWidth));
}

// The widths of the pieces of a full bar by the page's rule, for the few
// pieces of a disk here: each its share, at least the minimum; a bar too
// wide takes back from the pieces above the minimum in proportion to what
// they have above it, a bar too narrow gives them a pixel each.
std::vector<long> fullWidths(const std::vector<long>& pieces, long size) {
  std::vector<long> widths;
  long total = 0, excess = 0;
  for (long blocks : pieces) {
    widths.push_back(std::max(kMinPiece, shareOf(blocks, size)));
    excess += widths.back() - kMinPiece;
    total += widths.back();
  }
  if (total > kBarWidth && excess > 0) {
    const long over = total - kBarWidth;
    total = 0;
    for (long& w : widths) total += (w -= over * (w - kMinPiece) / excess);
    for (long& w : widths) {
      if (total > kBarWidth && w > kMinPiece) --w, --total;
    }
  }
  for (long& w : widths) {
    if (total < kBarWidth && w > kMinPiece) ++w, ++total;
  }
  return widths;
}

// The bars of every disk: their pieces are the sizes the service reports,
// as wide as the page's rule makes them, in the attributes and in the
// layout the browser drew; each full bar is 300 pixels, each relative bar
// scaled to the largest (146 GB) disk; members, free space and spare
// space each have their tooltips.
TEST_F(IconsProcessTest, ChromiumShowsTheBarsOfEveryDisk) {
  Start();
  const std::string result = Show("icons-bars");
  const std::vector<std::string> lines = linesOf(result);
  // A no-break space between a piece's size and what it is.
  for (const char* tip : {"[32.0 GB\u00a0RAID-5 member]", "[4.00 GB\u00a0Free space]", "[114 GB\u00a0Free space]",
                          "[72.0 GB\u00a0Hot spare space]", "[36.0 GB\u00a0Hot spare space]",
                          "[18.0 GB\u00a0RAID-1 member]"}) {
    EXPECT_TRUE(Holds(lines, "segtip ", tip)) << tip << "\n" << result;
  }
  const std::vector<Bar> bars = barsOf(lines);
  ASSERT_EQ(bars.size(), 14u) << "seven disks, two bars each\n" << result;
  long largest = 0;
  for (const Bar& bar : bars) largest = std::max(largest, bar.blocks);
  EXPECT_EQ(largest, 146l << 21) << result;
  long members = 0;
  for (const Bar& bar : bars) {
    SCOPED_TRACE(bar.id);
    const bool full = bar.id.rfind("full", 0) == 0;
    // The pieces cover the disk; the RAID-5 takes 32 GB of each member.
    long covered = 0;
    for (long blocks : bar.pieces) {
      covered += blocks;
      if (blocks == 32l << 21) ++members;
    }
    EXPECT_EQ(covered, bar.blocks);
    std::vector<long> expected;
    for (long blocks : bar.pieces) expected.push_back(shareOf(blocks, largest));
    if (full) expected = fullWidths(bar.pieces, bar.blocks);
    EXPECT_EQ(bar.widths, expected) << result;
    ASSERT_EQ(bar.drawn.size(), bar.widths.size()) << result;
    long left = 0, sum = 0;
    for (size_t i = 0; i < bar.widths.size(); ++i) {
      EXPECT_EQ(bar.drawn[i].left, left) << i;
      EXPECT_EQ(bar.drawn[i].width, bar.widths[i] == 0 ? -1 : bar.widths[i]) << i;
      EXPECT_EQ(bar.drawn[i].cap, bar.widths[i] == 0 ? -1 : bar.widths[i]) << i;
      left += bar.widths[i];
      sum += bar.widths[i];
    }
    if (full) {
      EXPECT_EQ(sum, kBarWidth);
    }
  }
  EXPECT_EQ(members, 6) << "three members, two bars each";
}

}  // namespace
