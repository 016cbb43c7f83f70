#pragma once

#include <algorithm>
#include <span>
#include <type_traits>
#include <vector>

#include "core/Notify.h"
#include "surfaces/RingIterator.h"
#include "surfaces/Surface.h"

namespace knotfit {

/// A row that stands outside any net.
template <class T>
using ElementArray = std::vector<T>;

/// A view of fixed length onto a row of a control net or onto an ElementArray; `T` is const for a
/// row that is only read. Assignment writes the elements; it does not rebind the view.
template <class T>
class FixContainerProxy {
 public:
  using Element = std::remove_const_t<T>;
  using Iterator = RingIterator<std::span<T>>;

  /// `owner` is the surface whose caches an assignment makes stale, if there is one.
  explicit FixContainerProxy(std::span<T> elements, Surface* owner = nullptr)
      : elements_(elements), owner_(owner) {}
  FixContainerProxy(const FixContainerProxy&) = default;

  FixContainerProxy& operator=(const FixContainerProxy& other) {
    return this == &other ? *this : *this = std::span<const Element>(other);
  }

  /// A source of another length is ignored.
  FixContainerProxy& operator=(std::span<const Element> source) {
    if (source.size() != elements_.size()) {
      Notify("operator=", kError, "size doesn't match  -> call ignored");
      return *this;
    }
    if (source.data() != elements_.data()) {
      std::copy(source.begin(), source.end(), elements_.begin());
    }
    if (owner_ != nullptr) owner_->InvalidateCaches();
    return *this;
  }

  operator std::span<const Element>() const { return elements_; }

  int size() const { return static_cast<int>(elements_.size()); }
  T& operator[](int index) const { return elements_[index]; }
  Iterator begin() const { return Iterator(elements_, 0, 0); }
  Iterator end() const { return Iterator(elements_, 1, 0); }

 private:
  std::span<T> elements_;
  Surface* owner_;
};

}  // namespace knotfit
