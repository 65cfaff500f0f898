// A back end that overrides only what every back end must refuses every
// configuration action in words; the request state and the notification
// settings behave as the pages rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "language.h"
#include "language_db.h"
#include "model_fixture.h"

namespace {

using modeltest::ModelTest;
using modeltest::TestHandler_C;
using modeltest::Written;

// Both the text put in the language database and the message expected back, so the two sides of
// the comparison cannot drift apart.
constexpr char kRefusal[] = "This operation is not available here";

// The language database is global to the process. It is emptied before each test, so that no
// earlier entry answers for the refusal text, and again afterwards, so that this entry does not
// reach other tests.
class RefusalTest : public ModelTest {
 protected:
  void SetUp() override {
    LanguageDB_C::UnloadGlobalDatabase();
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), KestHandler_C::kRefusalText, kRefusal);
    // Language and country repeat the pair under which the text was added; every request below is
    // started with these properties.
    properties.SetLanguage("en");
    properties.SetCountry("US");
  }
  void TearDown() override { LanguageDB_C::UnloadGlobalDatabase(); }

  BasicStreamProperties_C properties;
};

// TestHandler_C overrides just Connect, Disconnect, Populate and SyncConfig, so each action called
// here runs the default of KestHandler_C. A refusal has to leave both a failed state and the
// registered text in the system's request.
TEST_F(RefusalTest, EveryActionFailsWithTheRefusalText) {
  TestHandler_C handler;
  KestDevice_C* device = drive(100);
  KestChannel_C* ch = channel();
  auto* task = new KestTask_C(device, KEST_TASK_NONE, KEST_PRIORITY_LOW, 0);  // the device owns it
  KestSystem_C* s = system;
  KestController_C* c = controller;
  // The lambdas capture by reference and run later, inside the loop, once a new request has been
  // started. A call made while the table is being built would leave its result in no request.
  const std::function<void()> actions[] = {
      [&] { handler.CreateLogical(device, c, s); },
      [&] { handler.DeleteLogicals(c, s); },
      [&] { handler.ManageSpares(c, device, s); },
      [&] { handler.PauseChanIO(ch, s); },
      [&] { handler.ResumeChanIO(ch, s); },
      [&] { handler.AlarmEnable(c, s); },
      [&] { handler.AlarmDisable(c, s); },
      [&] { handler.AlarmSilence(c, s); },
      [&] { handler.AlarmTest(c, s); },
      [&] { handler.StartBatteryRecalibration(c, s); },
      [&] { handler.SetLogicalName(device, "new", s); },
      [&] { handler.SetWriteCache(device, KEST_WRITE_CACHE_ON, s); },
      [&] { handler.SetReadCache(device, KEST_READ_CACHE_OFF, s); },
      [&] { handler.HandleTaskRequests(task, s); },
      [&] { handler.ModifyLogical(device, s); },
      [&] { handler.RescanHW(s); },
      [&] { handler.SilenceEnclosureAlarm(device, s); },
      [&] { handler.BlinkLED(device, s); },
      [&] { handler.InvertedBlinkLED(device, s); },
      [&] { handler.UnblinkAll(device, c, s); },
      [&] { handler.EventNotificationConfig(s, s->EventNotificationMgr()); },
  };
  // This is the request of the same system that is passed to the actions as s, which is how a
  // handler without a request parameter can still report its refusal.
  KestSysConfigMgr_C& request = system->ConfigMgr();
  int n = 0;
  for (const auto& action : actions) {
    SCOPED_TRACE(n++);
    // Starting again puts the state back to pending and empties the message. Without it, the
    // failure and text of the previous action would let an action that does nothing pass.
    request.StartRequest(KEST_REQUEST_TYPE_NONE, &properties);
    request.SetAccepted();
    action();
    EXPECT_EQ(request.RequestState(), KEST_REQUEST_FAILED);
    EXPECT_EQ(Written(request.Message()), kRefusal);
  }
  // Catches an action added to or dropped from the table without a matching change here. The
  // traces count from 0, so the last action is traced as 20.
  EXPECT_EQ(n, 21);

  // The queries answer 0 and leave the request alone.
  request.StartRequest(KEST_REQUEST_TYPE_NONE, &properties);
  // The request is pending with an empty message at this point, so a query that refused like the
  // actions above would show up as a failed state or as text.
  EXPECT_EQ(handler.GetEventLog(s, Language_C(), KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_FIRST), 0u);
  EXPECT_EQ(handler.ClrEventLog(s), 0u);
  EXPECT_EQ(handler.UpdateStatus(s), 0u);
  EXPECT_EQ(request.RequestState(), KEST_REQUEST_PENDING);
  EXPECT_EQ(Written(request.Message()), "");
}

// One request object goes through all the steps, so each row starts from the state, type and
// message that the row before it left. Rows cannot be reordered or run alone.
TEST(RequestState, StatesTypesAndMessages) {
  KestSysConfigMgr_C request;
  BasicStreamProperties_C properties;
  auto type = [](uint32_t t) { return static_cast<KEST_REQUEST_TYPE>(t); };
  struct Step {
    const char* what;
    std::function<void()> run;
    KEST_REQUEST_STATE state;
    uint32_t type;
    const char* message;
  };
  // The late SetPending row covers a poll that sees the accepted state just before the worker
  // fails: its SetPending then arrives after the outcome and must not hide it. SetPending does
  // apply to an accepted request, as the fourth row shows.
  const Step steps[] = {
      {"idle at first", [] {}, KEST_REQUEST_IDLE, 0, ""},
      {"start", [&] { request.StartRequest(type(1), &properties); }, KEST_REQUEST_PENDING, 1, ""},
      {"accepted", [&] { request.SetAccepted(); }, KEST_REQUEST_ACCEPTED, 1, ""},
      {"reported: pending again", [&] { request.SetPending(); }, KEST_REQUEST_PENDING, 1, ""},
      {"worker fails with a message",
       [&] {
         // The message goes in before the final state, because a poll that sees a final state
         // reads the message at once and ends the request.
         request.Message() << "disk gone";
         request.SetFailed();
       },
       KEST_REQUEST_FAILED, 1, "disk gone"},
      {"a late SetPending keeps the outcome", [&] { request.SetPending(); }, KEST_REQUEST_FAILED, 1, "disk gone"},
      {"ended: type and message stay", [&] { request.EndRequest(); }, KEST_REQUEST_IDLE, 1, "disk gone"},
      {"the next start empties the message", [&] { request.StartRequest(type(100), nullptr); },
       KEST_REQUEST_PENDING, 100, ""},
      {"rejected", [&] { request.SetRejected(); }, KEST_REQUEST_REJECTED, 100, ""},
      {"accepted after all", [&] { request.SetAccepted(); }, KEST_REQUEST_ACCEPTED, 100, ""},
      {"partial success", [&] { request.SetPartialSuccess(); }, KEST_REQUEST_PARTIAL_SUCCESS, 100, ""},
      {"success", [&] { request.SetSuccess(); }, KEST_REQUEST_SUCCESS, 100, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(request.RequestState(), step.state);
    EXPECT_EQ(request.RequestType(), step.type);
    EXPECT_EQ(Written(request.Message()), step.message);
    // A finished request still counts as active until EndRequest makes it idle, and a partial
    // success does not count as success.
    EXPECT_EQ(request.IsActive(), step.state != KEST_REQUEST_IDLE);
    EXPECT_EQ(request.IsSuccess(), step.state == KEST_REQUEST_SUCCESS);
  }
  request.SetChangeNotifySent();
  EXPECT_TRUE(request.IsChangeNotifySent());
  request.ClrChangeNotifySent();
  EXPECT_FALSE(request.IsChangeNotifySent());
}

// Every setter has to compare with the stored value: a change bit is set when the value differs,
// and a repeated or refused value sets none.
TEST(NotificationSettings, ChangeBitsOnlyForRealChanges) {
  using Mgr = KestEventNotificationMgr_C;
  struct Case {
    const char* what;
    std::function<void(Mgr&)> set;
    uint32_t bits;
  };
  // The recipient bits are 0x100 shifted left by the recipient's index: index 1 gives 0x200 and
  // index 2 gives 0x400. A recipient's address and filter share one bit. Index 3 is out of range
  // and changes nothing.
  const Case cases[] = {
      {"pop-up filter unchanged", [](Mgr& m) { m.SetPopupFilter(KEST_NOTIFY_CRITICAL); }, 0},
      {"pop-up filter", [](Mgr& m) { m.SetPopupFilter(KEST_NOTIFY_ALL); }, 0x4},
      {"system-log filter unchanged", [](Mgr& m) { m.SetSystemLogFilter(KEST_NOTIFY_ALL); }, 0},
      {"pop-up sound off, then on", [](Mgr& m) { m.ClrPopupSoundOn(); }, 0x8},
      {"pop-up sound already on", [](Mgr& m) { m.SetPopupSoundOn(); }, 0},
      {"service status", [](Mgr& m) { m.SetServiceStatus(static_cast<KEST_EVENT_NOTIFICATION_STATUS_T>(1)); }, 0x1},
      {"recipient 1's address", [](Mgr& m) { m.SetEmailAddr(1, "ops@example.org"); }, 0x200},
      {"recipient 1's filter", [](Mgr& m) { m.SetEmailFilter(1, KEST_NOTIFY_WARNING); }, 0x200},
      {"recipient 2's address", [](Mgr& m) { m.SetEmailAddr(2, "x@example.org"); }, 0x400},
      {"recipient 3 does not exist", [](Mgr& m) { m.SetEmailAddr(3, "x@example.org"); }, 0},
      {"mail server", [](Mgr& m) { m.SetSmtpServerAddr("mail.example.org"); }, 0x10},
      {"same empty bounce address", [](Mgr& m) { m.SetBounceMail(""); }, 0},
      {"port 65535 is refused", [](Mgr& m) { m.SetSmtpServerPort(65535); }, 0},
      {"port 65534 is kept", [](Mgr& m) { m.SetSmtpServerPort(65534); }, 0x20},
      {"port unchanged", [](Mgr& m) { m.SetSmtpServerPort(25); }, 0},
      {"pop-up supported has no bit", [](Mgr& m) { m.SetPopupSupported(false); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each row, so the rows marked unchanged are measured against the defaults
    // and no bit carries over from the row before.
    Mgr m;
    c.set(m);
    EXPECT_EQ(m.ChangeFlags(), c.bits);
  }

  // These defaults are what the unchanged rows above rely on, such as port 25 and the critical
  // pop-up filter.
  Mgr m;
  EXPECT_EQ(m.SystemLogFilter(), KEST_NOTIFY_ALL);
  EXPECT_EQ(m.PopupFilter(), KEST_NOTIFY_CRITICAL);
  EXPECT_TRUE(m.IsPopupSoundOn());
  EXPECT_TRUE(m.IsPopupSupported());
  EXPECT_EQ(m.SmtpServerPort(), 25u);
  // A refused port leaves the old value in place; it is not clamped to 65534.
  m.SetSmtpServerPort(65535);
  EXPECT_EQ(m.SmtpServerPort(), 25u);
  m.SetEmailAddr(0, "first@example.org");
  // The argument points into the manager's own storage, so the setter must not release or move
  // that text before it has been copied. The bounce address set next must leave both recipients'
  // texts intact.
  m.SetEmailAddr(1, m.EmailAddr(0));  // a text from the same list
  m.SetBounceMail("bounce@example.org");
  EXPECT_STREQ(m.EmailAddr(1), "first@example.org");
  EXPECT_STREQ(m.EmailAddr(0), "first@example.org");
  EXPECT_STREQ(m.BounceMail(), "bounce@example.org");
  EXPECT_STREQ(m.SmtpServerAddr(), "");
  // Past the last recipient the address is null, not an empty text, so a caller has to test it
  // before using it as a string.
  EXPECT_EQ(m.EmailAddr(3), nullptr);
  EXPECT_EQ(m.EmailFilter(3), KEST_NOTIFY_NONE);
  // Three addresses have been set by now, so there are bits to clear and the zero is not just the
  // initial value.
  m.ClrChangeFlags();
  EXPECT_EQ(m.ChangeFlags(), 0u);
}

}  // namespace
