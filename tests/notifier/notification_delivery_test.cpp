// Event processing and its three channels in one process: events through
// the notifier's entry to a mail server of the test's own (that misbehaves
// on request), a datagram socket in the place of the system logger, and a
// reader of the pop-up pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "delivery_peers.h"
#include "language_db.h"
#include "mail-queue.h"
#include "mail_decode.h"
#include "notification-base.h"
#include "notification.h"
#include "notifier_fixture.h"
#include "notify-daemon.h"
#include "popup-event.h"
#include "scripted_smtp_peer.h"
#include "service_event_record.h"
#include "syslog-event.h"

namespace {

using notifiertest::ConfRecipient;
using notifiertest::NotifierRoot;
using notifiertest::PeerMode;
using notifiertest::PeerSession;
using notifiertest::PopUpReader;
using notifiertest::PopUpRecord;
using notifiertest::ScriptedSmtpPeer;

constexpr int64_t kWaitMs = 5000;
constexpr long kJan6_2003 = 1041861909;  // Mon, 06 Jan 2003 14:05:09 GMT

// Short waits, so that a silent server costs a fraction of a second.
SmtpTimeouts_S shortTimeouts() {
  SmtpTimeouts_S t;
  t.connectMs = 2000;
  t.greetingMs = 1000;
  t.replyMs = 1000;
  t.dataEndMs = 1000;
  t.sendMs = 1000;
  return t;
}

// Array %1 has been deleted: the text parameter carries what the test gives.
EVMSG event(uint8_t severity, const std::string& name, uint32_t postedAt = kJan6_2003) {
  EVMSG e{};
  e.severity = severity;
  e.postedAt = postedAt;
  bytes::putText(e.catalog, sizeof e.catalog, "TORVN.MSG");
  e.messageNumber = 31;
  e.parameterCount = 1;
  bytes::putU32(e.parameters, 0, kParamText);
  bytes::putU32(e.parameters, 4, 8);
  std::memcpy(e.parameters + 8, name.c_str(), std::min(name.size() + 1, sizeof e.parameters - 9));
  return e;
}

// A datagram socket where the system logger's would be.
class DatagramSink {
 public:
  explicit DatagramSink(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~DatagramSink() {
    close(fd_);
    unlink(path_.c_str());
  }
  // The datagrams that come within the time (at least one is waited for).
  std::vector<std::string> Take(int64_t waitMs) {
    std::vector<std::string> out;
    const int64_t deadline = clk::monotonicMilliseconds() + waitMs;
    do {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) out.emplace_back(buffer, n);
      if (!out.empty()) break;
      clk::sleepMilliseconds(10);
    } while (clk::monotonicMilliseconds() < deadline);
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // as tellerd does
    testsupport::makeDirs(files.root.path("/bin"));
    std::snprintf(currentWorkingDirectory, sizeof currentWorkingDirectory, "%s", files.root.path("/bin").c_str());
    UnixPopUpEvent_C::ClosePipe();
  }
  void TearDown() override {
    notifier.reset();
    UnixPopUpEvent_C::ClosePipe();
    currentWorkingDirectory[0] = '\0';
  }

  // The recipients every case starts from: two by mail, the system log and
  // the pop-up pipe, each for every severity.
  std::vector<ConfRecipient> everyone() {
    return {{"a@example.com", "1 2 3", "email"},
            {"b@example.com", "1 2 3", "email"},
            {"127.0.0.1", "1 2 3", "syslog"},
            {"local", "1 2 3", "pop-up", "enable"}};
  }
  // A notifier on a new "teller.conf".
  void build(const std::vector<ConfRecipient>& users, const std::string& sender = "root@example.com",
             const std::string& server = "127.0.0.1") {
    notifier.reset();
    notifiertest::WriteTellerConf(files.ConfigFile(), server, std::to_string(peer.Port()), sender, users);
    rebuild();
  }
  void rebuild() {
    notifier.reset();
    notifier = std::make_unique<NotificationBase_C>(nullptr);
    notifier->Mail().SetTimeouts(shortTimeouts());
  }
  // One event, and its mail sent or given up.
  int deliver(EVMSG e) {
    const int result = NotificationBase_C::EventCallback(&e);
    EXPECT_TRUE(notifier->Mail().WaitIdle(kWaitMs));
    return result;
  }
  std::string log() { return files.Log(); }

  NotifierRoot files;
  ScriptedSmtpPeer peer;
  DatagramSink sysLog{files.root.path("/dev/log")};
  PopUpReader popUps{files.root.path("/tmp/popups")};
  std::unique_ptr<NotificationBase_C> notifier;
};

// Every line the peer saw outside a mail is one the dialogue may send.
void expectNoInjection(const PeerSession& s) {
  for (const std::string& line : s.commands) {
    const bool known = line.rfind("HELO ", 0) == 0 || line == "MAIL FROM:<root@example.com>" ||
                       line == "RCPT TO:<a@example.com>" || line == "RCPT TO:<b@example.com>" || line == "DATA" ||
                       line == "QUIT";
    EXPECT_TRUE(known) << "unexpected line: " << line;
  }
  EXPECT_FALSE(s.spokeFirst);
  // No line end but CR LF went over the wire.
  for (size_t i = 0; i < s.raw.size(); ++i) {
    if (s.raw[i] == '\n') {
      EXPECT_TRUE(i > 0 && s.raw[i - 1] == '\r') << "a bare LF at byte " << i;
    }
    if (s.raw[i] == '\r') {
      EXPECT_TRUE(i + 1 < s.raw.size() && s.raw[i + 1] == '\n') << "a bare CR at byte " << i;
    }
  }
}

std::string lineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return l;
  return "";
}

TEST_F(Delivery, BadPeersAndInputAreLoggedInjectNothingAndSpareTheOtherChannels) {
  ASSERT_TRUE(popUps.Open());
  const std::string dots = "one\n.\nMAIL FROM:<x@evil.example>\r\n.\r\nQUIT\rend";
  struct Row {
    const char* name;
    PeerMode mode;
    std::string text;
    std::vector<std::string> mailedTo;  // the recipients of the mail taken; none: no mail
    const char* logged;
  } rows[] = {
      {"MAIL refused", PeerMode::kRefuseMail, "Data", {}, "SMTP error 4: MAIL FROM refused: 550 5.7.1 sender refused"},
      {"RCPT refused", PeerMode::kRefuseFirstRcpt, "Data", {"b@example.com"},
       "Email recipient left out: 'a@example.com' refused: 550 5.1.1 no such user"},
      {"DATA refused", PeerMode::kRefuseData, "Data", {}, "SMTP error 4: DATA refused: 554 5.3.0 no mail today"},
      {"close after greeting", PeerMode::kCloseAfterGreeting, "Data", {}, "SMTP error 3: "},
      {"silent server", PeerMode::kSilent, "Data", {}, "SMTP error 3: no reply within 1000 ms"},
      {"late greeting", PeerMode::kLateGreeting, "Data", {"a@example.com", "b@example.com"}, nullptr},
      {"dot lines and bare line ends", PeerMode::kGood, dots, {"a@example.com", "b@example.com"}, nullptr},
  };
  build(everyone());
  size_t sessions = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peer.SetMode(row.mode);
    EXPECT_EQ(deliver(event(2, row.text)), 0);
    ASSERT_TRUE(peer.WaitForSessions(++sessions, kWaitMs));
    const PeerSession s = peer.Sessions().back();
    expectNoInjection(s);
    EXPECT_EQ(s.mailTaken, !row.mailedTo.empty());
    if (s.mailTaken) {
      EXPECT_EQ(s.accepted, row.mailedTo);
    }
    if (row.logged != nullptr) {
      EXPECT_NE(log().find(row.logged), std::string::npos) << row.logged;
    }
    // The other channels delivered all the same.
    EXPECT_EQ(sysLog.Take(kWaitMs).size(), 1u);
    EXPECT_EQ(popUps.Read(1, kWaitMs).size(), 1u);
    // The next event goes through whole.
    peer.SetMode(PeerMode::kGood);
    EXPECT_EQ(deliver(event(2, "Next")), 0);
    ASSERT_TRUE(peer.WaitForSessions(++sessions, kWaitMs));
    const PeerSession next = peer.Sessions().back();
    EXPECT_TRUE(next.mailTaken);
    EXPECT_EQ(next.accepted, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(sysLog.Take(kWaitMs).size(), 1u);
    EXPECT_EQ(popUps.Read(1, kWaitMs).size(), 1u);
  }
  // The dots and line ends of the text arrived as text, each on a line.
  ASSERT_GT(peer.Sessions().size(), 12u);
  const std::vector<std::string> mail = peer.Sessions()[12].mail;
  const size_t body = std::find(mail.begin(), mail.end(), "") - mail.begin();
  ASSERT_LT(body + 3, mail.size()) << testing::PrintToString(mail) << log();
  EXPECT_NE(mail[body + 2].find("Array one"), std::string::npos) << mail[body + 2];
  const std::vector<std::string> text(mail.begin() + static_cast<long>(body) + 3, mail.end());
  EXPECT_EQ(text, (std::vector<std::string>{".", "MAIL FROM:<x@evil.example>", ".", "QUIT", "end has been deleted."}));
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Events numbered from first on, each one straight through the entry.
void raiseNumbered(int count, uint32_t first = 1) {
  for (int i = 0; i < count; ++i) {
    EVMSG e = event(2, "Data");
    e.sequence = first + static_cast<uint32_t>(i);
    EXPECT_EQ(NotificationBase_C::EventCallback(&e), 0);
  }
}

TEST_F(Delivery, ASilentMailServerHoldsBackOnlyTheMailAndAStopEndsItAtOnce) {
  build(everyone());
  ASSERT_TRUE(popUps.Open());
  peer.SetMode(PeerMode::kSilent);
  notifier->Mail().SetTimeouts(SmtpTimeouts_S{});  // 30 s for a greeting
  const int64_t start = clk::monotonicMilliseconds();
  raiseNumbered(5);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 1000);
  // Every event's system-log line and pop-up are out while the first mail
  // still waits for its greeting.
  std::vector<std::string> lines;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const std::string& l : sysLog.Take(10)) lines.push_back(l);
        return lines.size() >= 5;
      },
      kWaitMs));
  EXPECT_EQ(popUps.Read(5, kWaitMs).size(), 5u);
  EXPECT_EQ(notifier->Mail().Totals().sent, 0u);

  const int64_t stop = clk::monotonicMilliseconds();
  notifier.reset();
  EXPECT_LT(clk::monotonicMilliseconds() - stop, kMailStopGraceMs + 1000);
  const std::string text = log();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_NE(text.find("E-mail of event " + std::to_string(i) + " dropped: "), std::string::npos) << i;
    EXPECT_NE(text.find("(" + std::to_string(i) + " dropped so far)"), std::string::npos) << i;
  }
  EXPECT_EQ(occurrences(text, "notification: E-mail of event "), 5u) << text;
}

TEST_F(Delivery, TheSmtpBudgetBoundsEveryMailAndEachIsSentOrLoggedAsDropped) {
  constexpr int kEvents = 30;
  constexpr int64_t kBudgetMs = 100;  // the greeting comes three times as late
  build(everyone());
  notifier->Mail().SetTimeouts(SmtpTimeouts_S{});
  // Every mail is queued before the budget counts, however slowly the
  // events come in: the first dialogue waits for a greeting that the
  // server holds back, under a budget longer than the test.
  peer.SetMode(PeerMode::kSilent);
  notifier->Mail().SetBudget(kWaitMs * 12);
  raiseNumbered(kEvents);
  peer.SetMode(PeerMode::kLateGreeting);
  notifier->Mail().SetBudget(kBudgetMs);
  ASSERT_TRUE(notifier->Mail().WaitIdle(kWaitMs * 4));
  MailQueue_C::Totals_S totals = notifier->Mail().Totals();
  EXPECT_EQ(totals.queued, static_cast<unsigned long>(kEvents));
  EXPECT_EQ(totals.sent + totals.dropped, totals.queued);
  const std::string text = log();
  // One line for every mail: sent, or dropped with the count so far.
  EXPECT_EQ(occurrences(text, " sent\n"), totals.sent) << text;
  EXPECT_EQ(occurrences(text, "notification: E-mail of event ") - totals.sent, totals.dropped) << text;
  EXPECT_NE(text.find("(" + std::to_string(totals.dropped) + " dropped so far)"), std::string::npos);
  // Cut while others waited, and dropped once it had waited fifteen budgets.
  EXPECT_NE(text.find("the time for this mail is up while other mails wait"), std::string::npos);
  EXPECT_NE(text.find("it waited longer than " + std::to_string(kBudgetMs * kMailWaitBudgets) + " ms"),
            std::string::npos) << text;

  // Alone, a mail is held to the replies' own time-outs, not the budget.
  raiseNumbered(1, kEvents + 1);
  ASSERT_TRUE(notifier->Mail().WaitIdle(kWaitMs));
  EXPECT_NE(log().find("E-mail of event " + std::to_string(kEvents + 1) + " sent"), std::string::npos) << log();
  EXPECT_EQ(notifier->Mail().Totals().sent, totals.sent + 1);
}

TEST_F(Delivery, AddressesAndHeaderValuesWithLineBreaksAreRefused) {
  // A tree read from a file can carry what no write through the tree may.
  const std::string injected = "&#13;&#10;RCPT TO:&lt;evil@example.com&gt;";
  std::vector<ConfRecipient> users = everyone();
  users.insert(users.begin(), {"c@example.com", "1 2 3", "email"});
  build(users);
  notifier.reset();
  std::string conf = files.root.readFile("/etc/teller.conf");
  conf.replace(conf.find("c@example.com"), 13, "c@example.com" + injected);
  files.root.writeFile("/etc/teller.conf", conf);
  rebuild();
  EXPECT_EQ(deliver(event(1, "Data")), 0);
  ASSERT_TRUE(peer.WaitForSessions(1, kWaitMs));
  PeerSession s = peer.Sessions().back();
  expectNoInjection(s);
  EXPECT_EQ(s.accepted, (std::vector<std::string>{"a@example.com", "b@example.com"}));
  // Only the addresses that may be sent, under the list's neutral name.
  EXPECT_EQ(lineStartingWith(s.mail, "To: "), "To: Storage administrators: <a@example.com>, <b@example.com>;");
  EXPECT_NE(log().find("Address refused, recipient skipped |c@example.com??RCPT TO:<evil@example.com>|"),
            std::string::npos);
  sysLog.Take(kWaitMs);

  // A bounce address with a line break stops the mail, not the other channels.
  build(everyone(), "root@example.com");
  notifier.reset();
  conf = files.root.readFile("/etc/teller.conf");
  conf.replace(conf.find("root@example.com"), 16, "root@example.com" + injected);
  files.root.writeFile("/etc/teller.conf", conf);
  rebuild();
  ASSERT_TRUE(popUps.Open());
  EXPECT_EQ(deliver(event(1, "Data")), 0);
  ASSERT_TRUE(peer.WaitForSessions(2, kWaitMs));
  s = peer.Sessions().back();
  expectNoInjection(s);
  EXPECT_FALSE(s.mailTaken);
  EXPECT_EQ(lineStartingWith(s.commands, "MAIL"), "");
  EXPECT_NE(
      log().find("SMTP error 5: the bounce address 'root@example.com??RCPT TO:<evil@example.com>' may not be sent"),
      std::string::npos);
  EXPECT_EQ(sysLog.Take(kWaitMs).size(), 1u);
  EXPECT_EQ(popUps.Read(1, kWaitMs).size(), 1u);
}

TEST_F(Delivery, OneMailWithEveryChosenRecipientAndItsHeaders) {
  build({{"one@example.com", "1", "email"}, {"all@example.com", "1 2 3", "email"}, {"127.0.0.1", "1", "syslog"},
         {"local", "1 2", "pop-up", "enable"}});
  ASSERT_TRUE(popUps.Open());
  // A warning: one mail to the second only, no system-log line, a pop-up.
  EXPECT_EQ(deliver(event(2, "Data")), 0);
  ASSERT_TRUE(peer.WaitForSessions(1, kWaitMs));
  PeerSession s = peer.Sessions().back();
  EXPECT_EQ(s.accepted, (std::vector<std::string>{"all@example.com"}));
  EXPECT_EQ(lineStartingWith(s.mail, "Subject: "), "Subject: Storage event notification (warning)");
  EXPECT_EQ(lineStartingWith(s.mail, "From: "), "From: Storage notification service <root@example.com>");
  // No recipient's address names the list: the others would read it.
  EXPECT_EQ(lineStartingWith(s.mail, "To: "), "To: Storage administrators: <all@example.com>;");
  EXPECT_EQ(lineStartingWith(s.mail, "Content-Type: "), "Content-Type: text/plain; charset=us-ascii");
  // The date is now, in GMT, in the mail form.
  const std::string date = lineStartingWith(s.mail, "Date: ");
  EXPECT_EQ(date.size(), std::string("Date: Mon, 06 Jan 2003 14:05:09 +0000").size()) << date;
  EXPECT_EQ(date.substr(date.size() - 6), " +0000");
  EXPECT_TRUE(sysLog.Take(300).empty());
  std::vector<PopUpRecord> records = popUps.Read(1, kWaitMs);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sound, 1);
  EXPECT_EQ(records[0].severity, 2);
  EXPECT_EQ(records[0].title, "Storage notification service");

  // A critical event: one mail with two RCPT TO, and the system log.
  EXPECT_EQ(deliver(event(1, "Data")), 0);
  ASSERT_TRUE(peer.WaitForSessions(2, kWaitMs));
  s = peer.Sessions().back();
  EXPECT_EQ(s.accepted, (std::vector<std::string>{"one@example.com", "all@example.com"}));
  EXPECT_EQ(lineStartingWith(s.mail, "To: "), "To: Storage administrators: <one@example.com>, <all@example.com>;");
  // The C library's form: priority user.err, a local time stamp, the
  // identity with the process id, and the text as it is.
  const std::vector<std::string> lines = sysLog.Take(kWaitMs);
  ASSERT_EQ(lines.size(), 1u);
  const std::string text = notifier->Processor()->GetLocalizedMessage(event(1, "Data"), notifier->SystemLocale());
  const std::string tail = " notificationd[" + std::to_string(getpid()) + "]: " + text;
  EXPECT_EQ(lines[0].substr(0, 4), "<11>");
  ASSERT_EQ(lines[0].size(), 4 + 15 + tail.size()) << lines[0];
  EXPECT_EQ(lines[0].substr(4 + 15), tail);

  // An informational event reaches only the second mail recipient; one for
  // nobody opens no connection at all.
  build({{"one@example.com", "1 2", "email"}, {"127.0.0.1", "1", "syslog"}});
  EXPECT_EQ(deliver(event(3, "Data")), 0);
  EXPECT_FALSE(peer.WaitForSessions(3, 300));
  EXPECT_TRUE(sysLog.Take(100).empty());
}

TEST_F(Delivery, TheTreeIsReadAtEveryEvent) {
  struct Row {
    const char* name;
    std::string server, port, sender;
    std::vector<ConfRecipient> users;
    int callback;      // EventCallback's answer
    bool mailed;       // a mail was taken
    bool logged;       // a system-log line came
    const char* log;
  } rows[] = {
      {"no SMTP server: only the mail is off", "", "", "root@example.com", everyone(), 0, false, true,
       "Failed to get SMTP Server Name []"},
      {"no sender: only the mail is off", "127.0.0.1", "", "", everyone(), 0, false, true,
       "Failed to get Sender Address"},
      {"an unknown type is skipped", "127.0.0.1", "", "root@example.com",
       {{"a@example.com", "1 2 3", "email"}, {"x", "1 2 3", "fax"}, {"127.0.0.1", "1 2 3", "syslog"}}, 0, true, true,
       "*** Unknown Notification Type |-99| ***"},
      {"empty or missing severities and types are skipped", "127.0.0.1", "", "root@example.com",
       {{"a@example.com", "", "email"}, {"b@example.com", nullptr, "email"}, {"c@example.com", "1 2 3", nullptr},
        {"127.0.0.1", "1 2 3", "syslog"}},
       0, false, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = peer.Sessions().size();
    notifier.reset();
    notifiertest::WriteTellerConf(files.ConfigFile(), row.server,
                                  row.port.empty() ? std::to_string(peer.Port()) : row.port, row.sender, row.users);
    rebuild();
    EXPECT_EQ(deliver(event(1, "Data")), row.callback);
    EXPECT_EQ(peer.WaitForSessions(before + 1, row.mailed ? kWaitMs : 300), row.mailed);
    EXPECT_EQ(!sysLog.Take(row.logged ? kWaitMs : 100).empty(), row.logged);
    if (row.log != nullptr) {
      EXPECT_NE(log().find(row.log), std::string::npos) << row.log;
    }
  }
  // The port is the number the text begins with, else 25.
  struct Port {
    const char* text;
    int port;
    bool mail;
  } ports[] = {{"2525abc", 2525, true}, {"x25", 25, true}, {"", 25, true}, {"70000", 70000, false}};
  for (const Port& p : ports) {
    notifier.reset();
    notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", "", "root@example.com", everyone());
    if (*p.text != '\0') {
      std::unique_ptr<XMLConfiguration_C> file(XMLConfiguration_C::Alloc(files.ConfigFile().c_str()));
      file->GetChildFromKey("localhost", "notification")->SetContentWithKey("smtp", "port-number", p.text);
    }
    rebuild();
    EXPECT_EQ(notifier->Processor()->setNotificationInfo(), 1) << p.text;
    EXPECT_EQ(notifier->Processor()->Recipients().email.port, p.port) << p.text;
    EXPECT_EQ(notifier->Processor()->IsMailEnabled(), p.mail) << p.text;
  }
  // No "localhost" / "notification": every event is dropped.
  notifier.reset();
  files.root.writeFile("/etc/teller.conf", "<?xml version=\"1.0\"?>\n<configuration/>\n");
  rebuild();
  EXPECT_EQ(deliver(event(1, "Data")), -1);
  EXPECT_NE(log().find("setNotificationInfo() - Missing/bad config info."), std::string::npos);
  EXPECT_TRUE(sysLog.Take(100).empty());
}

TEST_F(Delivery, SeverityWordsAndBadSeverities) {
  // Set-up texts of the test's own, so that a word that is not the English
  // one shows where the system language's text is used.
  LanguageDB_C db;
  ASSERT_TRUE(db.Load(files.DataDir().append("setupDB").c_str()));
  for (const char* lang : {"ja-JP", "de-DE"}) {
    const Language_C language(std::string(lang, 2).c_str(), lang + 3);
    db.AddString(language, ResourceID_C(12), std::string("w-") + lang);
  }
  ASSERT_TRUE(db.Store((files.DataDir() + "setupDB").c_str()));
  build({{"a@example.com", "1 2 3", "email"}});

  struct Row {
    const char* lang;
    uint8_t severity;
    int callback;
    const char* subject;  // null: no mail
  } rows[] = {
      {"C", 2, 0, "Subject: Storage event notification (warning)"},
      {"de_DE.UTF-8", 2, 0, "Subject: Benachrichtigung über ein Speicherereignis (w-de-DE)"},
      {"de_DE.UTF-8", 1, 0, "Subject: Benachrichtigung über ein Speicherereignis (kritisch)"},
      {"ja_JP.eucJP", 2, 0, "Subject: Storage event notification (warning)"},
      {"ja_JP.eucJP", 3, 0, "Subject: Storage event notification (informational)"},
      {"C", 0, -1, nullptr},
      {"C", 4, -1, nullptr},
  };
  const char* oldLang = getenv("LANG");
  const std::string saved = oldLang != nullptr ? oldLang : "";
  unsetenv("LC_ALL");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lang) + " severity " + std::to_string(row.severity));
    setenv("LANG", row.lang, 1);
    const size_t before = peer.Sessions().size();
    EXPECT_EQ(deliver(event(row.severity, "Data")), row.callback);
    ASSERT_EQ(peer.WaitForSessions(before + 1, row.subject != nullptr ? kWaitMs : 200), row.subject != nullptr);
    if (row.subject != nullptr) {
      // A subject outside ASCII goes as encoded words in short lines.
      const std::vector<std::string> mail = peer.Sessions().back().mail;
      EXPECT_EQ("Subject: " + notifiertest::DecodedField(mail, "Subject"), row.subject);
      for (const std::string& line : mail) {
        if (line.empty()) break;  // the end of the header
        EXPECT_LE(line.size(), 78u) << line;
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; })) << line;
      }
    }
  }
  if (oldLang != nullptr) setenv("LANG", saved.c_str(), 1);
  else unsetenv("LANG");
}

TEST(NotificationTables, SeverityListsAndTypes) {
  struct Severities {
    const char* list;
    int result;
    std::vector<int> set;
  } lists[] = {
      {"1 2 3", 1, {1, 2, 3}}, {"2", 1, {2}},        {"", 1, {}},          {"  1   3 ", 1, {1, 3}},
      {"0 4 5", 1, {0, 4, 5}}, {"1 7 2", 7, {1, 2}}, {"9 8", 8, {}},        {"x 2 y3", 1, {2}},
      {"3abc", 1, {3}},        {"1,2", 1, {1}},      {"99999999999", INT_MAX, {}},
  };
  for (const Severities& c : lists) {
    SCOPED_TRACE(c.list);
    int flags[kSeverityFlagCount] = {};
    EXPECT_EQ(Notification_C::setSeverities(c.list, flags), c.result);
    std::vector<int> set;
    for (int i = 0; i < kSeverityFlagCount; ++i)
      if (flags[i] == 1) set.push_back(i);
    EXPECT_EQ(set, c.set);
  }
  // The flags are not cleared first.
  int flags[kSeverityFlagCount] = {0, 1, 0, 0, 0, 0};
  Notification_C::setSeverities("3", flags);
  EXPECT_EQ(flags[1] + flags[3], 2);

  struct Type {
    const char* text;
    int type;
  } types[] = {{"email", 1}, {"syslog", 2}, {"pop-up", 3}, {"popup", -99}, {"Email", -99}, {"", -99}, {nullptr, -99}};
  for (const Type& t : types) EXPECT_EQ(Notification_C::getNotificationType(t.text), t.type) << (t.text ? t.text : "null");
}

TEST(SmtpTexts, LinesAddressesAndHeaders) {
  struct Lines {
    const char* text;
    const char* sent;
  } lines[] = {
      {"plain", "plain"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb\rc", "a\r\nb\r\nc"},
      {".start", "..start"},
      {"a\n.\nb", "a\r\n..\r\nb"},
      {"a\r\n.\r\n", "a\r\n..\r\n"},
      {"mid.dle\n..x", "mid.dle\r\n...x"},
      {"\n\n", "\r\n\r\n"},
  };
  for (const Lines& l : lines) EXPECT_EQ(SmtpEmail_C::DataLines(l.text), l.sent) << l.text;

  struct Address {
    const char* text;
    bool allowed;
  } addresses[] = {{"a@example.com", true}, {"", false}, {"a b@x", false}, {"a@x>", false}, {"<a@x", false},
                   {"a@x\r\n", false}, {"a\t@x", false}, {"a\x7f@x", false}};
  for (const Address& a : addresses) EXPECT_EQ(SmtpEmail_C::AddressAllowed(a.text), a.allowed) << a.text;
  EXPECT_FALSE(SmtpEmail_C::HeaderValueAllowed(std::string("a\0b", 3)));
  EXPECT_TRUE(SmtpEmail_C::HeaderValueAllowed("Benachrichtigung über (warning)"));

  EXPECT_EQ(SmtpEmail_C::MailDate("Mon, 06 Jan 2003 14:05:09 GMT+0000"), "Mon, 06 Jan 2003 14:05:09 +0000");

  struct Reply {
    std::string bytes;
    SmtpEmail_C::REPLY_STATE state;
    int code;
    std::string left;  // what stays for the next reply
  } replies[] = {
      {"250 ok\r\n", SmtpEmail_C::kReplyWhole, 250, ""},
      {"250-a\r\n250-b\n250 c\r\n354 go", SmtpEmail_C::kReplyWhole, 250, "354 go"},
      {"220\r\n", SmtpEmail_C::kReplyWhole, 220, ""},
      {"250-a\r\n", SmtpEmail_C::kReplyPartial, 250, ""},
      {"25", SmtpEmail_C::kReplyPartial, 0, "25"},
      {"250-a\r\n550 b\r\n", SmtpEmail_C::kReplyBad, 250, ""},
      {"ok\r\n", SmtpEmail_C::kReplyBad, 0, ""},
      {"250_x\r\n", SmtpEmail_C::kReplyBad, 0, ""},
      {std::string(3000, '2'), SmtpEmail_C::kReplyBad, 0, std::string(3000, '2')},
  };
  for (const Reply& r : replies) {
    std::string inbox = r.bytes;
    SmtpEmail_C::SmtpReply_S reply;
    EXPECT_EQ(SmtpEmail_C::TakeReply(inbox, reply), r.state) << r.bytes.substr(0, 40);
    EXPECT_EQ(reply.code, r.code) << r.bytes.substr(0, 40);
    EXPECT_EQ(inbox, r.left) << r.bytes.substr(0, 40);
  }
  std::string many;
  for (int i = 0; i < 100; ++i) many += "250-line\r\n";
  SmtpEmail_C::SmtpReply_S reply;
  EXPECT_EQ(SmtpEmail_C::TakeReply(many, reply), SmtpEmail_C::kReplyBad);
  EXPECT_EQ(reply.problem, "a reply with too many lines");
}

TEST(SmtpConnect, UnresolvedAndRefusedServers) {
  EMAIL_INFO info;
  info.serverName = "no-such-host.invalid";
  info.bounceAddress = "root@example.com";
  info.recipients.push_back(EMAIL_USER_INFO{Language_C(), "a@example.com", {0, 1}});
  SmtpEmail_C unresolved;
  unresolved.setEmailInfo(info);
  EXPECT_FALSE(unresolved.emailHandler("text"));
  EXPECT_EQ(unresolved.getErrorCode(), SmtpEmail_C::kSmtpUnresolved);
  EXPECT_EQ(unresolved.getSocketFD(), 0);

  info.serverName = "127.0.0.1";
  info.port = testsupport::FreeTcpPort();
  SmtpEmail_C refused;
  refused.setEmailInfo(info);
  EXPECT_FALSE(refused.emailHandler("text"));
  EXPECT_EQ(refused.getErrorCode(), SmtpEmail_C::kSmtpTransport);
  EXPECT_EQ(refused.getSocketFD(), 0);
}

}  // namespace

namespace {

TEST(SysLogLine, TheCLibraryFormWithTheTextAsItIs) {
  const std::time_t when = 1041861909;  // local time in the zone of the test
  const std::tm local = clk::localTime(when);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%h %e %T ", &local);
  EXPECT_EQ(UnixSysLog_C::Datagram("50% %s done", when, 7), std::string("<11>") + stamp + "notificationd[7]: 50% %s done");
}

TEST(SysLogChannel, EveryLineReachesADatagramOrAStreamLogger) {
  constexpr int kLines = 300;
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "datagram");
    testsupport::PrivateRoot root;
    notifiertest::SysLogSink logger(root);
    ASSERT_TRUE(logger.Start(stream));
    // At once, faster than the logger reads them.
    for (int i = 0; i < kLines; ++i) {
      UnixSysLog_C channel;
      channel.sysLogHandler("line " + std::to_string(i) + " 50% %s done", nullptr);
      ASSERT_EQ(channel.LastError(), 0) << i << ": " << std::strerror(channel.LastError());
    }
    const std::string tag = "user.err notificationd[" + std::to_string(getpid()) + "]: line ";
    size_t count = 0;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          const std::string lines = logger.Lines();
          count = 0;
          for (size_t at = lines.find(tag); at != std::string::npos; at = lines.find(tag, at + 1)) ++count;
          return count >= static_cast<size_t>(kLines);
        },
        kWaitMs))
        << count << " lines\n" << logger.Lines().substr(0, 2000);
    // Each line whole, once, and nothing but the lines.
    const std::string lines = logger.Lines();
    for (int i = 0; i < kLines; ++i) {
      const std::string line = tag + std::to_string(i) + " 50% %s done\n";
      const size_t at = lines.find(line);
      EXPECT_NE(at, std::string::npos) << i;
      EXPECT_EQ(lines.find(line, at + 1), std::string::npos) << i;
    }
    EXPECT_EQ(count, static_cast<size_t>(kLines));
  }
}

class PopUpPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    testsupport::makeDirs(root.path("/bin"));
    std::snprintf(currentWorkingDirectory, sizeof currentWorkingDirectory, "%s", root.path("/bin").c_str());
    UnixPopUpEvent_C::ClosePipe();
  }
  void TearDown() override {
    UnixPopUpEvent_C::ClosePipe();
    currentWorkingDirectory[0] = '\0';
  }
  static POPUP_INFO recipient(const char* title, const char* audible) {
    POPUP_INFO p;
    p.title = title;
    p.audibleAlarm = audible;
    return p;
  }
  // One event through a new channel object; its error.
  static int post(std::vector<POPUP_INFO> list, const std::string& text, int severity = 2) {
    std::unique_ptr<PopUpEvent_C> channel(PopUpEvent_C::Alloc());
    channel->setPopUpInfo(list);
    EXPECT_TRUE(list.empty());
    POPUP_DATA data;
    data.text = text;
    data.severity = severity;
    EXPECT_TRUE(channel->popUpHandler(data));
    return channel->LastError();
  }
  std::string pipePath() const { return root.path("/tmp/popups"); }

  testsupport::PrivateRoot root;
};

TEST_F(PopUpPipe, RecordsTheirLengthsSoundAndTitle) {
  EXPECT_EQ(UnixPopUpEvent_C::PipePath(), root.path("/bin") + "/../tmp/popups");
  PopUpReader reader(pipePath());
  ASSERT_TRUE(reader.Open());
  struct Row {
    const char* audible;
    uint8_t sound;
  } rows[] = {{"enable", 1}, {"disable", 0}, {"Enable", 0}, {"", 0}};
  for (const Row& row : rows) {
    ASSERT_EQ(post({recipient("Alert", row.audible)}, "abc", 3), 0);
    const std::vector<PopUpRecord> r = reader.Read(1, kWaitMs);
    ASSERT_EQ(r.size(), 1u) << row.audible;
    EXPECT_EQ(r[0].sound, row.sound) << row.audible;
    EXPECT_EQ(r[0].bytes, 28u);
    EXPECT_EQ(r[0].severity, 3);
    EXPECT_EQ(r[0].title, "Alert");
    EXPECT_EQ(r[0].text, "abc");
  }
  // Two recipients: one record, the first one's title and sound.
  ASSERT_EQ(post({recipient("First", "enable"), recipient("Second", "disable")}, "abc"), 0);
  std::vector<PopUpRecord> r = reader.Read(2, 300);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].title, "First");
  EXPECT_EQ(r[0].sound, 1);
  // No recipient: nothing at all.
  ASSERT_EQ(post({}, "abc"), 0);
  EXPECT_TRUE(reader.Read(1, 200).empty());
  // A text too long for one atomic write is cut to fit it.
  ASSERT_EQ(post({recipient("Alert", "")}, std::string(PIPE_BUF * 2, 'x')), 0);
  r = reader.Read(1, kWaitMs);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes, static_cast<size_t>(PIPE_BUF));
  EXPECT_EQ(r[0].text, std::string(PIPE_BUF - 25, 'x'));
}

TEST_F(PopUpPipe, OnlyAFifoWithAReaderIsWrittenAndAGoneReaderIsReplaced) {
  // A link in the pipe's place, to a file of someone else's: untouched.
  root.writeFile("/victim", "precious");
  ASSERT_EQ(symlink(root.path("/victim").c_str(), pipePath().c_str()), 0);
  EXPECT_EQ(post({recipient("Alert", "")}, "abc"), ELOOP);
  EXPECT_EQ(root.readFile("/victim"), "precious");
  unlink(pipePath().c_str());
  // A regular file: untouched.
  root.writeFile("/tmp/popups", "plain");
  EXPECT_EQ(post({recipient("Alert", "")}, "abc"), EINVAL);
  EXPECT_EQ(root.readFile("/tmp/popups"), "plain");
  unlink(pipePath().c_str());
  // Missing, then a FIFO without a reader: dropped, nothing waits.
  EXPECT_EQ(post({recipient("Alert", "")}, "abc"), ENOENT);
  PopUpReader reader(pipePath());
  const int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(post({recipient("Alert", "")}, "abc"), ENXIO);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 500);

  // A reader, then gone: the next record finds the pipe broken and the one
  // after it opens it again for a new reader, which gets whole records.
  ASSERT_TRUE(reader.Open());
  ASSERT_EQ(post({recipient("Alert", "")}, "one"), 0);
  EXPECT_EQ(reader.Read(1, kWaitMs).size(), 1u);
  reader.Close();
  EXPECT_EQ(post({recipient("Alert", "")}, "lost"), EPIPE);
  ASSERT_TRUE(reader.Open());
  ASSERT_EQ(post({recipient("Alert", "")}, "two"), 0);
  ASSERT_EQ(post({recipient("Alert", "")}, "three"), 0);
  bool bad = false;
  const std::vector<PopUpRecord> r = reader.Read(2, kWaitMs, &bad);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(bad);
  EXPECT_EQ(r[0].text, "two");
  EXPECT_EQ(r[1].text, "three");
  // A full pipe drops the record and keeps the reader.
  int error = 0;
  for (int i = 0; i < 1000 && error == 0; ++i) error = post({recipient("Alert", "")}, std::string(3000, 'y'));
  EXPECT_EQ(error, EAGAIN);
  EXPECT_FALSE(reader.Read(1000, 500, &bad).empty());
  EXPECT_FALSE(bad);
  EXPECT_EQ(post({recipient("Alert", "")}, "after"), 0);
}

}  // namespace
