// The fault-injection counter shared by both backends.
#include "platform/fault_injection.h"

#include <atomic>

namespace tavrelo::platform {
namespace {

std::atomic<unsigned> callsMade{0};  // wraps harmlessly in production
std::atomic<int> failingCall{0};     // 0: nothing armed
std::atomic<bool> failPersistently{false};
std::atomic<bool> locksMissing{false};
std::atomic<bool> olderWindows{false};

}  // namespace

void InjectFaultAtCall(int callNumber, bool persistent) {
  failPersistently.store(persistent);
  callsMade.store(0);
  failingCall.store(callNumber);
}

void ClearInjectedFaults() {
  failingCall.store(0);
  callsMade.store(0);
}

int FallibleCallsMade() { return static_cast<int>(callsMade.load()); }

bool ShouldInjectFault() {
  const int armed = failingCall.load(std::memory_order_relaxed);
  const unsigned call = callsMade.fetch_add(1, std::memory_order_relaxed) + 1;
  if (armed == 0) return false;
  const auto armedCall = static_cast<unsigned>(armed);
  return call == armedCall || (failPersistently.load() && call > armedCall);
}

void SimulateMissingFileLocks(bool missing) { locksMissing.store(missing); }

bool FileLocksSimulatedMissing() {
  return locksMissing.load(std::memory_order_relaxed);
}

void SimulateOlderWindows(bool older) { olderWindows.store(older); }

bool OlderWindowsSimulated() {
  return olderWindows.load(std::memory_order_relaxed);
}

}  // namespace tavrelo::platform
