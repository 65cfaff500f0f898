// The configuration actions end to end: torvn on the actions machine
// (platform/sim/scenarios/actions.scn: an array controller with an alarm and
// ten disks, a RAID-5 and a RAID-10 of two mirrors, a host-RAID controller
// with free drives and a SAF-TE enclosure, the engine program's
// controller), zelpd, tellerd with its configuration, and the web host
// with libkest as it ships, under a private root. curl posts the actions to
// the data frame and polls it as the page would; the service's walk through
// the IPC client, the simulation's control channel and "teller.conf" show
// what reached the other side. Headless Chromium watches a creation in the
// information box and an array renamed to markup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "action-refusals.h"
#include "child_process.h"
#include "client_objects.h"
#include "field_values.h"
#include "kest_browsing.h"
#include "language_db.h"

namespace {

using pagestest::CurlBrowser;
using pagestest::Fields;
using pagestest::kViewWaitMs;
using pagestest::WebDriver;

constexpr int kJobWaitMs = 60000;  // a background job's outcome: the handler waits up to 35 s
constexpr uint16_t kArrayRecord = 6, kSpareRecord = 10;
constexpr uint32_t kRaid5Code = 8;
constexpr const char kTellerConf[] =
    "<?xml version=\"1.0\"?>\n"
    "<configuration><node key=\"localhost\"><node key=\"notification\"><node key=\"smtp\">"
    "<node key=\"server-name\" value=\"127.0.0.1\"/><node key=\"port-number\" value=\"25\"/></node>"
    "<node key=\"sender\" value=\"storage@localhost\"/><node key=\"users\"><node key=\"127.0.0.1\">"
    "<node key=\"severity-level\" value=\"1 2 3\"/><node key=\"notification-type\" value=\"syslog\"/></node>"
    "<node key=\"local\"><node key=\"severity-level\" value=\"1\"/><node key=\"audible-alarm\" value=\"enable\"/>"
    "<node key=\"notification-type\" value=\"pop-up\"/></node></node></node></node></configuration>\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string& record) {
  std::vector<std::string> out(1);
  for (char c : record) {
    if (c == '^') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// What the main view's data blocks say of the machine: per controller its
// id and family, its arrays (id and level word) and, per channel, its disks.
struct ViewController {
  std::string id;
  int family = -1;
  std::vector<std::pair<std::string, std::string>> arrays;
  std::vector<std::vector<std::string>> channels;
  std::vector<std::string> channelIds;
};
enum : int { kContainerFamily = 0, kKyrrinFamily = 1, kVentrailFamily = 2 };

std::vector<ViewController> ParseRecords(const std::vector<std::string>& records) {
  std::vector<ViewController> out;
  for (const std::string& record : records) {
    const std::vector<std::string> f = Split(record);
    if (f.size() == 12) {
      out.push_back({f[0], std::stoi(f[6]), {}, {}, {}});
    } else if (!out.empty() && f.size() == 4) {
      out.back().channels.emplace_back();
      out.back().channelIds.push_back(f[0]);
    } else if (!out.empty() && f.size() == 16) {
      if (out.back().channels.empty()) out.back().arrays.push_back({f[0], f[2]});
      else if (f[9] == "0") out.back().channels.back().push_back(f[0]);  // disks, not processors
    }
  }
  return out;
}

std::vector<ViewController> ParseView(const std::string& body) {
  std::vector<std::string> records;
  const std::regex data(R"(class="dataS">\s*<div>([^<]*)</div>)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), data); it != std::sregex_iterator(); ++it)
    records.push_back((*it)[1]);
  return ParseRecords(records);
}

// The same of the view a browser shows.
std::vector<ViewController> BrowserView(WebDriver& browser) {
  const std::string text = pagestest::JsonField(
      browser.Run("var out = []; var blocks = document.querySelectorAll('.dataS > div');"
                  "for (var i = 0; i < blocks.length; i++) out.push(blocks[i].textContent); return out.join('|');"),
      "value");
  std::vector<std::string> records(1);
  for (char c : text) {
    if (c == '|') records.emplace_back();
    else records.back() += c;
  }
  return ParseRecords(records);
}

const ViewController& ControllerOf(const std::vector<ViewController>& view, int family) {
  for (const ViewController& c : view) {
    if (c.family == family) return c;
  }
  static const ViewController none;
  ADD_FAILURE() << "no controller of family " << family;
  return none;
}

// The service's arrays as its walk lists them: name, RAID code, members.
// The device handles of the service's spares.
std::vector<uint32_t> ServiceSpares() {
  std::vector<uint32_t> out;
  for (const testsupport::ClientObject& s : testsupport::WalkObjects(false, kSpareRecord)) out.push_back(s.u32(10));
  return out;
}

std::string ServiceArrays() {
  std::string out;
  for (const testsupport::ClientObject& a : testsupport::WalkObjects(false, kArrayRecord)) {
    out += a.text(10) + "/" + std::to_string(a.u32(55)) + "/" + std::to_string(a.u32(47)) + " ";
  }
  return out;
}

// The object id of the enclosure's processor drive, by its record in the
// main view; "" when the view holds none.
std::string ProcessorId(const std::string& main2) {
  std::smatch processor;
  if (!std::regex_search(main2, processor, std::regex(R"(<div>(\d+)\^opt\^none\^0\^0\^0\^0\^0\^0\^3\^)"))) return "";
  return processor[1].str();
}

class KestActions : public pagestest::ServiceBrowsing {
 protected:
  void SetUp() override {
    std::string engineFolder = QVRENG_PATH;
    engineFolder = engineFolder.substr(0, engineFolder.rfind('/'));
    startService(ReadFile(ACTIONS_SCENARIO), engineFolder);
    const std::string install = install_;
    root_.writeFile(std::string(pagestest::kKestInstall) + "/etc/teller.conf", kTellerConf);
    root_.writeFile(std::string(pagestest::kKestInstall) + "/etc/debug.cfg", "0 1 2 3");
    testsupport::makeDirs(install + "/debug");
    testsupport::makeDirs(install + "/bin");
    std::filesystem::copy_file(TELLERD_SETUP_DB, install + "/etc/setupDB");
    // tellerd registers its configuration with zelpd, which libkest then
    // reads and writes.
    ASSERT_TRUE(tellerd_.Start(TELLERD_PATH, {"-run"}, install + "/bin", root_.dir() + "/tellerd.out"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return ReadFile(install + "/debug/notify.log").find("Connection achieved!") != std::string::npos; },
        kViewWaitMs))
        << ReadFile(install + "/debug/notify.log");
    ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(KEST_WEB_ROOT "/etc/kest-strings.db"));
  }
  void TearDown() override {
    tellerd_.Stop(SIGTERM);
    ServiceBrowsing::TearDown();
    LanguageDB_C::UnloadGlobalDatabase();
  }

  static std::string textOf(unsigned resource) {
    return LanguageDB_C::GetGlobalResource(Language_C("en", "US"), ResourceID_C(resource)).str();
  }
  static std::string refused(KEST_REFUSAL reason) {
    return "request^rejected^" + textOf(kKestRefusals[reason].resource);
  }
  // The request fields of the post's answer and of the polls after it,
  // until the outcome and two polls more; an answer without one is "".
  static std::vector<std::string> answers(const CurlBrowser& curl, const std::string& body) {
    std::vector<std::string> out;
    auto field = [](const std::string& page) {
      for (const std::string& f : Fields(page)) {
        if (f.rfind("request^", 0) == 0) return f;
      }
      return std::string();
    };
    out.push_back(field(curl.Post(body, "frame=data").body));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobWaitMs);
    while ((out.back() == "request^accepted" || out.back() == "request^pending") &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      out.push_back(field(curl.Get("frame=data").body));
    }
    for (int i = 0; i < 2; ++i) out.push_back(field(curl.Get("frame=data").body));
    return out;
  }
  // The outcome of a post: the last request field.
  static std::string outcome(const CurlBrowser& curl, const std::string& body) {
    const std::vector<std::string> all = answers(curl, body);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (!it->empty()) return *it;
    }
    return "";
  }
  // The view, built anew from the service, as its data blocks tell it.
  static std::vector<ViewController> view(const CurlBrowser& curl) { return ParseView(curl.Get("frame=main2").body); }
  std::string simctl(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"env", "TORVANE_ROOT=" + root_.dir(), SIMCTL_PATH};
    args.insert(args.end(), command.begin(), command.end());
    int status = -1;
    const std::string out = webtest::runCommand(args, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  std::string tellerConf() const { return root_.readFile(std::string(pagestest::kKestInstall) + "/etc/teller.conf"); }

  testsupport::ChildProcess tellerd_;
};

// A RAID-5 over three free drives of the host-RAID controller: accepted,
// pending while the service works, success once; the service's walk holds
// it, and the view built anew says so with the creation's load message.
TEST_F(KestActions, ARaid5IsCreatedThroughCurlAndTheViewShowsIt) {
  CurlBrowser curl = curlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const ViewController host = ControllerOf(view(curl), kVentrailFamily);
  ASSERT_GE(host.channels.size(), 1u);
  ASSERT_GE(host.channels[0].size(), 3u);
  std::string comps;
  for (int i = 0; i < 3; ++i) comps += "%23" + host.channels[0][i] + ",0,75497472";
  const std::vector<std::string> all =
      answers(curl, "requestType=createArray&ctlrObj=" + host.id + "&rtype=r5&aname=fresh&comps=" + comps);
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.front(), "request^accepted");
  int successes = 0;
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i] == "request^success") ++successes;
    else if (successes == 0) EXPECT_EQ(all[i], "request^pending") << i;
    else EXPECT_EQ(all[i], "") << i;
  }
  EXPECT_EQ(successes, 1) << ::testing::PrintToString(all);
  EXPECT_NE(ServiceArrays().find("fresh/" + std::to_string(kRaid5Code) + "/3 "), std::string::npos) << ServiceArrays();
  // The view the information box reloads after a creation.
  const std::string main2 = curl.Get("frame=main2&msg=createok").body;
  EXPECT_NE(main2.find(textOf(170)), std::string::npos);
  const ViewController after = ControllerOf(ParseView(main2), kVentrailFamily);
  int raid5 = 0;
  for (const auto& a : after.arrays) raid5 += a.second == "r5" ? 1 : 0;
  EXPECT_EQ(after.arrays.size(), 2u) << "the mirror and the new array";
  EXPECT_EQ(raid5, 1);
}

// Posts every action refuses, on the real machine: each answers its text,
// the service's objects and the notifier's configuration stay as they
// were, and a guest is refused every word as the system is read-only.
TEST_F(KestActions, RefusedPostsChangeNothing) {
  CurlBrowser curl = curlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const std::vector<testsupport::ClientObject> physical = testsupport::WalkObjects(true);
  const std::vector<testsupport::ClientObject> logical = testsupport::WalkObjects(false);
  const std::string conf = tellerConf();
  const std::string main2 = curl.Get("frame=main2").body;
  const std::vector<ViewController> v = ParseView(main2);
  const ViewController& adapter = ControllerOf(v, kContainerFamily);
  const ViewController& engine = ControllerOf(v, kKyrrinFamily);
  const ViewController& host = ControllerOf(v, kVentrailFamily);
  ASSERT_EQ(adapter.arrays.size(), 4u);
  ASSERT_EQ(adapter.channels[0].size(), 10u);
  const std::string c = adapter.id, r5 = adapter.arrays[0].first, r10 = adapter.arrays[1].first;
  const std::string channel = adapter.id;  // a controller is no channel
  const std::vector<std::string>& d = adapter.channels[0];
  const std::string free36 = d[8], free18 = d[9], spare = d[7];
  const std::string processor = ProcessorId(main2);
  ASSERT_NE(processor, "");
  ASSERT_GE(adapter.channelIds.size(), 1u);
  auto create = [&](const std::string& rest) { return "requestType=createArray&ctlrObj=" + c + "&aname=x&" + rest; };
  auto comps = [&](std::initializer_list<std::string> entries) {
    std::string out = "comps=";
    for (const std::string& e : entries) out += "%23" + e;
    return out;
  };
  const std::string two = comps({free36 + ",0,4096", free18 + ",0,4096"});
  auto modify = [&](const std::string& rest) {
    return "requestType=modifyLogical&ctlrObj=" + c + "&expandObj=" + r5 + "&" + rest;
  };
  auto enConfig = [](const std::string& rest) {
    return "requestType=enConfig&syslogfilter=3&popupfilter=1&popupsound=yes&smtpserver=127.0.0.1&"
           "bouncemail=storage%40localhost&" + rest;
  };
  struct Case {
    std::string body;
    KEST_REFUSAL reason;
    const char* after = "";  // what the answer holds after the refusal's text
  } cases[] = {
      {create("rtype=r3&" + two), KEST_REFUSE_UNKNOWN_LEVEL},
      {"requestType=createArray&ctlrObj=999999&rtype=r0&" + two, KEST_REFUSE_NO_CONTROLLER},
      {create("rtype=r5&" + two), KEST_REFUSE_TOO_FEW_MEMBERS},
      {create("rtype=r0&comps=" + free36 + ",0,4096"), KEST_REFUSE_NO_MEMBERS},
      {create("rtype=rv&comps=%23" + free36 + ",0,4096%23" + r5 + ",0,4096"), KEST_REFUSE_NO_MEMBER_ARRAY},
      {create("rtype=r0&" + comps({"999999,0,4096", free18 + ",0,4096"})), KEST_REFUSE_NO_MEMBER_DEVICE},
      {create("rtype=r0&" + comps({free36 + ",0"})), KEST_REFUSE_ENTRY_INCOMPLETE},
      {create("rtype=r1&" + comps({free36 + ",0,4096"})), KEST_REFUSE_ODD_MEMBERS},
      {create("rtype=sv&" + two), KEST_REFUSE_TOO_MANY_MEMBERS},
      {create("rtype=r50&numr5=2&" + comps({free36 + ",0,4096", free18 + ",0,4096", free36 + ",8192,4096",
                                            free18 + ",8192,4096", free36 + ",16384,4096", free18 + ",16384,4096"})),
       KEST_REFUSE_LISTED_TWICE},
      {"requestType=createArray&ctlrObj=" + c + "&aname=+&rtype=r0&" + two, KEST_REFUSE_NAME_EMPTY},
      {"requestType=createArray&ctlrObj=" + c + "&aname=data5&rtype=r0&" + two, KEST_REFUSE_NAME_USED},
      {"requestType=createArray&ctlrObj=" + c + "&aname=caf%C3%A9&rtype=r0&" + two, KEST_REFUSE_NAME_NOT_ASCII},
      {create("rtype=r0&" + comps({free36 + ",18446744073709551615,4096", free18 + ",0,4096"})),
       KEST_REFUSE_EXTENT_OUTSIDE},
      {create("rtype=r0&" + comps({free36 + ",0,75497473", free18 + ",0,4096"})), KEST_REFUSE_EXTENT_OUTSIDE},
      {create("rtype=r0&" + comps({d[0] + ",0,4096", free18 + ",0,4096"})), KEST_REFUSE_EXTENT_IN_USE},
      {create("rtype=r0&" + comps({free36 + ",100,100", free18 + ",0,4096"})), KEST_REFUSE_EXTENT_TOO_SMALL},
      {create("rtype=r0&" + comps({free36 + ",1e3,4096", free18 + ",0,4096"})), KEST_REFUSE_LIST_NUMBER},
      // Past 8192 bytes, read whole: cut short, the first entry would lack its size.
      {create("rtype=r0&" + comps({free36 + "," + std::string(9000, '0') + ",4096", free18 + ",1e3,4096"})),
       KEST_REFUSE_LIST_NUMBER},
      {create("rtype=r0&stripesize=64&" + two), KEST_REFUSE_STRIPE_RANGE},
      {create("rtype=r0&captype=limit&caplimit=1e400&" + two), KEST_REFUSE_LIMIT_NUMBER},
      {create("rtype=r0&captype=limit&caplimit=1&caplimitunits=31&" + two), KEST_REFUSE_LIMIT_UNIT},
      {create("rtype=r50&numr5=0&" + two), KEST_REFUSE_NO_LEGS},
      // The array controller takes no RAID-50 legs of unequal counts; seven in two legs are refused
      // before their places are looked at.
      {create("rtype=r50&numr5=2&" + comps({free36 + ",0,4096", free18 + ",0,4096", free36 + ",8192,4096",
                                            free18 + ",8192,4096", free36 + ",16384,4096", free18 + ",16384,4096",
                                            free36 + ",24576,4096"})),
       KEST_REFUSE_UNEVEN_LEGS},
      {"requestType=modifyLogical&ctlrObj=" + c + "&expandObj=999999&rtype=r5", KEST_REFUSE_NO_ARRAY},
      {modify("rtype=r5&delcomps=%23999999"), KEST_REFUSE_NO_SEGMENT},
      {modify("rtype=r5&newcomps=%23" + free18 + ",0,4096"), KEST_REFUSE_MEMBER_TOO_SMALL},
      {modify("rtype=r1&newcomps=%23" + free36 + ",0,75497472"), KEST_REFUSE_NEW_LEVEL},
      {"requestType=manageSpare&ctlrObj=" + c + "&assignTo=999999&newSpares=%23" + free36,
       KEST_REFUSE_NO_ASSIGNED_ARRAY},
      {"requestType=manageSpare&ctlrObj=" + c + "&assignTo=" + r10 + "&newSpares=%23" + free36,
       KEST_REFUSE_UNPROTECTABLE},
      {"requestType=manageSpare&ctlrObj=" + c + "&newSpares=%23999999", KEST_REFUSE_NO_SPARE_DEVICE},
      {"requestType=manageSpare&ctlrObj=" + host.id + "&newSpares=%23" + processor, KEST_REFUSE_SPARE_NOT_DISK},
      {"requestType=manageSpare&ctlrObj=" + c + "&newSpares=%23" + spare, KEST_REFUSE_ALREADY_SPARE},
      {"requestType=manageSpare&ctlrObj=" + c + "&newSpares=%23" + d[0], KEST_REFUSE_SPARE_NO_ROOM},
      {"requestType=manageSpare&ctlrObj=" + c + "&delSpares=%23999999", KEST_REFUSE_NO_OLD_SPARE},
      {"requestType=manageSpare&ctlrObj=" + c + "&assignTo=" + r5 + "&newSpares=%23" + free18,
       KEST_REFUSE_SPARE_TOO_SMALL},
      {"requestType=manageSpare&ctlrObj=" + c + "&delSpares=%23" + free36, KEST_REFUSE_NOT_SPARE},
      {"requestType=manageSpare&ctlrObj=" + c, KEST_REFUSE_NO_SPARES},
      {"requestType=deleteLogicals&ctlrObj=" + c, KEST_REFUSE_NOTHING_TO_DELETE},
      {"requestType=deleteLogicals&ctlrObj=" + c + "&logicals=%23" + r5 + "%23999999", KEST_REFUSE_SOME_NOT_DELETABLE},
      {"requestType=setLogicalProps&kestId=" + free36 + "&aname=x", KEST_REFUSE_NOT_LOGICAL},
      {"requestType=setLogicalProps&kestId=" + r5 + "&aname=data10", KEST_REFUSE_NAME_USED},
      {"requestType=pauseIO&kestId=" + channel, KEST_REFUSE_NOT_CHANNEL},
      {"requestType=resumeIO&kestId=" + adapter.channelIds[0], KEST_REFUSE_NOT_PAUSED},
      {"requestType=alarmEnable&kestId=999999", KEST_REFUSE_NO_CONTROLLER},
      {"requestType=alarmEnable&kestId=" + c, KEST_REFUSE_ALARM_ENABLED},
      {"requestType=alarmDisable&kestId=" + host.id, KEST_REFUSE_ALARM_DISABLED},
      {"requestType=taskReq&taskType=verify&kestId=999999", KEST_REFUSE_NO_TASK_OBJECT},
      {"requestType=taskReq&taskType=rebuild&kestId=" + free36, KEST_REFUSE_TASK_KIND},
      {"requestType=taskReq&taskType=verify&kestId=" + c + "&taskPriority=3", KEST_REFUSE_PRIORITY_RANGE},
      {"requestType=taskReq&taskType=verify&kestId=" + adapter.channelIds[0], KEST_REFUSE_TASK_OBJECT_KIND},
      {"requestType=taskReq&abortCnt=1&abort999999=yes", KEST_REFUSE_NO_ABORT_TASK, "<br/>"},
      {"requestType=taskReq&priorCnt=1&prior999999=11", KEST_REFUSE_NO_PRIORITY_TASK, "<br/>"},
      {"requestType=encSilence&kestId=" + free36, KEST_REFUSE_NO_ENCLOSURE},
      {"requestType=blinkLED&kestId=" + c, KEST_REFUSE_CANNOT_BLINK},
      {"requestType=unblinkAll&kestId=999999", KEST_REFUSE_NO_OBJECT},
      {enConfig("smtpport=2525&email0=ops%40example.com%0D%0ARCPT+TO%3A%3Cx%40y%3E"), KEST_REFUSE_ADDRESS},
      {enConfig("smtpport=0"), KEST_REFUSE_PORT},
      {enConfig("smtpport=65535"), KEST_REFUSE_PORT},
  };
  (void)engine;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    EXPECT_EQ(outcome(curl, k.body), refused(k.reason) + k.after);
  }
  auto same = [](const std::vector<testsupport::ClientObject>& a, const std::vector<testsupport::ClientObject>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].handle != b[i].handle || a[i].r != b[i].r) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(testsupport::WalkObjects(true), physical));
  EXPECT_TRUE(same(testsupport::WalkObjects(false), logical));
  EXPECT_EQ(tellerConf(), conf);

  // A guest: every word refused as the system is read-only.
  CurlBrowser guest = curlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  for (const char* word : pagestest::kRequestWords) {
    SCOPED_TRACE(word);
    EXPECT_EQ(outcome(guest, std::string("requestType=") + word),
              "request^rejected^" + textOf(688) + " (" + word + ")");
  }
  EXPECT_TRUE(same(testsupport::WalkObjects(false), logical));
  EXPECT_EQ(tellerConf(), conf);
}

// The actions on the simulated machine, each on a view built anew (the
// stamp of a stale one gets the service's refusal): a RAID-10's four disks
// identified, a dedicated spare, a deletion whose spare cannot go deleting
// nothing, a channel paused and resumed, the enclosure's alarm silenced and
// a verification started now.
TEST_F(KestActions, ActionsReachTheSimulatedMachine) {
  CurlBrowser curl = curlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  // The RAID-10 (the stripe over two mirrors) lights its four disks.
  ViewController adapter = ControllerOf(view(curl), kContainerFamily);
  ASSERT_EQ(adapter.arrays.size(), 4u);
  EXPECT_EQ(outcome(curl, "requestType=blinkLED&kestId=" + adapter.arrays[1].first), "request^success");
  const std::string lights = simctl({"list"});
  for (const char* disk : {"0:3:0", "0:4:0", "0:5:0", "0:6:0"}) {
    EXPECT_TRUE(std::regex_search(lights, std::regex(std::string("disk ") + disk + " size=[0-9]+ identifying=yes")))
        << disk << "\n" << lights;
  }
  EXPECT_EQ(std::regex_search(lights, std::regex("disk 0:[0-27-9]:0 size=[0-9]+ identifying")), false) << lights;

  // A dedicated spare of the host-RAID controller's mirror.
  const size_t spares = ServiceSpares().size();
  ViewController host = ControllerOf(view(curl), kVentrailFamily);
  ASSERT_EQ(host.arrays.size(), 1u);
  ASSERT_GE(host.channels[0].size(), 3u);
  EXPECT_EQ(outcome(curl, "requestType=manageSpare&ctlrObj=" + host.id + "&assignTo=" + host.arrays[0].first +
                              "&newSpares=%23" + host.channels[0][2]),
            "request^success");
  EXPECT_TRUE(testsupport::WaitFor([&] { return ServiceSpares().size() == spares + 1; }, kViewWaitMs));

  // Spares that cannot be taken away: the RAID-5 and its pool spare stay.
  simctl({"fail", "mxe0", "ct=42", "status=1"});
  simctl({"fail", "mxe0", "ct=197", "status=1"});
  const std::string arrays = ServiceArrays();
  adapter = ControllerOf(view(curl), kContainerFamily);
  EXPECT_EQ(outcome(curl, "requestType=deleteLogicals&ctlrObj=" + adapter.id + "&logicals=%23" +
                              adapter.arrays[0].first + "&spares=%23" + adapter.channels[0][7])
                .rfind("request^failed", 0),
            0u);
  EXPECT_EQ(ServiceArrays(), arrays);
  EXPECT_EQ(ServiceSpares().size(), spares + 1);
  simctl({"clear-faults", "mxe0"});

  // The first channel paused, then resumed.
  adapter = ControllerOf(view(curl), kContainerFamily);
  const std::string channel = adapter.channelIds[0];
  EXPECT_EQ(outcome(curl, "requestType=pauseIO&kestId=" + channel), "request^success");
  EXPECT_EQ(outcome(curl, "requestType=resumeIO&kestId=" + channel), "request^success");

  // The enclosure's alarm, through the processor's drive: the service takes
  // the request (the enclosure manager passes it on at its own time).
  const std::string processor = ProcessorId(curl.Get("frame=main2").body);
  ASSERT_NE(processor, "");
  EXPECT_EQ(outcome(curl, "requestType=encSilence&kestId=" + processor), "request^success");

  // A verification of the engine's RAID-5, now: the engine runs it.
  EXPECT_NE(simctl({"-e", "list"}).find("array fast status=0 job=0/0"), std::string::npos);
  const ViewController engine = ControllerOf(view(curl), kKyrrinFamily);
  ASSERT_EQ(engine.arrays.size(), 2u);
  EXPECT_EQ(outcome(curl, "requestType=taskReq&taskType=verify&kestId=" + engine.arrays[0].first), "request^success");
  EXPECT_NE(simctl({"-e", "list"}).find("array fast status=0 job=3/10"), std::string::npos) << simctl({"-e", "list"});
}

// The notification form through zelpd into tellerd's configuration: a
// port and a recipient land in "teller.conf"; the same values again end in
// success without writing the file.
TEST_F(KestActions, NotificationSettingsReachTellerConf) {
  CurlBrowser curl = curlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const std::string form =
      "requestType=enConfig&syslogfilter=3&popupfilter=1&popupsound=yes&smtpserver=127.0.0.1&smtpport=2525&"
      "bouncemail=storage%40localhost&email0=ops%40example.com&emailFilter0=2&emailFilter1=0&emailFilter2=0";
  EXPECT_EQ(outcome(curl, form), "request^success");
  const std::string conf = tellerConf();
  EXPECT_NE(conf.find("<node key=\"port-number\" value=\"2525\"/>"), std::string::npos) << conf;
  EXPECT_TRUE(std::regex_search(conf, std::regex(R"(<node key="ops@example.com">\s*<node key="severity-level" value="1 2"/>)")))
      << conf;
  struct stat first {};
  ASSERT_EQ(stat(root_.path(std::string(pagestest::kKestInstall) + "/etc/teller.conf").c_str(), &first), 0);
  EXPECT_EQ(outcome(curl, form), "request^success");
  struct stat second {};
  ASSERT_EQ(stat(root_.path(std::string(pagestest::kKestInstall) + "/etc/teller.conf").c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(tellerConf(), conf);
}

// In Chromium: a creation posted into the data frame as the wizard's form
// would be (the page's own post of the information box's kind), the
// information box showing its progress, then the view built anew with the
// creation's message and the new array; an array renamed to markup shows
// the name as text in its line, its tooltip and the data frame's record,
// and a name beyond ASCII is refused.
TEST_F(KestActions, ChromiumFollowsACreationAndARenameToMarkup) {
  WebDriver browser(root_.path("/chromium"));
  logInAs(browser, zelptest::kFullUser, zelptest::kFullPassword);
  // The pointer off the buttons, onto the empty detail pane: the view loads
  // again under it.
  browser.Click(browser.Find("#detFrame"));
  const std::vector<ViewController> v = BrowserView(browser);
  const ViewController& host = ControllerOf(v, kVentrailFamily);
  const ViewController& adapter = ControllerOf(v, kContainerFamily);
  ASSERT_GE(host.channels.size(), 1u);
  ASSERT_GE(host.channels[0].size(), 3u);
  std::string comps;
  for (int i = 0; i < 3; ++i) comps += "#" + host.channels[0][i] + ",0,75497472";
  // Posts a form of fields into the data frame, as the page scripts do (the
  // view's polls wait for the post's answer).
  auto post = [&](const std::string& type, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string script = "top.kestRequestType = " + pagestest::JsonText(type) + ";"
                         "var f = document.createElement('form'); f.method = 'post'; f.target = 'dataFrame';"
                         "f.action = AppUrl() + '?frame=data';";
    for (const auto& field : fields) {
      script += "var i = document.createElement('input'); i.type = 'hidden'; i.name = " +
                pagestest::JsonText(field.first) + "; i.value = " + pagestest::JsonText(field.second) +
                "; f.appendChild(i);";
    }
    script += "document.body.appendChild(f); f.submit(); document.body.removeChild(f);";
    browser.Run(script);
  };
  post("createArray", {{"requestType", "createArray"}, {"ctlrObj", host.id}, {"rtype", "r5"}, {"comps", comps},
                       {"aname", "fresh"}});
  ASSERT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(2).style.display == 'block' && "
                                "InfoBlock(2).textContent.indexOf(" + pagestest::JsonText(textOf(127)) + ") >= 0;",
                                kViewWaitMs))
      << browser.Run("return document.getElementById('infoBoxDiv').textContent;");
  picture(browser, "create-progress");
  browser.Frame(-1);
  ASSERT_TRUE(browser.WaitUntil("return kestMainLoads.indexOf('?frame=main2&msg=createok') >= 0;", kJobWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  EXPECT_TRUE(isTrue(browser, "return kestRecords.indexOf('request^success') >= 0;"));
  enterMain(browser, true);
  EXPECT_TRUE(isTrue(browser, "return document.body.textContent.indexOf(" + pagestest::JsonText(textOf(170)) + ") >= 0;"));
  const ViewController after = ControllerOf(BrowserView(browser), kVentrailFamily);
  EXPECT_EQ(after.arrays.size(), 2u);
  picture(browser, "create-done");

  // The RAID-5 of the array controller renamed to markup and quotes.
  const std::string r5 = ControllerOf(BrowserView(browser), kContainerFamily).arrays[0].first;
  (void)adapter;
  const std::string hostile = "<script>\"'&";
  post("setLogicalProps", {{"requestType", "setLogicalProps"}, {"kestId", r5}, {"aname", hostile}});
  browser.Frame(-1);
  ASSERT_TRUE(browser.WaitUntil("return kestRecords.some(function (r) { return r.indexOf('status^description^i" + r5 +
                                    "^') == 0 && r.indexOf('&lt;script&gt;&quot;&#39;&amp;') >= 0; });",
                                kViewWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  browser.Frame(1);
  const std::string line = "document.getElementById('i" + r5 + "')";
  EXPECT_TRUE(isTrue(browser, "var b = IconBlockOf(" + line + "); return IconDescription(" + line +
                                  ").textContent.indexOf(" + pagestest::JsonText(hostile) +
                                  ") >= 0 && b.querySelector('.tipS, .tipGrayS').textContent.indexOf(" +
                                  pagestest::JsonText(hostile) + ") >= 0;"))
      << browser.Run("return IconBlockOf(" + line + ").innerHTML;");
  EXPECT_EQ(value(browser, "return String(document.getElementById('sys0').getElementsByTagName('script').length);"),
            "0");
  // The box closed by its button, as a user would.
  ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kViewWaitMs));
  browser.Click(browser.Find("#infoBox .btnTopS"));
  EXPECT_TRUE(browser.WaitUntil("return !gInfo.shown;", kViewWaitMs));
  picture(browser, "renamed-to-markup");
  post("setLogicalProps", {{"requestType", "setLogicalProps"}, {"kestId", r5}, {"aname", "caf\xc3\xa9"}});
  browser.Frame(-1);
  ASSERT_TRUE(browser.WaitUntil("return kestRecords.indexOf(" + pagestest::JsonText(refused(KEST_REFUSE_NAME_NOT_ASCII)) +
                                    ") >= 0;",
                                kViewWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  browser.Frame(1);
  ASSERT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(4).style.display == 'block';", kViewWaitMs));
  picture(browser, "rename-refused");
}

}  // namespace
