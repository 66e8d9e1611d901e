// A portable harness for the same workloads where Google Benchmark is not
// available (the Windows DLL under Wine): std::chrono, the median of samples
// taken in rounds.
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
constexpr int kReadSamples = 9;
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

// How one operation is sampled: a batch of calls a sample for a reading
// call, one call (and a restore) for a writing one.
struct Sampling {
  Operation operation;
  int callsPerSample = 1;
  int samples = kReadSamples;
  std::vector<double> seconds;
};

Sampling PlanSampling(EntryFileFixture& fixture, Operation operation,
                      double scale) {
  Sampling plan;
  plan.operation = operation;
  const double first = std::max(TimeOneCall(fixture, operation), 1e-9);
  if (tavrelo_bench::RestoresAfterEachCall(operation)) {
    plan.samples =
        std::clamp(static_cast<int>(kWriteSecondsPerCase * scale / first),
                   kMinWriteSamples, kMaxWriteSamples);
  } else {
    plan.callsPerSample =
        std::max(1, static_cast<int>(std::ceil(kBatchSeconds * scale / first)));
  }
  return plan;
}

void TakeSample(EntryFileFixture& fixture, Sampling& plan) {
  if (tavrelo_bench::RestoresAfterEachCall(plan.operation)) {
    plan.seconds.push_back(TimeOneCall(fixture, plan.operation));
    return;
  }
  const auto start = Clock::now();
  for (int k = 0; k < plan.callsPerSample; ++k) fixture.Run(plan.operation);
  plan.seconds.push_back(SecondsSince(start) / plan.callsPerSample);
}

// The median time of every operation on one file. Samples are taken in
// rounds, one of each operation a round, each round starting at another
// operation: a call and its floor see the same moments of a machine whose
// speed drifts (Wine's server, other work), and no operation always runs
// right after the same other.
std::vector<double> MedianSecondsOfAll(EntryFileFixture& fixture,
                                       double scale) {
  std::vector<Sampling> plans;
  for (const auto& info : tavrelo_bench::AllOperations()) {
    plans.push_back(PlanSampling(fixture, info.operation, scale));
  }
  int rounds = 0;
  for (const Sampling& plan : plans) rounds = std::max(rounds, plan.samples);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      Sampling& plan =
          plans[(i + static_cast<std::size_t>(round)) % plans.size()];
      if (static_cast<int>(plan.seconds.size()) < plan.samples) {
        TakeSample(fixture, plan);
      }
    }
  }
  fixture.CheckUnchanged();
  std::vector<double> medians;
  for (Sampling& plan : plans)
    medians.push_back(Median(std::move(plan.seconds)));
  return medians;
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
    const std::vector<double> medians = MedianSecondsOfAll(fixture, scale);
    std::size_t next = 0;
    for (const auto& info : tavrelo_bench::AllOperations()) {
      Measurement m;
      m.operation = info.operation;
      m.entries = entries;
      m.fileBytes = fixture.fileBytes();
      m.seconds = medians[next++];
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
