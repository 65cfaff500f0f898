// A walk of the physical components of about 1,000 objects (torvn_test on a
// fixture) through libzelp, zelpd and the IPC, next to the same walk through
// the IPC client alone, in the same run. The ratio counter is the walk
// through zelpd over the direct one.
//   build/normal/bench/zelp_walk_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "byte_fields.h"
#include "clock.h"
#include "ipc_client.h"
#include "tvm-connection.h"
#include "zelp_stack.h"
#include "zelpd_requests.h"

namespace {

// One adapter, four channels, and drives on every target and LUN until the
// physical list (system, adapter, channels, drives) holds 1,000 objects.
std::string fixture() {
  constexpr int kObjects = 1000;
  std::string text = "adapter Bench channels=4\n";
  int objects = 1 + 1 + 4;
  for (int c = 0; c < 4 && objects < kObjects; ++c)
    for (int t = 0; t < 16 && objects < kObjects; ++t)
      for (int l = 0; l < 16 && objects < kObjects; ++l, ++objects)
        text += "  drive " + std::to_string(c) + ":" + std::to_string(t) + ":" + std::to_string(l) + "\n";
  return text;
}

struct Stack {
  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  TVMConnection connection;
  bool ready = false;

  Stack() {
    KEST_ACCESS_MODE mode;
    ready = stack.StartTorvn(fixture()) && stack.StartZelpd() &&
            connection.ConnectTorvane("127.0.0.1", zelptest::kGuestUser, zelptest::kGuestPassword, mode,
                                      stack.Port()) &&
            connection.GetTimestamp();
  }
  ~Stack() { IpcClientDisconnect(); }
};

Stack& stack() {
  static Stack s;  // one pair of programs for the whole run, stopped at exit
  return s;
}

uint32_t walkDirect(uint32_t stamp) {
  uint32_t cursor = 0, count = 0;
  uint8_t record[kComponentRecordSize];
  for (;;) {
    std::memset(record, 0, sizeof record);
    bytes::putU32(record, 6, stamp);
    if (IpcGetNextPhysicalComponent(zelpd::kGuestLevel, &cursor, record) != 0) return count;
    ++count;
  }
}

uint32_t walkThroughZelpd(TVMConnection& c) {
  c.GetPhysicalComponents();
  return c.m_physLoadCount;
}

void BM_WalkThroughZelpd(benchmark::State& state) {
  Stack& s = stack();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  uint32_t objects = 0;
  for (auto _ : state) objects = walkThroughZelpd(s.connection);
  state.counters["objects"] = objects;
  state.SetItemsProcessed(state.iterations() * objects);
}

void BM_WalkDirect(benchmark::State& state) {
  Stack& s = stack();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  uint32_t objects = 0;
  for (auto _ : state) objects = walkDirect(s.connection.m_timestamp.stamp);
  state.counters["objects"] = objects;
  state.SetItemsProcessed(state.iterations() * objects);
}

// Both walks alternately, so that both see the same machine load.
void BM_WalkRatio(benchmark::State& state) {
  Stack& s = stack();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  int64_t zelpMs = 0, directMs = 0;
  for (auto _ : state) {
    int64_t t0 = clk::monotonicMilliseconds();
    walkThroughZelpd(s.connection);
    int64_t t1 = clk::monotonicMilliseconds();
    walkDirect(s.connection.m_timestamp.stamp);
    int64_t t2 = clk::monotonicMilliseconds();
    zelpMs += t1 - t0;
    directMs += t2 - t1;
  }
  state.counters["zelpd_ms"] = benchmark::Counter(static_cast<double>(zelpMs), benchmark::Counter::kAvgIterations);
  state.counters["direct_ms"] =
      benchmark::Counter(static_cast<double>(directMs), benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = directMs > 0 ? static_cast<double>(zelpMs) / static_cast<double>(directMs) : 0.0;
}

BENCHMARK(BM_WalkDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkThroughZelpd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
