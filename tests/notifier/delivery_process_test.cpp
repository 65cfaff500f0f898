// tellerd delivering torvn's events end to end under a private root: torvn
// with the engine-process family on a scenario whose engine logs the
// events, zelpd, `tellerd -run` started from its bin folder, aiosmtpd,
// rsyslogd on the root's own socket and a reader of the pop-up pipe; and
// the pop-up pipe in every bad state, with torvn_test raising the events.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "clock.h"
#include "configuration.h"
#include "delivery_peers.h"
#include "engine_process.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "notifier_fixture.h"
#include "popup-event.h"
#include "scripted_smtp_peer.h"
#include "service_calls.h"
#include "torvn_process.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"
#include "zelp_stack.h"

namespace {

using notifiertest::NotifierRoot;
using notifiertest::PopUpReader;
using notifiertest::PopUpRecord;

constexpr int64_t kWaitMs = 10000;
constexpr int64_t kPollMs = 5000;  // the engine family's event poll
// Longer than two of the engine family's event polls.
constexpr int64_t kPollWaitMs = 3 * kPollMs;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr char kEventDone[] = "notification: Leaving send()...";

// torvn with the engine program on a scenario, as the engine family test
// starts them: the engine is found through QVRPATH and started by torvn.
class EngineTorvn {
 public:
  explicit EngineTorvn(const testsupport::PrivateRoot& root) : root_(root), torvn_(root, TORVN_PATH, TORVN_CATALOG) {}
  ~EngineTorvn() {
    torvn_.stop(SIGKILL);
    const pid_t engine = static_cast<pid_t>(std::atol(root_.readFile("/tmp/qvreng.LOCK").c_str()));
    if (engine > 0) kill(engine, SIGKILL);
    for (int i = 0; i < 100 && engine > 0 && kill(engine, 0) == 0; ++i) clk::sleepMilliseconds(10);
    testsupport::EngineProcess::removeQueue();
  }
  bool Start(const std::string& scenario) {
    root_.writeFile("/engine.scn", scenario);
    std::string engineFolder = QVRENG_PATH;
    engineFolder = engineFolder.substr(0, engineFolder.rfind('/'));
    torvn_.setEnvironment("QVRPATH", engineFolder);
    torvn_.setEnvironment("TORVANE_SCENARIO", root_.path("/engine.scn"));
    return torvn_.start() && torvn_.waitServing();
  }
  // One line for the engine's control channel; its answer.
  std::string Control(const std::string& command) const {
    std::string answer;
    return sim::sendControlCommand(syspath::resolve(sim::kEngineControlPath), command, answer) ? answer : "";
  }

 private:
  const testsupport::PrivateRoot& root_;
  testsupport::TorvnProcess torvn_;
};

class DeliveryProcess : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::makeDirs(bin()); }
  void TearDown() override { IpcClientDisconnect(); }

  std::string bin() const { return files.root.path("/opt/bin"); }
  // Started from its bin folder: the pop-up pipe is bin/../tmp/popups.
  bool startTellerd() {
    return tellerd.Start(TELLERD_PATH, {"-run"}, bin(), files.root.dir() + "/tellerd.out");
  }
  // Registered for torvn's events: those raised from now on reach it.
  bool registered() { return files.Registrations() > 0; }
  std::string pipePath() const { return files.root.path("/opt/tmp/popups"); }
  size_t eventsDone() { return occurrences(files.Log(), kEventDone); }

  NotifierRoot files;
  zelptest::ZelpStack stack{files.root};
  testsupport::ChildProcess tellerd;
};

TEST_F(DeliveryProcess, TorvnEventsReachMailSystemLogAndPopUpAndANewRecipientCountsAtOnce) {
  testsupport::makeDirs(files.root.path("/opt/tmp"));
  notifiertest::SmtpSink smtp(files.root.path("/smtp"));
  notifiertest::SysLogSink sysLog(files.root);
  PopUpReader popUps(pipePath());
  ASSERT_TRUE(smtp.Start());
  ASSERT_TRUE(sysLog.Start());
  ASSERT_TRUE(popUps.Open());
  notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", std::to_string(smtp.Port()), "root@example.com",
                                {{"first@example.com", "1 2", "email"},
                                 {"127.0.0.1", "1 2 3", "syslog"},
                                 {"local", "1 2", "pop-up", "enable"}});
  EngineTorvn torvn(files.root);
  ASSERT_TRUE(torvn.Start("engine stamp=3\n  controller ctl0 channels=1\n    disk 0:0:0\n"));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  const std::string identity = "user.err notificationd[" + std::to_string(tellerd.Pid()) + "]: ";

  // An informational event: the system log has it, the "1 2" mail
  // recipient and the pop-up do not, and no connection is made.
  ASSERT_EQ(torvn.Control("log ctl0 6 data=000000000000000000000000"), "ok\n");
  ASSERT_TRUE(sysLog.WaitForText("reports a predicted failure", kPollWaitMs)) << sysLog.Lines() << files.Log();
  const size_t afterInformational = eventsDone();
  EXPECT_EQ(smtp.Connections(), 0);
  EXPECT_TRUE(popUps.Read(1, 200).empty());

  // Another client adds a recipient through zelpd; an address with a line
  // break is refused on the way.
  std::unique_ptr<ZELPTcpSocket_C> client(ZELPTcpSocket_C::Alloc());
  ASSERT_TRUE(client->Connect(nullptr, stack.Port(), zelptest::kFullUser, zelptest::kFullPassword, nullptr, "kest"));
  std::unique_ptr<ZELPConfiguration_C> remote(ZELPConfiguration_C::Alloc(client.get()));
  Configuration_C* notification = remote->GetChild()->GetChildFromKey("notification");
  ASSERT_NE(notification, nullptr);
  EXPECT_FALSE(notification->SetContentWithKey("users", "evil@example.com\r\nRCPT TO:<x@example.com>",
                                               "severity-level", "1 2 3"));
  ASSERT_TRUE(notification->SetContentWithKey("users", "second@example.com", "severity-level", "1 2 3"));
  ASSERT_TRUE(notification->SetContentWithKey("users", "second@example.com", "notification-type", "email"));

  // A warning: one mail to both, a system-log line and one pop-up record.
  ASSERT_EQ(torvn.Control("log ctl0 3 data=000000000000000000000000"), "ok\n");
  ASSERT_TRUE(smtp.WaitForMails(1, kPollWaitMs)) << files.Log();
  ASSERT_TRUE(sysLog.WaitForText("had an unknown error", kWaitMs)) << sysLog.Lines();
  const std::vector<PopUpRecord> records = popUps.Read(1, kWaitMs);
  ASSERT_TRUE(testsupport::WaitFor([&] { return eventsDone() > afterInformational; }, kWaitMs));

  const std::vector<notifiertest::SinkMail> mails = smtp.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const notifiertest::SinkMail& mail = mails[0];
  EXPECT_EQ(smtp.Connections(), 1);
  EXPECT_EQ(mail.from, "root@example.com");
  EXPECT_EQ(mail.rcpt, (std::vector<std::string>{"first@example.com", "second@example.com"}));
  // The recipients as one group under a neutral name: no recipient's
  // address is shown as another's name.
  EXPECT_EQ(mail.to, (std::vector<std::pair<std::string, std::string>>{{"", "first@example.com"},
                                                                         {"", "second@example.com"}}));
  EXPECT_EQ(mail.groups, (std::vector<std::pair<std::string, std::string>>{
                             {"Storage administrators", "first@example.com,second@example.com"}}));
  EXPECT_EQ(mail.sender, (std::pair<std::string, std::string>("Storage notification service", "root@example.com")));
  EXPECT_EQ(mail.charset, "us-ascii");
  EXPECT_EQ(mail.subject, "Storage event notification (warning)");
  ASSERT_NE(mail.date, "invalid");
  // The Date header is now in UTC: its hour is the hour the mail came.
  EXPECT_EQ(mail.date.substr(mail.date.size() - 6), "+00:00") << mail.date;
  const std::time_t received = static_cast<std::time_t>(mail.received);
  std::tm utc{};
  gmtime_r(&received, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  EXPECT_EQ(mail.date.substr(0, 10), day);
  EXPECT_NE(mail.content.find("had an unknown error"), std::string::npos) << mail.content;

  const std::string lines = sysLog.Lines();
  const size_t line = lines.find(identity);
  ASSERT_NE(line, std::string::npos) << lines;
  const std::string warningLine = lines.substr(lines.rfind(identity), std::string::npos);
  EXPECT_NE(warningLine.find("had an unknown error"), std::string::npos) << lines;

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sound, 1);
  EXPECT_EQ(records[0].severity, 2);
  EXPECT_EQ(records[0].title, "Storage notification service");
  EXPECT_EQ(records[0].bytes, sizeof(PopUpRecordHead_S) + records[0].title.size() + kPopUpTextLengthBytes +
                                  records[0].text.size());
  EXPECT_NE(records[0].text.find("had an unknown error"), std::string::npos) << records[0].text;
  EXPECT_NE(mail.content.find(records[0].text), std::string::npos);

  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

// notify.log holds only the lines of progress, event processing,
// registration and errors (zelpd's log its errors): a run of a thousand events stays small enough
// to read again and again.
void logEventsAndErrorsOnly(const NotifierRoot& files) { files.root.writeFile("/etc/debug.cfg", "1 3 4 6 60"); }

// Counts in notify.log as they stand.
struct MailLines {
  size_t received = 0, sent = 0, dropped = 0;
  unsigned long highestCount = 0;  // the largest "(N dropped so far)"
};
MailLines mailLines(const std::string& log) {
  MailLines m;
  m.received = occurrences(log, "Event received.  Beginning processing.");
  m.sent = occurrences(log, "notification: E-mail of event ") - occurrences(log, " dropped: ");
  m.dropped = occurrences(log, "notification: E-mail of event ") - m.sent;
  for (size_t at = log.find(" dropped so far)"); at != std::string::npos; at = log.find(" dropped so far)", at + 1)) {
    const size_t open = log.rfind('(', at);
    m.highestCount = std::max(m.highestCount, std::stoul(log.substr(open + 1, at - open - 1)));
  }
  return m;
}

TEST_F(DeliveryProcess, BehindAMailServerThatAnswersLateEveryEventIsMailedOrLoggedAsDropped) {
  // Scaled a hundredfold: replies 250 ms late (25 s), a budget of 200 ms
  // (20 s) for one mail while others wait.
  constexpr int kEvents = 1300;
  constexpr int kRounds = 10;  // of arrays made and deleted: few arrays delete faster
  constexpr int kArrays = kEvents / kRounds;
  logEventsAndErrorsOnly(files);
  notifiertest::SmtpSink smtp(files.root.path("/smtp"));
  notifiertest::SysLogSink sysLog(files.root);
  ASSERT_TRUE(smtp.Start(0.25));
  ASSERT_TRUE(sysLog.Start(true));  // and the system logger on a stream socket
  notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", std::to_string(smtp.Port()), "root@example.com",
                                {{"ops@example.com", "1 2 3", "email"}, {"127.0.0.1", "1 2 3", "syslog"}});
  ASSERT_TRUE(stack.StartTorvn(notifiertest::ArraysFixture(kArrays)));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(tellerd.Start(TELLERD_PATH, {"-run"}, bin(), files.root.dir() + "/tellerd.out",
                            {"TORVANE_SMTP_BUDGET_MS=200"}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  // Up to a thousand a second: more than the connection's queue holds. Each
  // round waits until zelpd has passed on most of the one before, so that
  // torvn's own queue of 99 never runs over.
  for (int round = 0; round < kRounds; ++round) {
    if (round != 0) {
      ASSERT_TRUE(testsupport::WaitFor(
          [&] {
            clk::sleepMilliseconds(50);
            return mailLines(files.Log()).received + kArrays / 2 >= static_cast<size_t>(round * kArrays);
          },
          kWaitMs));
      // The arrays come back without a word of their own, to go again.
      stack.Torvn().rewriteFixture(notifiertest::ArraysFixture(kArrays, false));
      ASSERT_EQ(IpcRescanAll(3), 0u);
    }
    for (int i = 0; i < kArrays; ++i) ASSERT_TRUE(notifiertest::DeleteOneArray()) << round << " " << i;
  }

  // Every event reaches the notifier (the rescans add theirs), and every
  // mail is accounted for; a last event, alone, is mailed.
  MailLines m;
  auto accounted = [&](size_t atLeast) {
    return testsupport::WaitFor(
        [&] {
          clk::sleepMilliseconds(200);
          m = mailLines(files.Log());
          return m.received >= atLeast && m.sent + m.dropped >= m.received;
        },
        kPollWaitMs * 4);
  };
  EXPECT_TRUE(accounted(kEvents)) << m.received << " received, " << m.sent << " sent, " << m.dropped << " dropped";
  const size_t received = m.received;
  stack.Torvn().rewriteFixture(notifiertest::ArraysFixture(1, false));
  ASSERT_EQ(IpcRescanAll(3), 0u);
  ASSERT_TRUE(notifiertest::DeleteOneArray());
  EXPECT_TRUE(accounted(received + 1)) << m.received << " received, " << m.sent << " sent, " << m.dropped << " dropped";
  EXPECT_EQ(m.sent + m.dropped, m.received);
  EXPECT_EQ(m.highestCount, m.dropped);
  EXPECT_GT(m.dropped, static_cast<size_t>(kEvents / 2));
  EXPECT_GE(m.sent, 1u);
  EXPECT_TRUE(smtp.WaitForMails(m.sent, kWaitMs));
  EXPECT_FALSE(smtp.WaitForMails(m.sent + 1, 500));
  // The system log had every event, the mail server's pace aside.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return occurrences(sysLog.Lines(), "has been deleted.") == static_cast<size_t>(kEvents) + 1; }, kWaitMs))
      << occurrences(sysLog.Lines(), "has been deleted.") << " lines; "
      << occurrences(files.Log(), "The system logger did not take the line") << " not taken";
  EXPECT_EQ(files.root.readFile("/debug/zelpd.log").find("did not reach zelpd"), std::string::npos)
      << files.root.readFile("/debug/zelpd.log");
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

TEST_F(DeliveryProcess, AStopWithMailsBehindASilentServerEndsWithinSeconds) {
  notifiertest::ScriptedSmtpPeer silent;
  silent.SetMode(notifiertest::PeerMode::kSilent);
  notifiertest::SysLogSink sysLog(files.root);
  ASSERT_TRUE(sysLog.Start());
  notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", std::to_string(silent.Port()), "root@example.com",
                                {{"ops@example.com", "1 2 3", "email"}, {"127.0.0.1", "1 2 3", "syslog"}});
  ASSERT_TRUE(stack.StartTorvn(notifiertest::ArraysFixture(5)));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(notifiertest::DeleteOneArray());
  // The system log has them all while the first mail waits for a greeting.
  ASSERT_TRUE(testsupport::WaitFor([&] { return occurrences(sysLog.Lines(), "has been deleted.") == 5; }, kWaitMs))
      << sysLog.Lines();
  ASSERT_TRUE(testsupport::WaitFor([&] { return occurrences(files.Log(), "queued (") == 5; }, kWaitMs));
  EXPECT_EQ(mailLines(files.Log()).sent + mailLines(files.Log()).dropped, 0u);

  const int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 5000);
  const MailLines m = mailLines(files.Log());
  EXPECT_EQ(m.dropped, 5u) << files.Log();
  EXPECT_EQ(m.highestCount, 5u);
}

TEST_F(DeliveryProcess, FortyRecipientsGetOneMailInTheSystemsLanguage) {
  notifiertest::SmtpSink smtp(files.root.path("/smtp"));
  ASSERT_TRUE(smtp.Start());
  std::vector<std::string> addresses;
  for (int i = 0; i < 40; ++i) addresses.push_back("storage-operator-" + std::to_string(i) + "@example.com");
  std::vector<notifiertest::ConfRecipient> users;
  for (const std::string& a : addresses) users.push_back({a.c_str(), "1 2 3", "email"});
  notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", std::to_string(smtp.Port()), "root@example.com",
                                users);
  ASSERT_TRUE(stack.StartTorvn(notifiertest::ArraysFixture(1)));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(tellerd.Start(TELLERD_PATH, {"-run"}, bin(), files.root.dir() + "/tellerd.out",
                            {"LANG=de_DE.UTF-8", "LC_ALL="}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  ASSERT_TRUE(notifiertest::DeleteOneArray());
  ASSERT_TRUE(smtp.WaitForMails(1, kWaitMs)) << files.Log();

  const notifiertest::SinkMail mail = smtp.Mails()[0];
  EXPECT_EQ(mail.rcpt, addresses);
  std::string joined;
  for (const std::string& a : addresses) joined += (joined.empty() ? "" : ",") + a;
  EXPECT_EQ(mail.groups, (std::vector<std::pair<std::string, std::string>>{{"Speicheradministratoren", joined}}));
  EXPECT_EQ(mail.sender,
            (std::pair<std::string, std::string>("Speicher-Benachrichtigungsdienst", "root@example.com")));
  EXPECT_EQ(mail.subject, "Benachrichtigung \xc3\xbc" "ber ein Speicherereignis (Information)");
  EXPECT_EQ(mail.charset, "utf-8");
  EXPECT_NE(mail.text.find("Das Array A0 wurde gel\xc3\xb6scht."), std::string::npos) << mail.text;
  // Every line as the server took it is short and plain.
  size_t lines = 0;
  for (size_t at = 0, end; (end = mail.content.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string line = mail.content.substr(at, end - at);
    EXPECT_LE(line.size(), 79u) << line;  // 78 and the CR
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; })) << line;
  }
  EXPECT_GT(lines, 20u);
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

// Events counted as a zelpd client receives them.
std::atomic<int> gBurstEvents{0};
int countBurstEvent(void*) {
  ++gBurstEvents;
  return 0;
}

TEST_F(DeliveryProcess, ABurstOfEngineLogEntriesReachesEveryClientWhole) {
  constexpr int kBurst = 200;
  files.root.writeFile("/etc/debug.cfg", "0 1 2 3 4 5 6 7 8 60");  // zelpd's errors too
  notifiertest::SysLogSink sysLog(files.root);
  ASSERT_TRUE(sysLog.Start());
  notifiertest::WriteTellerConf(files.ConfigFile(), "", "", "", {{"127.0.0.1", "1 2 3", "syslog"}});
  EngineTorvn torvn(files.root);
  ASSERT_TRUE(torvn.Start("engine stamp=3\n  controller ctl0 channels=1\n    disk 0:0:0\n"));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  std::unique_ptr<ZELPTcpSocket_C> client(ZELPTcpSocket_C::Alloc());
  ASSERT_TRUE(client->Connect(nullptr, stack.Port(), zelptest::kGuestUser, zelptest::kGuestPassword, nullptr, "kest"));
  gBurstEvents = 0;
  ASSERT_EQ(tvmRegisterEvent(client.get(), kZelpIoService, nullptr, countBurstEvent), 0u);

  // The engine logs them all within one of the family's polls: the poll
  // that comes has more than its bounded share of the log to read.
  const int64_t start = clk::monotonicMilliseconds();
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(torvn.Control("log ctl0 3 data=000000000000000000000000"), "ok\n");
  EXPECT_LT(clk::monotonicMilliseconds() - start, kPollMs);
  auto received = [&] {
    client->Check();
    return gBurstEvents.load();
  };
  EXPECT_TRUE(testsupport::WaitFor([&] { return received() >= kBurst; }, 6 * kPollWaitMs)) << received();
  EXPECT_TRUE(testsupport::WaitFor([&] { return eventsDone() >= static_cast<size_t>(kBurst); }, kWaitMs))
      << eventsDone();
  clk::sleepMilliseconds(1500);  // nothing more comes
  EXPECT_EQ(received(), kBurst);
  EXPECT_EQ(eventsDone(), static_cast<size_t>(kBurst));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return occurrences(sysLog.Lines(), "had an unknown error") == static_cast<size_t>(kBurst); }, kWaitMs))
      << occurrences(sysLog.Lines(), "had an unknown error");
  EXPECT_EQ(files.root.readFile("/debug/zelpd.log").find("did not reach zelpd"), std::string::npos)
      << files.root.readFile("/debug/zelpd.log");
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

TEST_F(DeliveryProcess, APopUpPipeInABadStateNeverStopsTheDaemon) {
  files.root.writeFile("/opt/tmp/.keep", "");
  notifiertest::WriteTellerConf(files.ConfigFile(), "", "", "", {{"local", "1 2 3", "pop-up"}});
  ASSERT_TRUE(stack.StartTorvn(notifiertest::ArraysFixture(8)));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  ASSERT_TRUE(testsupport::WaitFor([&] { return registered(); }, kWaitMs)) << files.Log();
  // Deleting an array raises one event; its record is written or dropped
  // by the time the notifier is done with it.
  auto raise = [&] {
    const size_t before = eventsDone();
    if (!notifiertest::DeleteOneArray()) return false;
    return testsupport::WaitFor([&] { return eventsDone() > before; }, kWaitMs);
  };

  struct Row {
    const char* name;
    void (*prepare)(const std::string& pipe, const std::string& other);
    const char* untouched;  // a file that must keep its content
  } rows[] = {
      {"a link to a file",
       [](const std::string& p, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); }, "/opt/victim"},
      {"a regular file", [](const std::string& p, const std::string&) { std::ofstream(p) << "precious"; },
       "/opt/tmp/popups"},
      {"a FIFO without a reader", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }, nullptr},
  };
  files.root.writeFile("/opt/victim", "precious");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unlink(pipePath().c_str());
    row.prepare(pipePath(), files.root.path("/opt/victim"));
    ASSERT_TRUE(raise()) << files.Log();
    EXPECT_TRUE(tellerd.Running());
    if (row.untouched != nullptr) {
      EXPECT_EQ(files.root.readFile(row.untouched), "precious");
    }
  }
  EXPECT_NE(files.Log().find("Pop-up record dropped"), std::string::npos);

  // A reader that goes away mid-run: the write into the broken pipe stops
  // nothing, and a new reader gets whole records.
  PopUpReader reader(pipePath(), false);
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(raise()) << files.Log();
  EXPECT_EQ(reader.Read(1, kWaitMs).size(), 1u);
  reader.Close();
  ASSERT_TRUE(raise()) << files.Log();
  EXPECT_TRUE(tellerd.Running());
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(raise()) << files.Log();
  ASSERT_TRUE(raise()) << files.Log();
  bool bad = false;
  const std::vector<PopUpRecord> records = reader.Read(2, kWaitMs, &bad);
  EXPECT_EQ(records.size(), 2u);
  EXPECT_FALSE(bad);
  for (const PopUpRecord& r : records) {
    EXPECT_NE(r.text.find("has been deleted."), std::string::npos) << r.text;
  }
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

}  // namespace
