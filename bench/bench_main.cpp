// Google Benchmark program: every call of the library on entry files of
// 10 to 100,000 entries, beside the file-system floors and the same calls
// on SQLite databases of the same entries, then the summary.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sqlite_fixture.h"
#include "workload.h"

namespace {

using tavrelo_bench::EntryFileFixture;
using tavrelo_bench::Measurement;
using tavrelo_bench::Operation;
using tavrelo_bench::SqliteFixture;

// Set once in main before the benchmarks run. TimeCall reads it to choose between a measured peak
// and -1, which stands for not measured.
bool countsMemory = false;

// Benchmark names of the SQLite calls begin with this.
constexpr std::string_view kSqlitePrefix = "sqlite_";

// The timed body of both fixture kinds. The fixture is only borrowed, so main has to keep it alive
// until RunSpecifiedBenchmarks has returned.
template <typename Fixture>
void TimeCall(benchmark::State& state, Fixture* fixture, Operation operation) {
  const bool restore = tavrelo_bench::RestoresAfterEachCall(operation);
  for (auto _ : state) {
    fixture->Run(operation);
    // Calls that change the file get it back before the next iteration, so each one starts from
    // the same content. The clock is stopped meanwhile, so the rewrite does not count towards the
    // call.
    if (restore) {
      state.PauseTiming();
      fixture->Restore();
      state.ResumeTiming();
    }
  }
  fixture->CheckUnchanged();
  state.counters["entries"] = fixture->entries();
  state.counters["file_bytes"] = static_cast<double>(fixture->fileBytes());
  // The counting operator new does not see SQLite's own allocator.
  if constexpr (std::is_same_v<Fixture, EntryFileFixture>) {
    // Taken after the loop, so that finding the peak adds nothing to the measured time.
    state.counters["peak_bytes"] =
        countsMemory ? tavrelo_bench::PeakBytesOf(*fixture, operation) : -1;
  } else {
    state.counters["peak_bytes"] = -1;
  }
}

// Prints Google Benchmark's own lines and keeps each result for the summary
// (the median when there are repetitions).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output usually goes to a log or a pipe.
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  // Keeps one result per benchmark. With 5 repetitions the single runs have repetitions 5 and are
  // skipped, and of the aggregates only the median passes. With one repetition the single run
  // itself is kept.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A failed run may lack the counters, and the at() calls below would throw.
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1) {
        continue;
      }
      std::string name = run.run_name.function_name;
      const bool sqlite = name.starts_with(kSqlitePrefix);
      if (sqlite) name.erase(0, kSqlitePrefix.size());
      // The name still carries the entry count: "sqlite_X/1000" has become "X/1000" here and is
      // looked up as "X". Names that FindOperation does not know are printed but not kept.
      const auto* info =
          tavrelo_bench::FindOperation(name.substr(0, name.find('/')));
      if (info == nullptr) continue;
      Measurement m;
      m.operation = info->operation;
      m.entries = static_cast<int>(run.counters.at("entries").value);
      m.fileBytes =
          static_cast<std::size_t>(run.counters.at("file_bytes").value);
      // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
      // second: 250 microseconds / 1e6 gives 0.00025 s.
      m.seconds = run.GetAdjustedRealTime() /
                  benchmark::GetTimeUnitMultiplier(run.time_unit);
      m.peakBytes = run.counters.at("peak_bytes").value;
      (sqlite ? sqliteMeasurements_ : measurements_).push_back(m);
    }
  }

  const std::vector<Measurement>& measurements() const { return measurements_; }
  const std::vector<Measurement>& sqliteMeasurements() const {
    return sqliteMeasurements_;
  }

 private:
  std::vector<Measurement> measurements_;
  std::vector<Measurement> sqliteMeasurements_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::string base = tavrelo_bench::MakeBenchDirectory();
  std::map<int, std::unique_ptr<EntryFileFixture>> fixtures;
  for (const int entries : tavrelo_bench::EntryCounts()) {
    fixtures[entries] = std::make_unique<EntryFileFixture>(
        tavrelo_bench::FixtureDirectory(base, entries), entries);
  }
  // Beside them, in directories of their own, the same entries in SQLite.
  std::map<int, std::unique_ptr<SqliteFixture>> sqliteFixtures;
  for (const int entries : tavrelo_bench::EntryCounts()) {
    sqliteFixtures[entries] = std::make_unique<SqliteFixture>(
        base + "/sqlite-n" + std::to_string(entries), entries);
  }

  // A save must cost no more because the directory holds other files: the
  // smallest fixture again, beside 100,000 of them.
  const int smallest = tavrelo_bench::EntryCounts().front();
  const std::string crowdedDirectory = base + "/crowded";
  auto crowded = std::make_unique<EntryFileFixture>(crowdedDirectory, smallest);
  for (int i = 0; i < 100000; ++i) {
    std::ofstream(crowdedDirectory + "/other-" + std::to_string(i));
  }

  countsMemory = tavrelo_bench::CounterSeesLibrary(*fixtures.rbegin()->second);
  std::printf("Allocation counter %s the library's allocations.\n",
              countsMemory ? "sees" : "does NOT see");

  for (auto& [entries, fixture] : fixtures) {
    for (const auto& info : tavrelo_bench::AllOperations()) {
      const std::string name =
          std::string(info.id) + "/" + std::to_string(entries);
      benchmark::RegisterBenchmark(name.c_str(), TimeCall<EntryFileFixture>,
                                   fixture.get(), info.operation)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (auto& [entries, fixture] : sqliteFixtures) {
    for (const auto& info : tavrelo_bench::AllOperations()) {
      if (!SqliteFixture::Measures(info.operation)) continue;
      const std::string name =
          std::string(kSqlitePrefix) + info.id + "/" + std::to_string(entries);
      benchmark::RegisterBenchmark(name.c_str(), TimeCall<SqliteFixture>,
                                   fixture.get(), info.operation)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }

  for (const Operation operation : {Operation::kAdd, Operation::kDeleteOne}) {
    const std::string name = std::string(tavrelo_bench::InfoOf(operation).id) +
                             "_beside_100000_files/" + std::to_string(smallest);
    benchmark::RegisterBenchmark(name.c_str(), TimeCall<EntryFileFixture>,
                                 crowded.get(), operation)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool hold = tavrelo_bench::PrintSummary(
      reporter.measurements(), true,
      "Native summary (real time per call; floors: open, read in pieces, "
      "close; and the same read copied to a new file, fsync, rename)");
  tavrelo_bench::PrintAgainstPeer(
      reporter.measurements(), reporter.sqliteMeasurements(), "SQLite",
      "Against SQLite (the same calls on the same entries: one table indexed "
      "on the group key, WAL, synchronous=FULL for changes, opened and "
      "closed in every call)");
  fixtures.clear();
  sqliteFixtures.clear();
  crowded.reset();
  tavrelo_bench::RemoveBenchDirectory(base);
  return hold ? 0 : 1;
}
