#pragma once

#include <compare>
#include <iterator>
#include <type_traits>
#include <utility>

namespace knotfit {

/// A position in the endless, periodic sequence that a ControlVector stands for. `Container` is
/// that vector's type, const for reading only. The vector must outlive the iterator.
template <class Container>
class CyclicIterator {
 public:
  using Element = typename Container::Element;
  using Shifted = typename Container::Shifted;

  /// The element at a position, for reading and writing.
  class Reference : public Shifted {
   public:
    Reference(Container& vector, int index)
        : Shifted(vector[index]), vector_(&vector), index_(index) {}
    Reference(const Reference&) = default;

    /// See ControlVector::Set.
    Reference& operator=(const Element& value) {
      vector_->Set(index_, value);
      return *this;
    }
    Reference& operator=(const Reference& other) { return *this = other.Value(); }

    /// Becomes (1 - t) this + t other. With t = 0 even a flat stays as it is.
    Reference& AffinComb(double t, const Element& other) {
      return t == 0.0 ? *this : *this = this->Value().AffinComb(t, other);
    }

   private:
    Container* vector_;
    int index_;
  };

  using iterator_category = std::random_access_iterator_tag;
  using value_type = Shifted;
  using difference_type = int;
  using pointer = void;
  using reference = std::conditional_t<std::is_const_v<Container>, Shifted, Reference>;

  CyclicIterator() = default;
  CyclicIterator(Container& vector, int index) : vector_(&vector), index_(index) {}

  reference operator*() const { return Reference(*vector_, index_); }
  reference operator[](int steps) const { return *(*this + steps); }

  CyclicIterator& operator+=(int steps) { return *this = *this + steps; }
  CyclicIterator& operator-=(int steps) { return *this = *this - steps; }
  CyclicIterator& operator++() { return *this += 1; }
  CyclicIterator& operator--() { return *this -= 1; }
  CyclicIterator operator+(int steps) const { return {*vector_, index_ + steps}; }
  CyclicIterator operator-(int steps) const { return {*vector_, index_ - steps}; }
  int operator-(const CyclicIterator& other) const { return index_ - other.index_; }

  auto operator<=>(const CyclicIterator&) const = default;

 private:
  Container* vector_ = nullptr;
  int index_ = 0;
};

}  // namespace knotfit
