// The test seam shared by both backends: the fault counter, the switches
// and the log of a save's calls.
#include "common/fault_injection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

namespace tavrelo::platform {
namespace {

std::atomic<int> failingCall{0};  // 0: nothing armed
std::atomic<int> armedKind{0};
std::atomic<int> callsMade{0};
std::atomic<bool> failPersistently{false};
std::atomic<bool> locksMissing{false};
std::atomic<bool> olderWindows{false};
std::atomic<bool> olderRename{false};
std::atomic<unsigned long> newerRenameAnswer{0};
std::atomic<bool> cachedNotFound{false};

// A fixed log: recording allocates nothing, so it changes no errno, no last
// error and no count of allocations.
std::array<FileCallRecord, 512> fileCalls;
std::atomic<std::size_t> fileCallsMade{0};

}  // namespace

void InjectFaultAtCall(int callNumber, bool persistent, FallibleCall kind) {
  failingCall.store(0);
  failPersistently.store(persistent);
  armedKind.store(static_cast<int>(kind));
  callsMade.store(0);
  failingCall.store(callNumber);
}

void ClearInjectedFaults() {
  failingCall.store(0);
  callsMade.store(0);
}

int FallibleCallsMade() { return callsMade.load(); }

bool ShouldInjectFault(FallibleCall kind) {
  // Unarmed (always, outside the tests) no shared counter is written: the
  // reading calls of many threads stay out of each other's cache lines.
  const int armed = failingCall.load(std::memory_order_relaxed);
  if (armed == 0) return false;
  if (armedKind.load(std::memory_order_relaxed) != static_cast<int>(kind)) {
    return false;
  }
  const int call = callsMade.fetch_add(1, std::memory_order_relaxed) + 1;
  return call == armed || (failPersistently.load() && call > armed);
}

void SimulateMissingFileLocks(bool missing) { locksMissing.store(missing); }

bool FileLocksSimulatedMissing() {
  return locksMissing.load(std::memory_order_relaxed);
}

void SimulateOlderWindows(bool older) { olderWindows.store(older); }

bool OlderWindowsSimulated() {
  return olderWindows.load(std::memory_order_relaxed);
}

void SimulateOlderRename(bool older) { olderRename.store(older); }

bool OlderRenameSimulated() {
  return olderRename.load(std::memory_order_relaxed);
}

void SimulateNewerRenameAnswer(unsigned long error) {
  newerRenameAnswer.store(error);
}

unsigned long NewerRenameAnswer() {
  return newerRenameAnswer.load(std::memory_order_relaxed);
}

void SimulateCachedNotFound(bool cached) { cachedNotFound.store(cached); }

bool CachedNotFoundSimulated() {
  return cachedNotFound.load(std::memory_order_relaxed);
}

namespace detail {

std::atomic<bool> recordingFileCalls{false};

void AppendFileCall(FileCall call, bool succeeded) noexcept {
  const std::size_t at = fileCallsMade.fetch_add(1);
  if (at < fileCalls.size()) fileCalls[at] = {call, succeeded};
}

}  // namespace detail

void RecordFileCalls(bool on) {
  detail::recordingFileCalls.store(false);
  fileCallsMade.store(0);
  detail::recordingFileCalls.store(on);
}

std::vector<FileCallRecord> RecordedFileCalls() {
  const std::size_t kept = std::min(fileCallsMade.load(), fileCalls.size());
  return std::vector<FileCallRecord>(fileCalls.begin(),
                                     fileCalls.begin() + kept);
}

}  // namespace tavrelo::platform
