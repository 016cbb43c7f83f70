#pragma once

#include <iterator>
#include <utility>

#include "core/Types.h"

namespace knotfit {

/// Walks the items of a ring round and round: after the last comes the first, one wrap later.
/// The end of a full walk is therefore the first item with one wrap.
///
/// `Ring` is a small view that offers `size()`, `data()` and `operator[]`.
template <class Ring>
class RingIterator {
 public:
  using reference = decltype(std::declval<const Ring&>()[0]);
  using value_type = std::remove_cvref_t<reference>;
  using difference_type = int;
  using pointer = void;
  using iterator_category = std::bidirectional_iterator_tag;

  RingIterator() = default;
  RingIterator(Ring ring, int wraps, int index) : ring_(ring), position_(wraps * Size() + index) {}

  /// The item's place in the ring, and how often the walk has passed the seam to get there.
  int Index() const { return Size() == 0 ? 0 : FloorMod(position_, Size()); }
  int Wraps() const { return Size() == 0 ? 0 : FloorDiv(position_, Size()); }

  reference operator*() const { return ring_[Index()]; }

  RingIterator& operator+=(int steps) {
    position_ += steps;
    return *this;
  }
  RingIterator& operator-=(int steps) { return *this += -steps; }
  RingIterator& operator++() { return *this += 1; }
  RingIterator& operator--() { return *this -= 1; }
  RingIterator operator+(int steps) const { return RingIterator(*this) += steps; }
  RingIterator operator-(int steps) const { return RingIterator(*this) -= steps; }
  int operator-(const RingIterator& from) const { return position_ - from.position_; }

  bool operator==(const RingIterator& other) const {
    return position_ == other.position_ && ring_.data() == other.ring_.data();
  }

 private:
  int Size() const { return static_cast<int>(ring_.size()); }

  Ring ring_{};
  int position_ = 0;
};

}  // namespace knotfit
