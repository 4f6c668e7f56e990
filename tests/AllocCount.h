#pragma once
// The allocation counter of tests/AllocCounter.h seen from the other files of the same binary.

namespace zvtest {

// Starts counting from zero.
void StartCountingAllocations();
// Stops counting; the allocations since the start.
long StopCountingAllocations();

}  // namespace zvtest
