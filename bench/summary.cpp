// The results table of both harnesses and the check of the speed and memory
// goals against it; and the table of the same calls against a peer store.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workload.h"

namespace tavrelo_bench {
namespace {

constexpr double kFloorRatioGoal = 2.0;
// Reading small files, and every call of the DLL under Windows.
constexpr double kSmallFileRatioGoal = 1.5;
constexpr double kLinearGoal = 1.5;
// Every call makes its floor's system calls and more, so a call measured
// below its floor, by more than the noise of medians, shows a floor that
// does more than the least the system can do.
constexpr double kBelowFloorNoise = 0.9;
constexpr double kMiB = 1024.0 * 1024.0;

// Picks the unit from the unrounded value, so 0.000025 s prints as "25.00 us", while a time a hair
// below a limit can still round up to "1000.0 ns".
std::string Duration(double seconds) {
  char buffer[32];
  if (seconds < 1e-6) {
    std::snprintf(buffer, sizeof buffer, "%.1f ns", seconds * 1e9);
  } else if (seconds < 1e-3) {
    std::snprintf(buffer, sizeof buffer, "%.2f us", seconds * 1e6);
  } else if (seconds < 1.0) {
    std::snprintf(buffer, sizeof buffer, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  }
  return buffer;
}

// A negative count stands for "not measured" and gives "n/a". Units change at ten times their size
// to keep small values exact: 10,239 prints as bytes, 10,240 as "10.0 KiB".
std::string Bytes(double bytes) {
  char buffer[32];
  if (bytes < 0) return "n/a";
  if (bytes < 10 * 1024.0) {
    std::snprintf(buffer, sizeof buffer, "%.0f B", bytes);
  } else if (bytes < 10 * kMiB) {
    std::snprintf(buffer, sizeof buffer, "%.1f KiB", bytes / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f MiB", bytes / kMiB);
  }
  return buffer;
}

bool IsFloor(Operation operation) {
  return operation == Operation::kReadFloor ||
         operation == Operation::kWriteFloor;
}

// The floor has to be tested as well as changesFile: deleting a name that is missing leaves the
// file as it was, yet is compared with the write floor and so is no query.
bool IsQuery(Operation operation) {
  return !IsFloor(operation) && !InfoOf(operation).changesFile &&
         InfoOf(operation).floor == Operation::kReadFloor;
}

// Goes by the floor and not by changesFile, so that kDeleteNone is held to the goal for changes.
bool IsChange(Operation operation) {
  return !IsFloor(operation) &&
         InfoOf(operation).floor == Operation::kWriteFloor;
}

// Prints one goal line per missed case, or one line that it holds.
class GoalReport {
 public:
  // Keeps the pointer, not a copy, so the goal text must outlive the report; the string literals
  // passed in PrintSummary do.
  GoalReport(const char* goal, bool check) : goal_(goal), check_(check) {}

  // A NaN ratio compares false with every limit, so a case whose floor was not measured arrives
  // here as a miss.
  void Case(bool holds, const std::string& detail) {
    ++cases_;
    if (!holds) misses_.push_back(detail);
  }

  // Capitals mark a goal that counts, lower case one that is for information. A goal without cases
  // prints "no data" and returns true, since it has no misses; an unchecked goal returns true
  // whatever it missed.
  bool Finish() {
    const char* verdict = misses_.empty() ? "HOLDS" : "MISSED";
    if (!check_) verdict = misses_.empty() ? "holds" : "missed";
    if (cases_ == 0) verdict = "no data";
    std::printf("  %-7s %s\n", verdict, goal_);
    for (const std::string& miss : misses_) {
      std::printf("            %s\n", miss.c_str());
    }
    return misses_.empty() || !check_;
  }

 private:
  const char* goal_;
  bool check_;
  std::vector<std::string> misses_;
  int cases_ = 0;
};

}  // namespace

bool PrintSummary(const std::vector<Measurement>& measurements, bool checkGoals,
                  const char* title) {
  std::map<std::pair<int, Operation>, Measurement> table;
  std::map<int, std::size_t> fileBytes;
  for (const Measurement& m : measurements) {
    table[{m.entries, m.operation}] = m;
    fileBytes[m.entries] = m.fileBytes;
  }
  const auto find = [&](int entries,
                        Operation operation) -> const Measurement* {
    const auto it = table.find({entries, operation});
    return it == table.end() ? nullptr : &it->second;
  };
  const auto ratio = [&](const Measurement& m) {
    const Measurement* floor = find(m.entries, InfoOf(m.operation).floor);
    return floor != nullptr && floor->seconds > 0 ? m.seconds / floor->seconds
                                                  : NAN;
  };

  std::printf("\n%s\n", title);
  std::printf("%-34s %8s %10s %11s %11s %8s %11s %9s\n", "call", "entries",
              "file", "time", "per entry", "x floor", "peak mem", "x file");
  for (const auto& [entries, bytes] : fileBytes) {
    for (const OperationInfo& info : AllOperations()) {
      const Measurement* m = find(entries, info.operation);
      if (m == nullptr) continue;
      char ratioText[16] = "";
      if (!IsFloor(m->operation)) {
        std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio(*m));
      }
      char peakRatio[16] = "";
      if (m->peakBytes >= 0 && bytes > 0) {
        std::snprintf(peakRatio, sizeof peakRatio, "%.2f",
                      m->peakBytes / static_cast<double>(bytes));
      }
      std::printf("%-34s %8d %10s %11s %11s %8s %11s %9s\n", info.label,
                  entries, Bytes(static_cast<double>(bytes)).c_str(),
                  Duration(m->seconds).c_str(),
                  Duration(m->seconds / entries).c_str(), ratioText,
                  Bytes(m->peakBytes).c_str(), peakRatio);
    }
    std::printf("\n");
  }

  std::printf("Goals%s:\n", checkGoals ? "" : " (for information only here)");
  bool allHold = true;
  char detail[256];

  GoalReport floors(
      "every call >= 0.9x its floor (a floor does no more than its call)",
      checkGoals);
  GoalReport queries(
      "counting and fetching <= 2x the read floor at 10,000 "
      "and 100,000 entries",
      checkGoals);
  GoalReport smallQueries(
      "counting and fetching <= 1.5x the read floor at 10 to 1,000 entries",
      checkGoals);
  // What the DLL aims at under Windows; natively for information only.
  GoalReport everyCall(
      "every call <= 1.5x its floor at every size (the goal for the DLL)",
      false);
  GoalReport changes(
      "adding and deleting <= 2x the write floor at 1,000 "
      "entries and above",
      checkGoals);
  GoalReport linear("time per entry at 100,000 <= 1.5x that at 1,000",
                    checkGoals);
  GoalReport memory("peak memory of a call <= 2x the file size + 1 MiB",
                    checkGoals);
  bool memoryMeasured = false;
  for (const auto& [where, m] : table) {
    if (IsFloor(m.operation)) continue;
    const char* label = InfoOf(m.operation).label;
    const double r = ratio(m);
    char ratioDetail[256];
    std::snprintf(ratioDetail, sizeof ratioDetail, "%s at %d: %.2fx", label,
                  m.entries, r);
    floors.Case(r >= kBelowFloorNoise, ratioDetail);
    if (IsQuery(m.operation) && m.entries >= 10'000) {
      queries.Case(r <= kFloorRatioGoal, ratioDetail);
    }
    if (IsQuery(m.operation) && m.entries <= 1'000) {
      smallQueries.Case(r <= kSmallFileRatioGoal, ratioDetail);
    }
    everyCall.Case(r <= kSmallFileRatioGoal, ratioDetail);
    if (IsChange(m.operation) && m.entries >= 1'000) {
      changes.Case(r <= kFloorRatioGoal, ratioDetail);
    }
    if (m.entries == 100'000) {
      if (const Measurement* small = find(1'000, m.operation)) {
        const double growth =
            (m.seconds / m.entries) / (small->seconds / small->entries);
        std::snprintf(detail, sizeof detail,
                      "%s: %s per entry at 100,000 vs %s at 1,000 (%.2fx)",
                      label, Duration(m.seconds / m.entries).c_str(),
                      Duration(small->seconds / small->entries).c_str(),
                      growth);
        linear.Case(growth <= kLinearGoal, detail);
      }
    }
    if (m.peakBytes >= 0) {
      memoryMeasured = true;
      const double limit = 2.0 * static_cast<double>(m.fileBytes) + kMiB;
      std::snprintf(detail, sizeof detail, "%s at %d: peak %s, limit %s", label,
                    m.entries, Bytes(m.peakBytes).c_str(),
                    Bytes(limit).c_str());
      memory.Case(m.peakBytes <= limit, detail);
    }
  }
  allHold &= floors.Finish();
  allHold &= queries.Finish();
  allHold &= smallQueries.Finish();
  everyCall.Finish();
  allHold &= changes.Finish();
  allHold &= linear.Finish();
  if (memoryMeasured) {
    allHold &= memory.Finish();
  } else {
    std::printf("  n/a     peak memory: not measured in this build\n");
  }
  std::fflush(stdout);
  return allHold;
}

// Compares only calls that both sides measured at the same entry count. The maps hold pointers
// into the two vectors, which must stay unchanged until the function returns.
void PrintAgainstPeer(const std::vector<Measurement>& ours,
                      const std::vector<Measurement>& peer,
                      const char* peerName, const char* title) {
  std::map<std::pair<int, Operation>, const Measurement*> theirs;
  std::map<int, std::pair<std::size_t, std::size_t>> sizes;  // ours, theirs
  for (const Measurement& m : peer) {
    theirs[{m.entries, m.operation}] = &m;
    // Entered for each peer size, even one that has no match in ours; the first half then stays 0
    // and the size list below skips it.
    sizes[m.entries].second = m.fileBytes;
  }
  std::map<std::pair<int, Operation>, const Measurement*> ordered;
  for (const Measurement& m : ours) {
    if (theirs.count({m.entries, m.operation}) == 0) continue;
    ordered[{m.entries, m.operation}] = &m;
    sizes[m.entries].first = m.fileBytes;
  }
  if (ordered.empty()) return;

  const std::string ratioHeader = std::string("ours/") + peerName;
  std::printf("\n%s\n", title);
  std::printf("%-34s %8s %11s %11s %12s  %s\n", "call", "entries", "ours",
              peerName, ratioHeader.c_str(), "ours is");
  int lastEntries = -1;
  for (const auto& [where, m] : ordered) {
    if (lastEntries >= 0 && where.first != lastEntries) std::printf("\n");
    lastEntries = where.first;
    // The lookup can't throw, as a key enters the ordered map only if the peer has it.
    const Measurement& other = *theirs.at(where);
    const double ratio = m->seconds / other.seconds;
    char verdict[32];
    // Turns the ratio over when ours is faster so that the factor is at least 1: 0.25 reads "4.0x
    // faster", 2.5 reads "2.5x slower", and a tie "1.0x faster".
    std::snprintf(verdict, sizeof verdict, "%.1fx %s",
                  ratio <= 1 ? 1 / ratio : ratio,
                  ratio <= 1 ? "faster" : "slower");
    std::printf("%-34s %8d %11s %11s %12.3f  %s\n", InfoOf(m->operation).label,
                m->entries, Duration(m->seconds).c_str(),
                Duration(other.seconds).c_str(), ratio, verdict);
  }
  std::printf("\nSizes:\n");
  for (const auto& [entries, size] : sizes) {
    if (size.first == 0) continue;
    std::printf("  %8d entries: entry file %s, %s %s\n", entries,
                Bytes(static_cast<double>(size.first)).c_str(), peerName,
                Bytes(static_cast<double>(size.second)).c_str());
  }
  std::fflush(stdout);
}

}  // namespace tavrelo_bench
