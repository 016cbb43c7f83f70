// Replaces the global allocation functions, to count what the library takes from the heap.

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Harness.h"

namespace {

std::size_t allocations = 0;
std::size_t heldBytes = 0;
std::size_t peakBytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(std::max<std::size_t>(size, 1));
  if (!block) throw std::bad_alloc();
  ++allocations;
  heldBytes += malloc_usable_size(block);
  peakBytes = std::max(peakBytes, heldBytes);
  return block;
}

void operator delete(void* block) noexcept {
  heldBytes -= malloc_usable_size(block);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace knotfit::bench {

double CountAllocations(const Work& work) {
  const std::size_t before = allocations;
  work();
  return static_cast<double>(allocations - before);
}

double PeakBytes(const Work& work) {
  const std::size_t before = peakBytes = heldBytes;
  work();
  return static_cast<double>(peakBytes - before);
}

}  // namespace knotfit::bench
