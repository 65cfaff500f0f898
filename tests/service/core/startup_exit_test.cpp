// Start-up of the real torvn program against missing or broken state files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "private_root.h"
#include "service_catalogs.h"

namespace {

constexpr int kExitWaitMs = 20000;

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs torvn in the foreground with `dir` as its working directory and
// waits for it to end by itself.
Outcome runTorvn(const std::string& dir) {
  const std::string out = dir + "stdout.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(TORVN_BINARY, "torvn", "F", static_cast<char*>(nullptr));
    _exit(127);
  }
  Outcome o;
  int status = 0;
  for (int waited = 0; waited < kExitWaitMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (o.exitCode == -1) {  // still serving: not what these cases expect
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  o.output = ss.str();
  return o;
}

void copyCatalog(const std::string& dir) { testsupport::copyServiceCatalogs(dir); }

TEST(StartupExit, StateFilesDecideTheExitCode) {
  struct Case {
    const char* name;
    bool catalog;
    const char* folderInTheWay;  // a folder where a state file belongs
    int exitCode;
    const char* text;
  } cases[] = {
      {"catalog missing", false, nullptr, 2,
       "Failed to start Torvane Service (TORVN): at least one .MSG file missing."},
      {"log unopenable", true, "torvn.log", 2, nullptr},
      {"task database unreadable", true, "torvn.sch", 4,
       "Torvane Service Terminated: Scheduler Database read/write error!"},
  };
  for (const Case& c : cases) {
    testsupport::PrivateRoot root;
    const std::string dir = root.path("/srv/");
    testsupport::makeDirs(dir);
    if (c.catalog) copyCatalog(dir);
    if (c.folderInTheWay != nullptr) testsupport::makeDirs(dir + c.folderInTheWay);
    Outcome o = runTorvn(dir);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << ": " << o.output;
    if (c.text != nullptr) {
      EXPECT_NE(o.output.find(c.text), std::string::npos) << c.name << ": " << o.output;
    } else {
      EXPECT_EQ(o.output, "") << c.name;
    }
    // Nothing of the IPC is left behind by a failed start.
    std::ifstream rendezvous(root.path("/etc/TORVN.SHM"));
    if (c.exitCode == 2) {
      EXPECT_FALSE(rendezvous.good()) << c.name;
    }
  }
}

TEST(StartupExit, AScenarioThatCannotBeLoadedStopsTheStart) {
  testsupport::PrivateRoot root;
  const std::string dir = root.path("/srv/");
  testsupport::makeDirs(dir);
  copyCatalog(dir);
  root.writeFile("/srv/broken.scn", "adapter\n  no-such-key = 1\n");
  for (const std::string& scenario : {root.path("/srv/missing.scn"), root.path("/srv/broken.scn")}) {
    setenv("TORVANE_SCENARIO", scenario.c_str(), 1);
    Outcome o = runTorvn(dir);
    unsetenv("TORVANE_SCENARIO");
    EXPECT_EQ(o.exitCode, 3) << scenario << ": " << o.output;
    EXPECT_NE(o.output.find("torvn: scenario " + scenario + " not loaded: "), std::string::npos) << o.output;
    // The simulation is loaded before anything of the IPC is made.
    EXPECT_FALSE(root.exists("/etc/TORVN.SHM")) << scenario;
  }
}

}  // namespace
