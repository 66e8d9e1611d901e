// A replacement of the global operator new that can fail the Nth allocation
// from a given moment, so that a test can walk every allocation of a call.
// Linked only into the programs that use it.
#pragma once

#include <cstddef>

namespace tavrelo::testing {

// Makes the `allocationNumber`-th allocation from now on fail (counted from
// 1), and every later one too when `persistent`.
void FailAllocationAt(long allocationNumber, bool persistent);

// Disarms the failure; returns how many allocations failed while armed.
long StopFailingAllocations();

// The size of the largest allocation asked for since the last call (or
// since the program began), failed or not; starts over from zero.
std::size_t TakeLargestAllocation();

}  // namespace tavrelo::testing
