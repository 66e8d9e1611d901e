// Saves against readers that count in a loop, without pausing: how many
// saves succeed, and how long they take. Under Windows every reader's open
// handle can hold up the replacement of the file (Wine refuses it while any
// handle is open), so this is the figure that says whether the readers hold
// the file briefly enough and the writer's retries fit the gaps.
//
// tavrelo_bench_contended [entries] [saves] [readers]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tavrelo.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;

const tavrelo_char16* Units(const std::u16string& text) {
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

int Argument(int argc, char** argv, int at, int fallback) {
  return argc > at ? std::max(1, std::atoi(argv[at])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = Argument(argc, argv, 1, 10);
  const int saves = Argument(argc, argv, 2, 300);
  const int readerCount = Argument(argc, argv, 3, 2);

  const std::string base = tavrelo_bench::MakeBenchDirectory();
  int failedSaves = 0;
  std::vector<double> saveSeconds;
  std::atomic<long> reads{0};
  std::atomic<long> failedReads{0};
  {
    tavrelo_bench::EntryFileFixture fixture(
        tavrelo_bench::FixtureDirectory(base, entries), entries);
    const std::u16string directory =
        tavrelo_bench::Utf16(tavrelo_bench::FixtureDirectory(base, entries));
    const std::u16string key = u"contended";

    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r) {
      readers.emplace_back([&] {
        while (!stop.load(std::memory_order_relaxed)) {
          if (BdcGetOvPrinterNum(Units(key), 1, Units(directory)) < 0) {
            failedReads.fetch_add(1, std::memory_order_relaxed);
          }
          reads.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    const auto started = Clock::now();
    for (int i = 0; i < saves; ++i) {
      const std::u16string name =
          tavrelo_bench::Utf16("save-" + std::to_string(i));
      const auto start = Clock::now();
      const int result = BdcSetOvPrinter(Units(name), "b", Units(u"e"),
                                         Units(key), 0, Units(directory));
      saveSeconds.push_back(
          std::chrono::duration<double>(Clock::now() - start).count());
      if (result != 0) ++failedSaves;
    }
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - started).count();
    stop = true;
    for (auto& reader : readers) reader.join();

    std::sort(saveSeconds.begin(), saveSeconds.end());
    const auto percentile = [&](double p) {
      return saveSeconds[static_cast<std::size_t>(
                 p * static_cast<double>(saveSeconds.size() - 1))] *
             1e3;
    };
    std::printf(
        "Saves against %d looping reader%s, %d entries at the start\n"
        "  saves succeeded:  %d of %d (%.1f%%; goal at least 95%%)\n"
        "  save time:        median %.2f ms, 90th percentile %.2f ms, "
        "longest %.2f ms\n"
        "  reads:            %ld in %.2f s, %ld failed\n",
        readerCount, readerCount == 1 ? "" : "s", entries, saves - failedSaves,
        saves, 100.0 * (saves - failedSaves) / saves, percentile(0.5),
        percentile(0.9), percentile(1.0), reads.load(), elapsed,
        failedReads.load());
  }
  tavrelo_bench::RemoveBenchDirectory(base);
  return 0;
}
