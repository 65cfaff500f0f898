// Cost of a text look-up in the resource database: a hit, against
// std::unordered_map<uint32_t, std::string>::find over the same keys, and a
// look-up that falls back twice (de-AT, de-DE, then en-US). Prints the
// ratios measured in this run after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "language_db.h"

namespace {

// Texts per language, about the size of a user-interface database.
constexpr unsigned kTexts = 2000;
// First resource number, as the web application's texts begin.
constexpr unsigned kFirstId = 1000;

const Language_C kEnUS("en", "US");
const Language_C kDeDE("de", "DE");
const Language_C kDeAT("de", "AT");

std::string textOf(const char* tag, unsigned id) { return std::string(tag) + " user interface text " + std::to_string(id); }

// en-US has every text, de-DE the even ones, de-AT a few; the database is
// stored and loaded back so that look-ups see what a program sees.
struct Fixture {
  Fixture() {
    LanguageDB_C built;
    for (unsigned i = 0; i < kTexts; ++i) {
      unsigned id = kFirstId + i * 3;
      ids.push_back(id);
      built.AddString(kEnUS, id, textOf("en-US", id));
      if (i % 2 == 0) built.AddString(kDeDE, id, textOf("de-DE", id));
      if (i % 50 == 0) built.AddString(kDeAT, id, textOf("de-AT", id));
      hashed.emplace(id, textOf("de-DE", id));
      if (i % 2 == 1) onlyEnglish.push_back(id);
    }
    char path[] = "/tmp/lexicon-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    if (!built.Store(path) || !db.Load(path)) std::fprintf(stderr, "cannot build the database\n");
    unlink(path);
    for (unsigned id : ids) {
      if (id % 2 == 0) evenIds.push_back(id);
    }
    // Every key of the first language read once, as a running program would.
    for (const Language_C& language : db.Languages()) db[language];
  }
  LanguageDB_C db;
  std::vector<unsigned> ids;
  std::vector<unsigned> evenIds;
  std::vector<unsigned> onlyEnglish;
  std::unordered_map<uint32_t, std::string> hashed;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// de-DE keys that de-DE has: the same keys for both sides.
const std::vector<unsigned>& hitKeys() {
  static std::vector<unsigned> keys = [] {
    std::vector<unsigned> k;
    for (unsigned i = 0; i < kTexts; i += 2) k.push_back(fixture().ids[i]);
    return k;
  }();
  return keys;
}

// Runs one look-up a step, cycling through the keys.
template <typename Lookup>
void cycle(benchmark::State& state, const std::vector<unsigned>& keys, Lookup lookup) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

void BM_HashMapFind(benchmark::State& state) {
  const auto& map = fixture().hashed;
  cycle(state, hitKeys(), [&](unsigned id) { return map.find(id)->second.data(); });
}
BENCHMARK(BM_HashMapFind);

void BM_GetResourceHit(benchmark::State& state) {
  const LanguageDB_C& db = fixture().db;
  cycle(state, hitKeys(), [&](unsigned id) { return db.GetResource(kDeDE, id).data(); });
}
BENCHMARK(BM_GetResourceHit);

void BM_GetResourceFallsBackTwice(benchmark::State& state) {
  const LanguageDB_C& db = fixture().db;
  cycle(state, fixture().onlyEnglish, [&](unsigned id) { return db.GetResource(kDeAT, id).data(); });
}
BENCHMARK(BM_GetResourceFallsBackTwice);

// Keeps every run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("BM_GetResourceHit", "BM_HashMapFind", "hit / hash map find (goal: at most 2)");
    ratio("BM_GetResourceFallsBackTwice", "BM_GetResourceHit", "two fallbacks / hit");
  }

 private:
  void ratio(const std::string& a, const std::string& b, const char* what) {
    if (nanoseconds_.count(a) == 0 || nanoseconds_.count(b) == 0 || nanoseconds_[b] <= 0) return;
    std::printf("ratio %-40s %.2f\n", what, nanoseconds_[a] / nanoseconds_[b]);
  }
  std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
