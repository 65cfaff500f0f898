// tellerd -run between zelpd and its clients, under a private root with
// torvn: the connection, the tree it serves, its stop, and no daemon.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "child_process.h"
#include "clock.h"
#include "configuration.h"
#include "ipc_client.h"
#include "notifier_fixture.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"
#include "zelp_stack.h"

namespace {

using notifiertest::NotifierRoot;

// The upper bound of a wait, not a time anything should take: a slow machine may use it up. How
// fast tellerd really has to be is checked apart, with the tighter 1500 ms and kRefusedWithinMs.
constexpr int64_t kWaitMs = 10000;

// SetUp only writes the configuration. Each test starts torvn, zelpd and tellerd itself, in that
// order, or leaves some out on purpose.
class TellerdProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.root.writeFile("/etc/teller.conf",
                         "<?xml version=\"1.0\"?>\n<configuration><node key=\"localhost\"><node key=\"notification\">"
                         "<node key=\"smtp\"><node key=\"server-name\" value=\"mail.example.com\"/>"
                         "<node key=\"port-number\" value=\"25\"/></node><node key=\"sender\" value=\"root\"/>"
                         "</node></node></configuration>\n");
  }
  // The IPC client belongs to the test process and not to a member of the fixture, so it is
  // disconnected here, which also happens after a failed ASSERT.
  void TearDown() override { IpcClientDisconnect(); }

  bool startTellerd() {
    return tellerd.Start(TELLERD_PATH, {"-run"}, files.root.dir(), files.root.dir() + "/tellerd.out");
  }
  // Once the line is in the log this stays true, so it cannot tell a second start of tellerd from
  // the first. Tests that start it repeatedly count registrations instead.
  bool connected() { return files.Log().find("Connection achieved!") != std::string::npos; }

  // The order of these members matters: stack is built from files.root, so files has to come
  // first. Destruction runs the other way: the child process goes before the daemons' stack, and
  // the private root last.
  NotifierRoot files;
  zelptest::ZelpStack stack{files.root};
  testsupport::ChildProcess tellerd;
};

TEST_F(TellerdProcessTest, ServesItsTreeToOtherClientsAndStopsOnSigterm) {
  ASSERT_TRUE(stack.StartTorvn());
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  ASSERT_TRUE(testsupport::WaitFor([&] { return connected(); }, kWaitMs)) << files.Log();

  std::unique_ptr<ZELPTcpSocket_C> client(ZELPTcpSocket_C::Alloc());
  ASSERT_TRUE(client->Connect(nullptr, stack.Port(), zelptest::kFullUser, zelptest::kFullPassword, nullptr, "kest"));
  // The tree gets the raw client pointer. Locals are destroyed in reverse order, so remote, and
  // again further down, are gone before the client they use.
  std::unique_ptr<ZELPConfiguration_C> remote(ZELPConfiguration_C::Alloc(client.get()));
  Configuration_C* host = remote->GetChild();
  ASSERT_NE(host, nullptr);
  Configuration_C* notification = host->GetChildFromKey("notification");
  ASSERT_NE(notification, nullptr);
  char* server = notification->GetContentFromKey("smtp", "server-name");
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server, "mail.example.com");
  notification->ReturnText(server);

  ASSERT_TRUE(notification->SetContentWithKey("smtp", "port-number", "2525"));
  // The file changes, and the notifier's own tree answers the new value.
  std::unique_ptr<XMLConfiguration_C> file(XMLConfiguration_C::Alloc(files.ConfigFile().c_str()));
  EXPECT_EQ(file->GetChildFromKey("localhost", "notification")->GetChildFromKey("smtp")->GetChildFromKey(
                "port-number")->ContentString(),
            "2525");
  // A second tree from the root, so that the answer does not rest on nodes that remote has already
  // fetched.
  std::unique_ptr<ZELPConfiguration_C> again(ZELPConfiguration_C::Alloc(client.get()));
  char* port = again->GetChild()->GetChildFromKey("notification")->GetContentFromKey("smtp", "port-number");
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(port, "2525");
  delete[] port;

  // Stop alone would accept an end after nearly ten seconds. The time limit catches a tellerd that
  // sits out a pause before it looks at the signal, and the destructor's log line shows an orderly
  // teardown.
  const int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 1500);
  EXPECT_NE(files.Log().find("~NotificationBase_C(): Leaving..."), std::string::npos);
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(TellerdProcessTest, AnEventOfTorvnReachesTheProcessorOnce) {
  ASSERT_TRUE(stack.StartTorvn("adapter Alpha channels=1\n  drive 0:0:0\n  drive 0:1:0\n"
                               "  array 0 name=Data raid=raid1 members=0:0:0,0:1:0\n"));
  ASSERT_TRUE(stack.StartZelpd());
  ASSERT_TRUE(startTellerd());
  // The array may go only after tellerd has registered. An event made before that would have no
  // registered receiver, and the wait for the send could run out.
  ASSERT_TRUE(testsupport::WaitFor([&] { return files.Registrations() == 1; }, kWaitMs)) << files.Log();
  // The array, deleted through this process's own IPC client, makes one
  // configuration-change event.
  uint32_t stamp = 0, cursor = 0, array = 0;
  ASSERT_EQ(IpcGetTimeStamp(3, &stamp), 0u);
  uint8_t record[kComponentRecordSize];
  // Walks the logical components until the call returns something other than 0. Every round clears
  // the record and puts the time stamp back at byte 6, by memcpy because that offset is not
  // aligned for a 32-bit value. The call moves the cursor on, and its value at a record that
  // starts with 6 is kept as the array's handle.
  for (;;) {
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 6, &stamp, 4);
    if (IpcGetNextLogicalComponent(3, &cursor, record) != 0) break;
    if (record[0] == 6) array = cursor;
  }
  // 0 still means that no array was found, and the delete must not go out with it.
  ASSERT_NE(array, 0u);
  ASSERT_EQ(IpcDeleteArray(3, array, stamp), 0u);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return files.Log().find("notification: Entering send...") != std::string::npos; }, kWaitMs))
      << files.Log();
  clk::sleepMilliseconds(1500);  // a second event would be there by now
  EXPECT_EQ(occurrences(files.Log(), "Event received.  Beginning processing."), 1u);
  EXPECT_EQ(occurrences(files.Log(), "notification: Entering send..."), 1u);
  EXPECT_EQ(tellerd.Stop(SIGTERM, kWaitMs), 0);
}

TEST_F(TellerdProcessTest, ASignalInThePauseStopsItAtOnceAndLosingZelpdFailsIt) {
  ASSERT_TRUE(stack.StartTorvn());
  ASSERT_TRUE(stack.StartZelpd());
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Registrations add up over the starts: the first round waits for more than 0, the second for
    // more than 1. That is why the third start below waits for exactly 3.
    const size_t before = files.Registrations();
    ASSERT_TRUE(startTellerd());
    // Registered: the signal finds it in the service loop, between passes.
    ASSERT_TRUE(testsupport::WaitFor([&] { return files.Registrations() > before; }, kWaitMs)) << files.Log();
    const int64_t start = clk::monotonicMilliseconds();
    EXPECT_EQ(tellerd.Stop(signal, kWaitMs), 0);
    EXPECT_LT(clk::monotonicMilliseconds() - start, 1500);
  }
  // zelpd goes away: the loop ends, and that is a failure.
  ASSERT_TRUE(startTellerd());
  // The registration for events is one more round trip to zelpd; stopping
  // zelpd before it is answered fails the start instead of the loop.
  ASSERT_TRUE(testsupport::WaitFor([&] { return files.Registrations() == 3; }, kWaitMs)) << files.Log();
  stack.StopZelpd();
  EXPECT_EQ(tellerd.Wait(kWaitMs), 255);
  EXPECT_NE(files.root.readFile("/tellerd.out").find("tellerd: the connection to zelpd is lost"), std::string::npos)
      << files.root.readFile("/tellerd.out");
}

// How soon a start that cannot go on has ended (ms).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int64_t kRefusedWithinMs = 3000;
#else
constexpr int64_t kRefusedWithinMs = 1000;
#endif

TEST_F(TellerdProcessTest, ADataFileThatIsNoFileOrIsDamagedIsReportedAtOnce) {
  struct Row {
    const char* file;
    bool fifo;            // else: a damaged text
    const char* reason;
  } rows[] = {
      {"teller.conf", true, "configuration file is not a regular file"},
      {"setupDB", true, "not a regular file"},
      {"torvnDB", true, "not a regular file"},
      {"teller.conf", false, "configuration file is damaged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + (row.fifo ? " FIFO" : " damaged"));
    const std::string path = files.DataDir() + row.file;
    // The same file that path names. Its text is kept so that the next row fails over its own file
    // and not over this one.
    const std::string saved = files.root.readFile("/etc/" + std::string(row.file));
    std::remove(path.c_str());
    if (row.fifo) {
      // Opening a FIFO to read normally blocks until a writer comes, and none does here. A start
      // that opened the file without looking at its type would hang and miss the time limit.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      files.root.writeFile("/etc/" + std::string(row.file), "<?xml version=\"1.0\"?>\n<configuration><node key=");
    }
    // Without this a message of the row before could satisfy the check of the output. The log is
    // kept, but each row's path and reason together are different.
    std::remove(files.root.path("/tellerd.out").c_str());
    const int64_t start = clk::monotonicMilliseconds();
    ASSERT_TRUE(startTellerd());
    const int status = tellerd.Wait(kWaitMs);
    EXPECT_LT(clk::monotonicMilliseconds() - start, kRefusedWithinMs);
    EXPECT_NE(status, 0);
    // An exit code lies between 0 and 255, so -1 cannot be one that tellerd gave.
    EXPECT_NE(status, -1);
    const std::string said = path + ": " + row.reason;
    EXPECT_NE(files.root.readFile("/tellerd.out").find("tellerd: " + said), std::string::npos)
        << files.root.readFile("/tellerd.out");
    EXPECT_NE(files.Log().find("Critical error: " + said), std::string::npos) << files.Log();
    // The FIFO has to go before the text is written back, as opening it for writing would wait for
    // a reader.
    std::remove(path.c_str());
    files.root.writeFile("/etc/" + std::string(row.file), saved);
  }
}

TEST_F(TellerdProcessTest, WithoutTheDaemonItEndsWith255) {
  notifiertest::RefusingPort noDaemon(files.root);
  ASSERT_NE(noDaemon.Port(), 0);
  // This only launches the process, so it succeeds without a daemon; the failure shows in the exit
  // code.
  ASSERT_TRUE(startTellerd());
  EXPECT_EQ(tellerd.Wait(kWaitMs), 255);
  EXPECT_NE(files.Log().find("Error initializing ZELP connection."), std::string::npos);
}

}  // namespace
