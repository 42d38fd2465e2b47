// Feeds each stream in 8 KiB reads to our terminal core and to libvterm's screen layer, and
// prints one line per stream: "stream NAME: quill X MB/s, libvterm Y MB/s, ratio Z".
// Then our core alone at the window benchmarks' grids (120 x 35, 317 x 82, 480 x 127), where
// what a line feed costs grows with the grid: "stream NAME at COLSxROWS: quill X MB/s", and a
// summary line per grid, so a change that makes feeding follow the window's area shows.
// Heap allocations made while feeding are counted too: printing must not allocate. Each
// benchmark runs five times and the fastest run counts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "streams.hpp"
#include "term/parser.hpp"

namespace {

std::atomic<std::size_t> allocations{0};

constexpr std::size_t chunk = 8 * 1024;
constexpr int rows = 24;
constexpr int cols = 80;

struct Grid {
  int cols;
  int rows;
  std::string name() const { return std::to_string(cols) + "x" + std::to_string(rows); }
};
// The window benchmarks' grids.
const Grid window_grids[] = {{120, 35}, {317, 82}, {480, 127}};

void feed_quill_at(benchmark::State& state, const std::string& bytes, Grid grid) {
  quill::term::TermScreen screen =
      quill::term::new_grid(static_cast<std::size_t>(grid.rows), static_cast<std::size_t>(grid.cols));
  quill::term::TermParser parser;
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = allocations.load(std::memory_order_relaxed);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      quill::term::feed(parser, screen, std::string_view(bytes).substr(at, chunk));
    }
    allocs += allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(screen.grid.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["allocs_per_MiB"] = benchmark::Counter(
      static_cast<double>(allocs) / (static_cast<double>(state.iterations() * bytes.size()) / (1 << 20)));
}

void feed_quill(benchmark::State& state, const std::string& bytes) { feed_quill_at(state, bytes, {cols, rows}); }

void feed_vterm(benchmark::State& state, const std::string& bytes) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* vscreen = vterm_obtain_screen(vt);
  vterm_screen_reset(vscreen, 1);
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      std::size_t n = std::min(chunk, bytes.size() - at);
      vterm_input_write(vt, bytes.data() + at, n);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  vterm_free(vt);
}

// Keeps each run's throughput for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        // The best of the repetitions: other load on the machine only ever slows a run down.
        double& best = rates[run.run_name.function_name];
        best = std::max(best, it->second.value);
        auto allocs = run.counters.find("allocs_per_MiB");
        if (allocs != run.counters.end()) most_allocs = std::max(most_allocs, allocs->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
  double most_allocs = 0;
};

}  // namespace

// Counting replacements of the global allocation functions (malloc-backed on both sides).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
  const auto streams = quill::bench::make_streams();
  for (const auto& stream : streams) {
    benchmark::RegisterBenchmark(("quill/" + stream.name).c_str(), feed_quill, stream.bytes)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    benchmark::RegisterBenchmark(("libvterm/" + stream.name).c_str(), feed_vterm, stream.bytes)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
  }
  for (const Grid& grid : window_grids) {
    for (const auto& stream : streams) {
      benchmark::RegisterBenchmark(("quill/" + stream.name + "/" + grid.name()).c_str(), feed_quill_at, stream.bytes,
                                   grid)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3);
    }
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& stream : streams) {
    double quill = reporter.rates["quill/" + stream.name] / 1e6;
    double vterm = reporter.rates["libvterm/" + stream.name] / 1e6;
    if (quill == 0 || vterm == 0) continue;
    std::printf("stream %s: quill %.0f MB/s, libvterm %.0f MB/s, ratio %.1f\n", stream.name.c_str(), quill, vterm,
                quill / vterm);
  }
  for (const Grid& grid : window_grids) {
    std::string summary = "summary: term_feed " + grid.name() + ":";
    bool any = false;
    for (const auto& stream : streams) {
      const double quill = reporter.rates["quill/" + stream.name + "/" + grid.name()] / 1e6;
      if (quill == 0) continue;
      std::printf("stream %s at %s: quill %.0f MB/s\n", stream.name.c_str(), grid.name().c_str(), quill);
      char part[96];
      std::snprintf(part, sizeof part, "%s %s %.0f MB/s", any ? ";" : "", stream.name.c_str(), quill);
      summary += part;
      any = true;
    }
    if (any) std::printf("%s\n", summary.c_str());
  }
  std::printf("quill heap allocations while feeding: at most %.2f per MiB\n", reporter.most_allocs);
  return 0;
}
