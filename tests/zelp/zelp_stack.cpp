#include "zelp_stack.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace zelptest {

namespace {
constexpr int64_t kStartTimeoutMs = 8000;

// A process that ended, whether or not its new parent has reaped it yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0;
}
}  // namespace

ZelpStack::ZelpStack(const testsupport::PrivateRoot& root) : root_(root) {}

ZelpStack::~ZelpStack() {
  StopZelpd();
  StopTorvn();
}

bool ZelpStack::StartTorvn(const std::string& fixture) {
  torvn_ = std::make_unique<FixtureTorvn>(root_, fixture);
  return torvn_->start();
}

bool ZelpStack::StartTorvnOnScenario(const std::string& scenario, const std::string& engineFolder) {
  root_.writeFile("/etc/machine.scn", scenario);
  scenarioTorvn_ = std::make_unique<testsupport::TorvnProcess>(root_, TORVN_PATH, TORVN_CATALOG_PATH);
  scenarioTorvn_->setEnvironment("TORVANE_SCENARIO", root_.path("/etc/machine.scn"));
  if (!engineFolder.empty()) scenarioTorvn_->setEnvironment("QVRPATH", engineFolder);
  return scenarioTorvn_->start() && scenarioTorvn_->waitServing();
}

bool ZelpStack::addUser(const char* name, const char* access, const char* password) {
  const std::string input = root_.dir() + "/password.txt";
  {
    std::ofstream out(input);
    out << password << "\n";
  }
  testsupport::ChildProcess add;
  bool ok = add.Start(ZELPD_PATH, {"-adduser", name, access}, root_.dir(), root_.dir() + "/zelpd.out", {}, input) &&
            add.Wait(kStartTimeoutMs) == 0;
  std::remove(input.c_str());
  return ok;
}

bool ZelpStack::StartZelpd() {
  if (!addUser(kFullUser, "full", kFullPassword) || !addUser(kGuestUser, "guest", kGuestPassword)) return false;
  port_ = testsupport::FreeTcpPort();
  std::remove(root_.path("/var/run/zelpd.port").c_str());
  if (!zelpd_.Start(ZELPD_PATH, {"-p", std::to_string(port_)}, root_.dir(), root_.dir() + "/zelpd.out")) return false;
  return testsupport::WaitFor([&] { return zelpd_.Running() && root_.exists("/var/run/zelpd.port"); },
                              kStartTimeoutMs);
}

void ZelpStack::StopZelpd() {
  const bool running = zelpd_.Running();
  const int status = zelpd_.Stop(SIGTERM);
  // A stop that is not clean (a sanitizer's report among others) fails the
  // test that ran it.
  if (running) {
    EXPECT_EQ(status, 0) << ZelpdLog();
  }
}

// Killed rather than stopped: its orderly stop waits three seconds, and the
// process helper removes what it leaves.
void ZelpStack::StopTorvn() {
  if (torvn_ != nullptr) torvn_->process().stop(SIGKILL);
  torvn_.reset();
  if (scenarioTorvn_ != nullptr) scenarioTorvn_->stop(SIGKILL);
  scenarioTorvn_.reset();
  // The engine program torvn started, told to stop so that it removes its
  // queue.
  const pid_t engine = static_cast<pid_t>(std::atol(root_.readFile("/tmp/qvreng.LOCK").c_str()));
  if (engine > 0 && kill(engine, SIGTERM) == 0 &&
      !testsupport::WaitFor([&] { return ended(engine); }, kStartTimeoutMs))
    kill(engine, SIGKILL);
}

std::string ZelpStack::ZelpdLog() const { return root_.readFile("/zelpd.out"); }

}  // namespace zelptest
