// torvn_test on a fixture, as the process of a test. Link the test with
// torvane_use_test_torvn(TARGET <test>) (cmake/Testing.cmake), then:
//
//   testsupport::PrivateRoot root;
//   FixtureTorvn torvn(root, "adapter A channels=1\n  drive 0:0:0\n");
//   ASSERT_TRUE(torvn.start());   // serving; this process's IPC client is connected
//   ... IpcGetNextPhysicalComponent(...) ...
//   torvn.commandLog();           // the commands the family received
//   EXPECT_EQ(torvn.stop(), 0);
//
// The fixture grammar is in fixture_family.h. To change the configuration
// while it runs: rewriteFixture(), then request 39 (rescan); the family
// reads the file again and reports a configuration change.
#pragma once

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "private_root.h"
#include "torvn_process.h"

class FixtureTorvn {
 public:
  FixtureTorvn(const testsupport::PrivateRoot& root, const std::string& fixture)
      : root_(root), process_(root, TORVN_TEST_PATH, TORVN_TEST_CATALOG) {
    rewriteFixture(fixture);
    process_.setEnvironment("TORVANE_TEST_FAMILY", fixturePath());
  }

  // Starts it in the foreground and waits until it serves.
  bool start(const std::vector<std::string>& args = {"F"}) {
    return process_.start(args) && process_.waitServing();
  }
  int stop(int signo = SIGTERM) { return process_.stop(signo); }
  testsupport::TorvnProcess& process() { return process_; }

  std::string fixturePath() const { return root_.dir() + "/fixture.txt"; }
  void rewriteFixture(const std::string& text) const {
    std::ofstream(fixturePath(), std::ios::binary | std::ios::trunc) << text;
  }
  // One line per command: "code=8 slot=0 adapter=0 location=5,0,0,0 task=0 status=0".
  std::vector<std::string> commandLog() const {
    std::ifstream in(fixturePath() + ".log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The logged commands of one code.
  std::vector<std::string> commandsOf(int code) const {
    std::vector<std::string> out;
    const std::string prefix = "code=" + std::to_string(code) + " ";
    for (const std::string& line : commandLog())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

 private:
  const testsupport::PrivateRoot& root_;
  testsupport::TorvnProcess process_;
};
