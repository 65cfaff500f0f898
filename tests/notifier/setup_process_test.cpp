// tellerd -c, the interactive set-up, as a program: answers fed on its
// standard input, and the whole dialogue in a real terminal (tmux) in
// English and German. Every prompt is found as the set-up database's text
// of its number, not by its wording.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "clock.h"
#include "configuration.h"
#include "language.h"
#include "language_db.h"
#include "notifier_fixture.h"

namespace {

using notifiertest::NotifierRoot;

constexpr int64_t kSetupTimeoutMs = 15000;
// A terminal server, the screen captures and the program behind them share
// the machine with other tests: each prompt gets a longer bound there.
constexpr int64_t kTerminalTimeoutMs = 60000;

std::string setupText(const Language_C& language, unsigned int id) {
  static LanguageDB_C db;
  static bool loaded = db.Load(TELLERD_SETUP_DB);
  EXPECT_TRUE(loaded);
  return db.GetResource(language, ResourceID_C(id)).c_str();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SetupTest : public ::testing::Test {
 protected:
  // Runs the set-up with the answers as its input; its output and status.
  int runSetup(const std::string& answers, std::string& output, const char* lang = "C") {
    const std::string input = files.root.dir() + "/answers.txt";
    const std::string out = files.root.dir() + "/setup.out";
    {
      std::ofstream f(input, std::ios::binary | std::ios::trunc);
      f << answers;
    }
    std::remove(out.c_str());
    testsupport::ChildProcess tellerd;
    EXPECT_TRUE(tellerd.Start(TELLERD_PATH, {"-c"}, files.root.dir(), out, {std::string("LANG=") + lang}, input));
    const int status = tellerd.Wait(kSetupTimeoutMs);
    output = files.root.readFile("/setup.out");
    return status;
  }

  // The content at a path below localhost/notification of teller.conf.
  std::string stored(const std::vector<const char*>& path) {
    std::unique_ptr<XMLConfiguration_C> conf(XMLConfiguration_C::Alloc(files.ConfigFile().c_str()));
    Configuration_C* node = conf->GetChildFromKey("localhost", "notification");
    for (const char* key : path) node = node != nullptr ? node->GetChildFromKey(key) : nullptr;
    return node != nullptr ? node->ContentString() : "<missing>";
  }

  void writeConfig(const std::string& usersXml) {
    files.root.writeFile("/etc/teller.conf",
                         "<?xml version=\"1.0\"?>\n<configuration><node key=\"localhost\"><node key=\"notification\">"
                         "<node key=\"smtp\"><node key=\"server-name\" value=\"127.0.0.1\"/>"
                         "<node key=\"port-number\" value=\"25\"/></node><node key=\"sender\" value=\"root\"/>"
                         "<node key=\"users\">" +
                             usersXml + "</node></node></node></configuration>\n");
  }

  NotifierRoot files;
  const Language_C english{"en", "US"};
};

TEST_F(SetupTest, NoToTheSystemLogEmptiesItsRecipientButKeepsTheNode) {
  writeConfig("<node key=\"127.0.0.1\"><node key=\"severity-level\" value=\"1 2 3\"/>"
              "<node key=\"locale\" value=\"en-US\"/><node key=\"notification-type\" value=\"syslog\"/></node>");
  std::string output;
  EXPECT_EQ(runSetup("n\nn\nn\n", output), 1);
  EXPECT_EQ(stored({"users", "127.0.0.1", "severity-level"}), "");
  EXPECT_EQ(stored({"users", "127.0.0.1", "locale"}), "");
  EXPECT_EQ(stored({"users", "127.0.0.1", "notification-type"}), "");
  EXPECT_EQ(stored({"from"}), setupText(english, 1000000));
  EXPECT_EQ(stored({"subject"}), setupText(english, 1000004));
}

TEST_F(SetupTest, TheSeverityMenuLeavesOnlyWithASelection) {
  std::string output;
  // 1 on, 1 off, 4 refused (nothing selected), 2 on, 4 done.
  EXPECT_EQ(runSetup("y\n1\n1\n4\n2\n4\nn\nn\n", output), 1);
  EXPECT_EQ(occurrences(output, setupText(english, 19)), 5u);
  EXPECT_EQ(stored({"users", "127.0.0.1", "severity-level"}), "2");
  EXPECT_EQ(stored({"users", "127.0.0.1", "notification-type"}), "syslog");
  EXPECT_EQ(stored({"users", "127.0.0.1", "locale"}), "en-US");
}

TEST_F(SetupTest, PortsOutsideTheRangeAreAskedAgain) {
  std::string output;
  EXPECT_EQ(runSetup("n\nn\ny\n127.0.0.1\n0\n65536\n2525\nroot@localhost\nops@example.com\n1\n2\n4\nn\n", output),
            1);
  EXPECT_EQ(occurrences(output, setupText(english, 30)), 2u);
  EXPECT_EQ(stored({"smtp", "port-number"}), "2525");
  EXPECT_EQ(stored({"smtp", "server-name"}), "127.0.0.1");
  EXPECT_EQ(stored({"sender"}), "root@localhost");
  EXPECT_EQ(stored({"users", "ops@example.com", "severity-level"}), "1 2");
  EXPECT_EQ(stored({"users", "ops@example.com", "notification-type"}), "email");
}

TEST_F(SetupTest, AnExistingRecipientKeptIsEdited) {
  writeConfig("<node key=\"ops@example.com\"><node key=\"severity-level\" value=\"3\"/>"
              "<node key=\"locale\" value=\"de-DE\"/><node key=\"notification-type\" value=\"email\"/></node>");
  std::string output;
  // Defaults for server, port and bounce address; no to removing it; 1 on.
  EXPECT_EQ(runSetup("n\nn\ny\n\n\n\nops@example.com\nn\n1\n4\nn\n", output), 1);
  EXPECT_NE(output.find(setupText(english, 41)), std::string::npos);
  EXPECT_EQ(stored({"users", "ops@example.com", "severity-level"}), "1 3");
  EXPECT_EQ(stored({"users", "ops@example.com", "locale"}), "en-US");
  EXPECT_EQ(stored({"smtp", "port-number"}), "25");
}

TEST_F(SetupTest, ClosedInputEndsTheSetup) {
  std::string output;
  // Input ends inside the severity menu, which insists on an answer.
  EXPECT_EQ(runSetup("y\n1\n", output), 1);
  EXPECT_EQ(stored({"users", "127.0.0.1", "severity-level"}), "<missing>");
  EXPECT_NE(files.Log().find("Setup(): Caught NotificationBase_Error #4"), std::string::npos);
  // And at a recipient address.
  EXPECT_EQ(runSetup("n\nn\ny\n127.0.0.1\n25\nroot\n", output), 1);
}

// ---- the dialogue in a terminal ---------------------------------------------

class Tmux {
 public:
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Tmux() { tmux("kill-server"); }
  bool Start(const std::string& command) {
    return tmux("new-session -d -x 200 -y 60 '" + command + "'") == 0;
  }
  std::string Screen() { return capture("capture-pane -p -J -S -200"); }
  // Waits until the screen holds the text n times.
  bool WaitFor(const std::string& text, size_t n = 1) {
    return testsupport::WaitFor([&] { return occurrences(Screen(), text) >= n; }, kTerminalTimeoutMs);
  }
  void Type(const std::string& keys) { tmux("send-keys -l '" + keys + "'"), tmux("send-keys Enter"); }

 private:
  int tmux(const std::string& args) { return std::system(("tmux -u -S " + socket_ + " " + args + " >/dev/null 2>&1").c_str()); }
  std::string capture(const std::string& args) {
    std::string out;
    FILE* p = popen(("tmux -u -S " + socket_ + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string socket_;
};

class SetupTerminalTest : public SetupTest, public ::testing::WithParamInterface<const char*> {};

// syslog on, pop-ups off, mail through 127.0.0.1 on a chosen port, one
// recipient with "1 2".
TEST_P(SetupTerminalTest, TheDialogueInARealTerminal) {
  const std::string lang = GetParam();
  const Language_C language(lang.substr(0, 2).c_str(), lang.substr(3, 2).c_str());
  const std::string yes(1, setupText(language, 1)[0]);
  const std::string no(1, setupText(language, 2)[0]);
  const std::string exitFile = files.root.dir() + "/exit.txt";
  Tmux tmux(files.root.dir());
  // The exit code is written aside and renamed, so the file never exists
  // empty: the wait below would otherwise read it before the shell writes.
  ASSERT_TRUE(tmux.Start("cd " + files.root.dir() + " && LANG=" + lang + " TORVANE_ROOT=" + files.root.dir() + " " +
                         TELLERD_PATH + " -c; echo $? > " + exitFile + ".part; mv " + exitFile + ".part " +
                         exitFile + "; sleep 30"));
  struct Step {
    unsigned int prompt;
    std::string answer;
    size_t seen = 1;  // how often the prompt is on the screen by then
  } steps[] = {
      {5, yes}, {19, "1"}, {19, "2", 2}, {19, "4", 3}, {6, no}, {28, yes},
      {26, "127.0.0.1"}, {29, "2525"}, {22, ""}, {23, "root@localhost"}, {4, "ops@example.com"},
      {19, "1", 4}, {19, "2", 5}, {19, "4", 6}, {3, no},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.prompt);
    ASSERT_TRUE(tmux.WaitFor(setupText(language, s.prompt), s.seen)) << tmux.Screen();
    if (s.prompt == 22) continue;  // an explanation, no question
    tmux.Type(s.answer);
  }
  ASSERT_TRUE(testsupport::WaitFor([&] { return files.root.exists("/exit.txt"); }, kTerminalTimeoutMs))
      << tmux.Screen();
  EXPECT_EQ(files.root.readFile("/exit.txt"), "1\n");
  EXPECT_EQ(stored({"users", "127.0.0.1", "severity-level"}), "1 2");
  EXPECT_EQ(stored({"users", "127.0.0.1", "notification-type"}), "syslog");
  EXPECT_EQ(stored({"users", "127.0.0.1", "locale"}), lang.substr(0, 2) + "-" + lang.substr(3, 2));
  EXPECT_EQ(stored({"users", "local", "notification-type"}), "<missing>");
  EXPECT_EQ(stored({"smtp", "server-name"}), "127.0.0.1");
  EXPECT_EQ(stored({"smtp", "port-number"}), "2525");
  EXPECT_EQ(stored({"sender"}), "root@localhost");
  EXPECT_EQ(stored({"users", "ops@example.com", "severity-level"}), "1 2");
  EXPECT_EQ(stored({"users", "ops@example.com", "notification-type"}), "email");
  EXPECT_EQ(stored({"from"}), setupText(language, 1000000));
}

INSTANTIATE_TEST_SUITE_P(Languages, SetupTerminalTest, ::testing::Values("en_US", "de_DE"));

}  // namespace
