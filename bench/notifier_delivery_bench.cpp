// The notifier's mail delivery, in one run:
//  - event-to-mail latency: torvn_test raises 200 events (array deletions),
//    zelpd carries them to `tellerd -run`, which mails each to aiosmtpd; the
//    latency is from the deletion's answer to the server taking the mail.
//    tellerd hands the events over every 100 ms, so the goal is that slice
//    plus 100 ms: excess_ms (max minus 100) within 100.
//  - one SMTP transaction of the mail channel against smtplib sending the
//    same mail to the same server: ratio (ours over smtplib) within 2.
//   build/normal/bench/notifier_delivery_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "clock.h"
#include "delivery_peers.h"
#include "ipc_client.h"
#include "notifier_fixture.h"
#include "smtp-email.h"
#include "zelp_stack.h"

namespace {

constexpr int kEvents = 200;
constexpr int kMails = 200;
constexpr int64_t kWaitMs = 10000;
constexpr int64_t kLostMs = 3000;  // well beyond the notifier's slice
constexpr double kSliceMs = 100;    // tellerd hands events over this often
constexpr char kSender[] = "root@example.com";
constexpr char kRecipient[] = "ops@example.com";
constexpr char kSubject[] = "Storage event notification (informational)";
constexpr char kText[] = "01/06/2003  14:05:09 EST Array A0 has been deleted.";

struct Stack {
  notifiertest::NotifierRoot files;
  zelptest::ZelpStack stack{files.root};
  notifiertest::SmtpSink smtp{files.root.path("/smtp")};
  testsupport::ChildProcess tellerd;
  bool ready = false;

  Stack() {
    const std::string bin = files.root.path("/bin");
    testsupport::makeDirs(bin);
    if (!smtp.Start()) return;
    notifiertest::WriteTellerConf(files.ConfigFile(), "127.0.0.1", std::to_string(smtp.Port()), kSender,
                                  {{kRecipient, "1 2 3", "email"}});
    ready = stack.StartTorvn(notifiertest::ArraysFixture(kEvents)) && stack.StartZelpd() &&
            tellerd.Start(TELLERD_PATH, {"-run"}, bin, files.root.dir() + "/tellerd.out") &&
            testsupport::WaitFor([&] { return files.Registrations() > 0; }, kWaitMs);
  }
  ~Stack() {
    tellerd.Stop(SIGTERM, kWaitMs);
    IpcClientDisconnect();
  }
};

Stack& stack() {
  static Stack s;  // one set of programs for the whole run, stopped at exit
  return s;
}

double wallSeconds() { return static_cast<double>(clk::nowMicroseconds()) / 1e6; }

void BM_EventToMailLatency(benchmark::State& state) {
  Stack& s = stack();
  if (!s.ready) return state.SkipWithError("torvn_test, zelpd, tellerd or aiosmtpd did not start");
  std::vector<double> latencies;
  int lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) {
      // Events come at every point of the notifier's slice and its one-second
      // keep-alive pass.
      clk::sleepMilliseconds((i * 389) % 1000);
      const size_t before = s.smtp.Mails().size();
      const double raised = wallSeconds();
      if (!notifiertest::DeleteOneArray()) return state.SkipWithError("an event was not raised");
      // An event that never comes is counted, not waited for.
      if (!s.smtp.WaitForMails(before + 1, kLostMs)) {
        ++lost;
        continue;
      }
      latencies.push_back((s.smtp.Mails().back().received - raised) * 1000.0);
    }
  }
  std::sort(latencies.begin(), latencies.end());
  double sum = 0;
  for (double l : latencies) sum += l;
  if (latencies.empty()) return state.SkipWithError("no event became a mail");
  state.counters["mailed"] = static_cast<double>(latencies.size());
  state.counters["lost"] = lost;
  state.counters["mean_ms"] = sum / static_cast<double>(latencies.size());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["max_ms"] = latencies.back();
  state.counters["excess_ms"] = latencies.back() - kSliceMs;
}

void BM_SmtpAgainstSmtplib(benchmark::State& state) {
  Stack& s = stack();
  if (!s.ready) return state.SkipWithError("aiosmtpd did not start");
  EMAIL_INFO info;
  info.serverName = "127.0.0.1";
  info.port = s.smtp.Port();
  info.senderText = kSender;
  info.recipientText = kRecipient;
  info.subject = kSubject;
  info.bounceAddress = kSender;
  EMAIL_USER_INFO user;
  user.address = kRecipient;
  info.recipients.push_back(user);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const int64_t start = clk::monotonicMilliseconds();
    for (int i = 0; i < kMails; ++i) {
      SmtpEmail_C mail;
      mail.setEmailInfo(info);
      if (!mail.emailHandler(kText)) return state.SkipWithError(mail.getErrorText().c_str());
    }
    ours = static_cast<double>(clk::monotonicMilliseconds() - start) / kMails;
    theirs = s.smtp.SmtplibSeconds(kMails, kSender, kRecipient, kSubject, kText) * 1000.0;
    if (theirs <= 0) return state.SkipWithError("smtplib did not send");
  }
  state.counters["ours_ms"] = ours;
  state.counters["smtplib_ms"] = theirs;
  state.counters["ratio"] = ours / theirs;
}

BENCHMARK(BM_SmtpAgainstSmtplib)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventToMailLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
