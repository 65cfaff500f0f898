// Start-up of the real torvn program against missing or broken state files.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc_client.h"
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

// Removes the IPC objects of a service killed in a test.
void removeServiceObjects(const testsupport::PrivateRoot& root) {
  const std::string file = root.readFile("/etc/TORVN.SHM");
  if (file.size() != 8) return;
  uint32_t words[2];
  std::memcpy(words, file.data(), 8);
  void* at = shmat(static_cast<int>(words[1]), nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return;
  IpcSharedHeader h;
  std::memcpy(&h, at, sizeof h);
  shmdt(at);
  semctl(static_cast<int>(h.clientTableSem), 0, IPC_RMID);
  semctl(static_cast<int>(h.requestSem), 0, IPC_RMID);
  msgctl(static_cast<int>(h.requestQueue), IPC_RMID, nullptr);
  shmctl(static_cast<int>(words[1]), IPC_RMID, nullptr);
}

bool loggedMessage(const testsupport::PrivateRoot& root, uint32_t number) {
  const std::string log = root.readFile("/srv/torvn.log");
  for (size_t at = 0; at + 421 <= log.size(); at += 421) {
    uint32_t n = 0;
    std::memcpy(&n, log.data() + at + 122, 4);
    if (n == number) return true;
  }
  return false;
}

// A FIFO, a folder or a device node in place of each file the service keeps
// or reads: the start answers what it answers for a file it cannot open,
// within a second, and never waits on the thing in the way.
TEST(StartupExit, SomethingOtherThanAFileInPlaceOfAStateFile) {
  struct File {
    const char* name;
    int exitCode;  // -1: the service starts and serves
    const char* text;
    uint32_t loggedMessage;  // what a start that goes on writes about it
  } files[] = {
      {"TORVN.MSG", 2, "Failed to start Torvane Service (TORVN): at least one .MSG file missing.", 0},
      {"torvn.log", 2, "", 0},
      {"torvn.sch", 4, "Torvane Service Terminated: Scheduler Database read/write error!", 0},
      {"torvn.ini", -1, nullptr, 80},  // counts as missing
      {"torvn.evt", -1, nullptr, 74},  // the stamp stays as it is
  };
  const mode_t kinds[] = {S_IFIFO, S_IFDIR, S_IFCHR};
  for (const File& f : files) {
    for (mode_t kind : kinds) {
      SCOPED_TRACE(std::string(f.name) + " as " + (kind == S_IFIFO ? "fifo" : kind == S_IFDIR ? "folder" : "device"));
      testsupport::PrivateRoot root;
      const std::string dir = root.path("/srv/");
      testsupport::makeDirs(dir);
      copyCatalog(dir);
      const std::string path = dir + f.name;
      unlink(path.c_str());
      const int made = kind == S_IFDIR ? mkdir(path.c_str(), 0700)
                                       : mknod(path.c_str(), kind | 0600, kind == S_IFCHR ? makedev(1, 3) : 0);
      if (made != 0 && kind == S_IFCHR) continue;  // no right to make device nodes here
      ASSERT_EQ(made, 0);
      const auto start = std::chrono::steady_clock::now();
      pid_t pid = fork();
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fd = open((dir + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        execl(TORVN_BINARY, "torvn", "F", static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      int code = -1;
      bool serving = false;
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          break;
        }
        if (f.exitCode < 0 && IpcClientConnect(nullptr, nullptr) == 0) {
          serving = true;
          IpcClientDisconnect();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        removeServiceObjects(root);
      }
      if (f.exitCode >= 0) {
        EXPECT_EQ(code, f.exitCode);
        std::ifstream in(dir + "stdout.txt");
        std::stringstream out;
        out << in.rdbuf();
        EXPECT_NE(out.str().find(f.text), std::string::npos) << out.str();
      } else {
        EXPECT_TRUE(serving);
        EXPECT_TRUE(loggedMessage(root, f.loggedMessage));
      }
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, kind);  // left where it was
    }
  }
}

}  // namespace
