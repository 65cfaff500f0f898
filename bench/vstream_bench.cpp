// A page-like mix of text, numbers and tags written through VStream_C with
// a flush handler, against std::ostringstream writing the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "html-markup.h"

namespace {

constexpr int kRows = 200;

// Receives the bytes VStream_C flushes. With keep false it only counts them, so the timed runs do
// not pay for a growing string; VStreamPage sets keep to get the text for the comparison.
class CountingSink : public VStreamFlushHandler_C {
 public:
  void FlushHandler(const char* bytes, unsigned long count) override {
    if (keep) text.append(bytes, count);
    total += count;
  }
  bool keep = false;
  std::string text;
  unsigned long total = 0;
};

// Must yield the same bytes as the ostringstream overload below, so a change to one needs the same
// change in the other. A minus before a tag writes its closing form.
void WritePage(VStream_C& s) {
  using namespace HtmlMarkup_NS;
  s << html << head << title("Controllers") << -head << body << table << aclass("list") << border(0, "px") << "\n";
  for (int i = 0; i < kRows; ++i) {
    // Row 3, for example, holds "Array 3", 1048576 + 12288 = 1060864, and 3.25.
    s << tr << td << aclass("name") << "Array " << i << -td << td << 1048576 + i * 4096 << -td << td
      << i + 0.25 << -td << td << colspan(2) << "Optimal" << -td << -tr << "\n";
  }
  s << -table << -body << -html;
}

void WritePage(std::ostringstream& o) {
  o << "<html><head><title>Controllers</title></head><body><table class=\"list\" border=\"0px\">\n";
  for (int i = 0; i < kRows; ++i) {
    o << "<tr><td class=\"name\">Array " << i << "</td><td>" << 1048576 + i * 4096 << "</td><td>" << i + 0.25
      << "</td><td colspan=\"" << 2 << "\">Optimal</td></tr>\n";
  }
  o << "</table></body></html>";
}

std::string VStreamPage() {
  CountingSink sink;
  sink.keep = true;
  VStream_C s(8192);
  // The numbers must come out as plain digits, such as 1048576, to match the ostringstream page.
  s << VStream_NS::no1000sep;
  s.AttachFlushHandler(&sink);
  WritePage(s);
  // Hands over what the stream still holds; without it the end of the page could be absent from
  // sink.text.
  s.Flush();
  return sink.text;
}

std::string OstreamPage() {
  std::ostringstream o;
  WritePage(o);
  return o.str();
}

void BM_VStreamPage(benchmark::State& state) {
  CountingSink sink;
  VStream_C s(8192);
  s << VStream_NS::no1000sep;
  s.AttachFlushHandler(&sink);
  for (auto _ : state) {
    WritePage(s);
    // Flushing inside the loop charges each iteration for delivering its whole page. The sink's
    // total runs on over the iterations, so it is already the byte count reported below.
    s.Flush();
  }
  benchmark::DoNotOptimize(sink.total);
  state.SetBytesProcessed(static_cast<int64_t>(sink.total));
}
BENCHMARK(BM_VStreamPage);

void BM_OstringstreamPage(benchmark::State& state) {
  int64_t bytes = 0;
  std::ostringstream o;  // reused, as the stream is
  for (auto _ : state) {
    // Empties the reused stream; otherwise each page would be appended to the ones before it.
    o.str(std::string());
    WritePage(o);
    const std::string page = o.str();
    bytes += static_cast<int64_t>(page.size());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_OstringstreamPage);

}  // namespace

// Builds both pages once, untimed, before any benchmark runs; a mismatch ends the program with a
// failure status and no figures.
int main(int argc, char** argv) {
  // Both writers must produce the same page, or the comparison means nothing.
  if (VStreamPage() != OstreamPage()) {
    std::fprintf(stderr, "the two pages differ\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
