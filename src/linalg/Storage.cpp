#include "linalg/Storage.h"

#include <limits>
#include <stdexcept>

#include "core/Notify.h"

namespace knotfit {

ElementMemory::ElementMemory(std::int64_t size) {
  if (size > std::numeric_limits<int>::max()) throw std::length_error("no memory");
  elements_.resize(static_cast<size_t>(size));
}

void RefuseReshaping(const char* where) {
  Fatal(where, "trying to change the geometry of a reference");
}

}  // namespace knotfit
