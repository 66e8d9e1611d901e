// A portable harness for the same workloads where Google Benchmark is not
// available (the Windows DLL under Wine): std::chrono, median of samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "workload.h"

namespace {

using tavrelo_bench::EntryFileFixture;
using tavrelo_bench::Measurement;
using tavrelo_bench::Operation;
using Clock = std::chrono::steady_clock;

// Reading calls are timed in batches of at least this long, so that the
// clock's resolution does not matter; each batch is one sample.
constexpr double kBatchSeconds = 0.005;
constexpr int kReadSamples = 7;
// Writing calls are timed one by one, with the file restored in between.
constexpr int kMinWriteSamples = 5;
constexpr int kMaxWriteSamples = 25;
constexpr double kWriteSecondsPerCase = 0.3;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle]
                                 : (samples[middle - 1] + samples[middle]) / 2;
}

double TimeOneCall(EntryFileFixture& fixture, Operation operation) {
  const auto start = Clock::now();
  fixture.Run(operation);
  const double seconds = SecondsSince(start);
  if (tavrelo_bench::RestoresAfterEachCall(operation)) fixture.Restore();
  return seconds;
}

double MedianSeconds(EntryFileFixture& fixture, Operation operation,
                     double scale) {
  const double first = std::max(TimeOneCall(fixture, operation), 1e-9);
  std::vector<double> samples;
  if (tavrelo_bench::RestoresAfterEachCall(operation)) {
    const int count =
        std::clamp(static_cast<int>(kWriteSecondsPerCase * scale / first),
                   kMinWriteSamples, kMaxWriteSamples);
    for (int i = 0; i < count; ++i) {
      samples.push_back(TimeOneCall(fixture, operation));
    }
  } else {
    const int batch =
        std::max(1, static_cast<int>(std::ceil(kBatchSeconds * scale / first)));
    for (int i = 0; i < kReadSamples; ++i) {
      const auto start = Clock::now();
      for (int k = 0; k < batch; ++k) fixture.Run(operation);
      samples.push_back(SecondsSince(start) / batch);
    }
  }
  fixture.CheckUnchanged();
  return Median(std::move(samples));
}

}  // namespace

int main(int argc, char** argv) {
  // --scale=X multiplies the time spent per case (default 1).
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scale=", 8) == 0) {
      scale = std::max(0.05, std::atof(argv[i] + 8));
    } else {
      std::fprintf(stderr, "usage: %s [--scale=X]\n", argv[0]);
      return 2;
    }
  }

  const std::string base = tavrelo_bench::MakeBenchDirectory();
  std::vector<Measurement> measurements;
  bool countsMemory = true;
  for (const int entries : tavrelo_bench::EntryCounts()) {
    EntryFileFixture fixture(tavrelo_bench::FixtureDirectory(base, entries),
                             entries);
    if (entries == 10'000) {
      countsMemory = tavrelo_bench::CounterSeesLibrary(fixture);
    }
    for (const auto& info : tavrelo_bench::AllOperations()) {
      Measurement m;
      m.operation = info.operation;
      m.entries = entries;
      m.fileBytes = fixture.fileBytes();
      m.seconds = MedianSeconds(fixture, info.operation, scale);
      m.peakBytes = tavrelo_bench::PeakBytesOf(fixture, info.operation);
      measurements.push_back(m);
      std::printf("%-14s %7d  %12.3f us\n", info.id, entries, m.seconds * 1e6);
      std::fflush(stdout);
    }
  }
  if (!countsMemory) {
    // A DLL with its own runtime allocates where this program cannot see.
    for (Measurement& m : measurements) m.peakBytes = -1;
  }
  tavrelo_bench::RemoveBenchDirectory(base);

#if defined(_WIN32)
  const char* title = "Windows DLL summary (portable harness, median)";
#else
  const char* title = "Native summary (portable harness, median)";
#endif
  tavrelo_bench::PrintSummary(measurements, false, title);
  return 0;
}
