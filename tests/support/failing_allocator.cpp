// Global operator new and delete over malloc, with an armed failure.
#include "support/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavrelo::testing {
namespace {

std::atomic<long> failingAllocation{0};  // 0: nothing armed
std::atomic<long> allocationsMade{0};
std::atomic<long> allocationsFailed{0};
std::atomic<bool> failPersistently{false};
std::atomic<std::size_t> largestAllocation{0};

bool ShouldFail() {
  const long armed = failingAllocation.load(std::memory_order_relaxed);
  if (armed == 0) return false;
  // With 3 armed, two calls pass and the third fails; the fourth fails too only when the failure
  // is persistent.
  const long made = allocationsMade.fetch_add(1) + 1;
  if (made == armed || (failPersistently.load() && made > armed)) {
    allocationsFailed.fetch_add(1);
    return true;
  }
  return false;
}

void* Allocate(std::size_t size) noexcept {
  std::size_t largest = largestAllocation.load(std::memory_order_relaxed);
  while (size > largest &&
         !largestAllocation.compare_exchange_weak(largest, size)) {
  }
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* pointer = Allocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

void FailAllocationAt(long allocationNumber, bool persistent) {
  failPersistently.store(persistent);
  allocationsMade.store(0);
  allocationsFailed.store(0);
  // Stored last: while this is 0, ShouldFail returns before it touches the counts just reset.
  failingAllocation.store(allocationNumber);
}

// A result of 0 means that no allocation reached the armed number.
long StopFailingAllocations() {
  failingAllocation.store(0);
  return allocationsFailed.load();
}

std::size_t TakeLargestAllocation() { return largestAllocation.exchange(0); }

}  // namespace tavrelo::testing

using tavrelo::testing::AllocateOrThrow;

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tavrelo::testing::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tavrelo::testing::Allocate(size);
}
// free fits here because each new above takes its memory from malloc.
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
