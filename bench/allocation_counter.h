// Counts the bytes live on the heap, to find the peak one call needs.
#pragma once

#include <cstddef>

namespace tavrelo_bench::allocations {

// Bytes allocated through operator new and not yet freed.
std::size_t Live();

// The highest Live() since the last ResetPeak().
std::size_t Peak();

// Starts a new peak from what is live now.
void ResetPeak();

}  // namespace tavrelo_bench::allocations
