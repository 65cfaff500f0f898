// The data frame in process: the answers to a first load, a poll and a
// posted word, the refusals of a read-only system, and the life of a
// request whose work runs as a background job (the test's own word of the
// vocabulary, whose job is the handler's rescan): one final answer, the
// failures of the job, of its start and of its action, a log out while it
// runs, and the object a failure marks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kest-debug.h"
#include "data_fields.h"
#include "kest_fixture.h"
#include "page_models.h"

namespace {

using pagestest::Answer;
using pagestest::Fields;
using pagestest::kCreateJobRow;
using pagestest::kJobRow;
using pagestest::KestPageTest;
using pagestest::kThrowingRow;
using pagestest::Request;
using pagestest::Script;

constexpr auto kJobWait = std::chrono::seconds(20);  // for a job to reach a state

// The words of the vocabulary, in its order.
const char* const kWords[] = {"createArray", "deleteLogicals", "manageSpare",  "modifyLogical", "pauseIO",
                              "resumeIO",    "alarmEnable",    "alarmDisable", "alarmSilence",  "alarmTest",
                              "batteryRecal", "setLogicalProps", "encSilence", "taskReq",       "rescanHW",
                              "blinkLED",    "invBlinkLED",    "unblinkAll",   "enConfig"};

int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return 11; }

class DataFrameTest : public KestPageTest {
 protected:
  void SetUp() override {
    KestPageTest::SetUp();
    Script().markId = 0;
    KestFullContent_C::SetExtraRequest(nullptr);
  }
  void TearDown() override {
    Script().Release();
    waitForIdleJobs();
    KestFullContent_C::SetExtraRequest(nullptr);
    KestSetThreadCreate(nullptr);
    KestPageTest::TearDown();
  }
  // Jobs hold the session's manager until they end; they end once released.
  void waitForIdleJobs() {
    const auto until = std::chrono::steady_clock::now() + kJobWait;
    while (Script().rescanWaiting.load() != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Answer poll(const std::string& key) { return get("frame=data", key); }
  Answer postWord(const std::string& word, const std::string& key) {
    return post("requestType=" + word, key, "frame=data");
  }
  // Polls until an answer carries a final state; that answer's fields.
  std::vector<std::string> pollUntilFinal(const std::string& key) {
    const auto until = std::chrono::steady_clock::now() + kJobWait;
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<std::string> fields = Fields(poll(key).body);
      for (const std::string& f : fields) {
        if (f.rfind("request^", 0) == 0 && f != "request^pending" && f != "request^accepted") return fields;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no final state";
    return {};
  }
};

// The answers that start nothing: a first load, a poll, words the
// vocabulary does not know, and a
// requestType that does not come in a posted body.
TEST_F(DataFrameTest, AnswersThatStartNoRequest) {
  const std::string key = loggedIn();
  const Answer init = get("frame=data&action=init", key);
  EXPECT_TRUE(init.has("<body bgcolor=\"#ffffff\">\r\n<form name=\"dataForm\">\r\n</form>\r\n</body></html>"))
      << init.body;
  const Answer plain = poll(key);
  EXPECT_TRUE(plain.has("<body bgcolor=\"#ffffff\" onLoad=\"Init()\">\r\n<form name=\"dataForm\">\r\n</form>"))
      << plain.body;
  EXPECT_TRUE(plain.has("<script src=\"kest/js/dataframe.js\"></script>"));

  struct Case {
    const char* body;
    const char* query;
    const char* method;
    std::vector<std::string> fields;
  } cases[] = {
      {"requestType=%22%3E%3Cscript%3E", "frame=data", "",
       {"request^rejected^This request is not known (&quot;&gt;&lt;script&gt;)"}},
      {"requestType=CreateArray", "frame=data", "", {"request^rejected^This request is not known (CreateArray)"}},
      {"requestType=RescanHW", "frame=data", "", {"request^rejected^This request is not known (RescanHW)"}},
      {"a=1&requestType=rescanhw&requestType=rescanHW", "frame=data", "",
       {"request^rejected^This request is not known (rescanhw)"}},
      {"requestType=rescanHW", "frame=data", "GET", {}},
      {"", "frame=data&requestType=rescanHW", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + " " + c.query);
    Request r;
    r.key = key;
    r.post = c.body;
    r.query = c.query;
    r.method = c.method;
    const Answer a = run(r);
    EXPECT_EQ(Fields(a.body), c.fields) << a.body;
    EXPECT_TRUE(Fields(poll(key).body).empty());
  }
}

// A read-only system refuses every word, known or not, and its back end
// hears of none.
TEST_F(DataFrameTest, AGuestIsRefusedEveryWord) {
  KestFullContent_C::SetExtraRequest(&kJobRow);
  const std::string key = loggedIn("guest");
  std::vector<std::string> words(std::begin(kWords), std::end(kWords));
  words.push_back("testJob");
  words.push_back("\"><script>");
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    std::string encoded;
    for (char c : word) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      encoded += hex;
    }
    std::string escaped;
    for (char c : word) escaped += c == '"' ? "&quot;" : c == '>' ? "&gt;" : c == '<' ? "&lt;" : std::string(1, c);
    EXPECT_EQ(Fields(postWord(encoded, key).body),
              std::vector<std::string>{"request^rejected^The system is open for reading only (" + escaped + ")"});
  }
  EXPECT_EQ(Script().rescans.load(), 0);
  EXPECT_TRUE(Fields(poll(key).body).empty());
}

// A job's request: accepted once, pending while it runs (a word posted
// meanwhile gets no answer of its own), its outcome once; the main view
// does not rebuild the model the job works on.
TEST_F(DataFrameTest, ARunningJobIsReportedPendingThenItsOutcomeOnce) {
  KestFullContent_C::SetExtraRequest(&kJobRow);
  const std::string key = loggedIn();
  // The view of a fresh login needs no rebuild; the next one does.
  get("frame=main2", key);
  Script().rescanMode = 3;
  EXPECT_EQ(Fields(postWord("testJob", key).body), std::vector<std::string>{"request^accepted"});
  EXPECT_EQ(Fields(poll(key).body), std::vector<std::string>{"request^pending"});
  EXPECT_EQ(Fields(postWord("alarmSilence", key).body), std::vector<std::string>{"request^pending"});
  EXPECT_EQ(Fields(postWord("testJob", key).body), std::vector<std::string>{"request^pending"});
  const int syncs = Script().syncs.load();
  get("frame=main2", key);
  EXPECT_EQ(Script().syncs.load(), syncs);
  Script().Release();
  // A success of a type above 8 is followed by the status updates; there
  // are none here.
  EXPECT_EQ(pollUntilFinal(key), std::vector<std::string>{"request^success"});
  EXPECT_TRUE(Fields(poll(key).body).empty());
  EXPECT_EQ(Script().rescans.load(), 1);
  get("frame=main2", key);
  EXPECT_EQ(Script().syncs.load(), syncs + 1);
}

// Failures that end the request failed: an exception out of the job's
// operation (with the text it had written and the escaped reason, and a
// line in the log), one of another kind, a thread that cannot start, and
// an action that fails after it accepted its request.
TEST_F(DataFrameTest, FailuresEndTheRequestFailedOnce) {
  const std::string log = root_.path("/kest.log");
  odebug.close();
  odebug.std::ofstream::open(log, std::ios::out | std::ios::app);
  const std::string key = loggedIn();
  struct Case {
    const char* what;
    const KestRequestRow_S* row;
    int mode;
    bool refuseThreads;
    std::string failure;
    std::string logLine;
  } cases[] = {
      {"framework exception", &kJobRow, 1, false,
       "request^failed^Rescanned half; Software Exception: Bus &lt;b&gt;&quot;reset&quot;&lt;/b&gt; &amp; gone",
       "***************** EXCEPTION: Rescan structured exception: Reason:Bus <b>\"reset\"</b> & goneSrcAddr:"},
      {"other exception", &kJobRow, 2, false, "request^failed^Unknown Software Exception: ", "Rescan error"},
      {"no thread", &kJobRow, 0, true, "request^failed^The operation could not be started; please try again.",
       "The background operation could not be started"},
      {"action", &kThrowingRow, 0, false, "request^failed^Software Exception: no &lt;controller&gt;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestFullContent_C::SetExtraRequest(c.row);
    KestSetThreadCreate(c.refuseThreads ? &refuseThread : nullptr);
    Script().rescanMode = c.mode;
    const std::vector<std::string> answer = Fields(postWord(c.row->word, key).body);
    ASSERT_FALSE(answer.empty());
    const std::vector<std::string> final = answer.back() == c.failure ? answer : pollUntilFinal(key);
    EXPECT_EQ(final, std::vector<std::string>{c.failure});
    EXPECT_TRUE(Fields(poll(key).body).empty());
    odebug.flush();
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    if (!c.logLine.empty()) EXPECT_NE(text.str().find(c.logLine), std::string::npos) << text.str();
  }
  odebug.close();
}

// A failure of a create request marks the array it was creating, found by
// its id; once the model no longer has it, nothing is marked.
TEST_F(DataFrameTest, AFailedCreateMarksItsArrayById) {
  uint32_t arrayId = 0;
  KestDevice_C* array = nullptr;
  {
    std::lock_guard<std::mutex> lock(Script().mutex);
    Script().build = [&](KestSystem_C* system) {
      KestController_C* c = system->NewController();
      array = pagestest::AddArray(c, KEST_RAID1, 0,
                                  {pagestest::AddDisk(c->NewChannel(KEST_CHANNEL_SCSI)),
                                   pagestest::AddDisk(c->Channels()[0])});
      arrayId = array->ObjectId();
    };
  }
  KestFullContent_C::SetExtraRequest(&kCreateJobRow);
  const std::string key = loggedIn();
  Script().markId = arrayId;
  Script().rescanMode = 1;
  postWord("testCreate", key);
  ASSERT_FALSE(pollUntilFinal(key).empty());
  EXPECT_TRUE(array->IsCreateFailed());
  Script().markId = arrayId + 1000;
  postWord("testCreate", key);
  EXPECT_FALSE(pollUntilFinal(key).empty());
}

// A log out while a job runs leaves the session's manager to the job: the
// job ends on the model and the connection it started with, and only then
// is that manager disconnected and deleted; the session goes on with a new
// one.
TEST_F(DataFrameTest, ALogOutLeavesTheManagerToTheRunningJob) {
  KestFullContent_C::SetExtraRequest(&kJobRow);
  const std::string key = loggedIn();
  Script().rescanMode = 3;
  EXPECT_EQ(Fields(postWord("testJob", key).body), std::vector<std::string>{"request^accepted"});
  const auto until = std::chrono::steady_clock::now() + kJobWait;
  while (Script().rescanWaiting.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(get("logoff", key).status, 302u);
  EXPECT_EQ(Script().disconnects.load(), 0);
  EXPECT_TRUE(get("", key).has("loginForm"));
  Script().Release();
  while (Script().disconnects.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Script().disconnects.load(), 1);
  // The session logs in again on its new manager.
  EXPECT_EQ(post("hostname=sys1&username=admin&password=secret&portnum=3513", key).status, 302u);
}

}  // namespace
