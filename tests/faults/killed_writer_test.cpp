// A writer killed at random moments while it saves a large entry file: the
// file always holds the old or the new entries in full, and what the writer
// left beside it goes with the next save.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#ifdef _WIN32
#include <thread>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "fault_support.h"

namespace tavrelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 3000;
#ifdef _WIN32
constexpr int kRounds = 30;  // each round starts a process, slow under Wine
constexpr int kEnoughRounds = 10;
#else
constexpr int kRounds = 300;
constexpr int kEnoughRounds = 50;
#endif
// Keeps the test short on a slow disk; the rounds done are reported.
constexpr auto kTimeBudget = std::chrono::seconds(40);

// Starts a writer that adds and deletes the victim entry in a loop, lets it
// run for `delay` and kills it.
#ifdef _WIN32
void RunAndKillWriter(const ScratchDirectory& scratch, int round,
                      std::chrono::microseconds delay) {
  const ScratchDirectory signals;
  const auto ready = signals.path() / ("ready-" + std::to_string(round));
  ChildProcess writer({"--writer-child", scratch.Narrow(), ready.string()});
  ASSERT_TRUE(writer.started());
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(ready)) {
    ASSERT_LT(Clock::now(), giveUp) << "the writer did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(delay);
  writer.Kill();
  EXPECT_EQ(writer.Wait(), ChildProcess::kKilledExitCode)
      << "the writer stopped by itself";
}
#else
void RunAndKillWriter(const ScratchDirectory& scratch, int,
                      std::chrono::microseconds delay) {
  const std::u16string directory = scratch.Wide();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Start from the old content, so that the file is always one of two.
    if (CountGroup(directory, u"V") > 0) DeleteVictim(directory);
    AddAndDeleteVictimForever(directory);
  }
  ::usleep(static_cast<useconds_t>(delay.count()));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
}
#endif

TEST(KilledWriter, FileIsOldOrNew) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  const std::string before = ManyEntries(kEntries);
  const std::string after = before + VictimLines();
  scratch.WriteFile("mlovrtq.dat", before);

  // Kill moments spread over a few saves' time, measured here.
  const auto start = Clock::now();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(AddVictim(directory), 0);
    ASSERT_EQ(DeleteVictim(directory), 1);
  }
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
                            Clock::now() - start) /
                        8;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, 3 * saveTime.count() + 100);

  int rounds = 0;
  int leftovers = 0;
  std::size_t temporaryFilesSeen = 0;
  const auto deadline = Clock::now() + kTimeBudget;
  for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
    RunAndKillWriter(scratch, rounds, std::chrono::microseconds(delay(random)));
    if (HasFatalFailure()) return;

    const std::string now = scratch.ReadFile("mlovrtq.dat");
    ASSERT_TRUE(now == before || now == after)
        << "round " << rounds << ": a file of " << now.size() << " bytes";
    ASSERT_EQ(CountGroup(directory, u"K"), kEntries) << "round " << rounds;
    const std::size_t temporary = TemporaryFiles(scratch).size();
    if (temporary > temporaryFilesSeen) ++leftovers;
    temporaryFilesSeen = temporary;
  }
  EXPECT_GE(rounds, kEnoughRounds) << "too few rounds to mean anything";

  // A killed writer leaves at most the one temporary file and the lock file,
  // whatever the number of kills, and the next save takes both away.
  EXPECT_LE(TemporaryFiles(scratch).size(), 2u);
  const bool victimThere = scratch.ReadFile("mlovrtq.dat") == after;
  EXPECT_EQ(victimThere ? DeleteVictim(directory) : AddVictim(directory),
            victimThere ? 1 : 0);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));

  RecordProperty("kills", rounds);
  RecordProperty("rounds_leaving_temporary_files", leftovers);
  std::printf(
      "[ figures  ] %d kills survived, %d left a temporary file, save of "
      "%zu bytes takes %lld us\n",
      rounds, leftovers, after.size(),
      static_cast<long long>(saveTime.count()));
}

}  // namespace
}  // namespace tavrelo::testing
