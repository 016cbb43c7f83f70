#pragma once

#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "core/ListIO.h"
#include "core/Types.h"
#include "curves/Curve.h"
#include "curves/CyclicIterator.h"
#include "geometry/ShiftedValue.h"

namespace knotfit {

/// The control elements of a curve: points, flats or plain numbers.
///
/// Indices continue periodically beyond the stored elements, which takes a Period() of at least 1.
/// With the overlap marker set, the last element is the first one of the next period, and each
/// period is the one before it translated by PeriodShift().
///
/// Every change invalidates the caches of the owning curve, if there is one. Copies, assignment and
/// exchange carry the marker and the elements, but never the owner.
template <class T>
class ControlVector {
 public:
  using Element = T;
  using Shifted = ShiftedValue<T>;
  using iterator = CyclicIterator<ControlVector>;
  using const_iterator = CyclicIterator<const ControlVector>;

  ControlVector() = default;
  explicit ControlVector(int count, const T& value = T()) : elements_(count, value) {}
  explicit ControlVector(std::vector<T> elements) : elements_(std::move(elements)) {}
  ControlVector(std::initializer_list<T> elements) : elements_(elements) {}

  ControlVector(const ControlVector& other)
      : elements_(other.elements_), overlap_(other.overlap_) {}
  ControlVector(ControlVector&& other) noexcept { swap(other); }
  ControlVector& operator=(ControlVector other) noexcept {
    swap(other);
    return *this;
  }

  void swap(ControlVector& other) noexcept {
    Edit().swap(other.Edit());
    std::swap(overlap_, other.overlap_);
  }

  void SetOwner(Curve* owner) { owner_ = owner; }

  int size() const { return static_cast<int>(elements_.size()); }
  bool empty() const { return elements_.empty(); }

  /// The stored elements, the overlap element among them.
  std::span<const T> Elements() const { return elements_; }
  const T& Stored(int index) const { return elements_[index]; }

  /// The same for writing. Do not keep the span across an evaluation of the owner.
  std::span<T> EditElements() { return Edit(); }

  bool HasOverlap() const { return overlap_; }
  void SetOverlap(bool overlap) {
    Edit();
    overlap_ = overlap;
  }

  /// The number of distinct elements.
  int Period() const { return size() - overlap_; }

  /// The last element less the first: zero for flats.
  DifferenceOf<T> PeriodShift() const { return elements_.back() - elements_.front(); }

  Shifted operator[](int index) const {
    if (IsStored(index)) return {&elements_[index]};
    // Of the two elements that stand for the seam, take the one that needs the smaller shift.
    const int first = index < 0 ? 0 : overlap_;
    const T* element = &elements_[first + FloorMod(index - first, Period())];
    if (!overlap_) return {element};
    return {element, PeriodShift() * static_cast<double>(FloorDiv(index - first, Period())), true};
  }

  /// `value = (*this)[index].Value()`, within the storage that `value` has.
  void Get(int index, T& value) const {
    if (IsStored(index)) {
      value = elements_[index];
    } else {
      const Shifted source = (*this)[index];
      value = *source.element;
      if (source.shifted) value += source.shift;
    }
  }

  /// Stores `value`, less the shift of the period in which `index` lies.
  void Set(int index, T value) {
    const Shifted target = (*this)[index];
    if (target.shifted) value -= target.shift;
    Edit()[target.element - elements_.data()] = std::move(value);
  }

  /// From begin() to end() lie the stored elements, unshifted.
  iterator begin() { return {*this, 0}; }
  iterator end() { return {*this, size()}; }
  const_iterator begin() const { return {*this, 0}; }
  const_iterator end() const { return {*this, size()}; }

  void Reserve(int count) { elements_.reserve(count); }
  void Append(T value) { Edit().push_back(std::move(value)); }

  /// Removes the elements and keeps the marker.
  void Clear() { Edit().clear(); }

  /// Inserts `count` copies of `value` at end(), or else before the stored element that `position`
  /// stands for.
  void Insert(iterator position, int count, const T& value) {
    const auto index = position == end() ? size() : (*position).element - elements_.data();
    Edit().insert(elements_.begin() + index, count, value);
  }

  /// Moves the periodic sequence `count` places towards the end if `direction` is negative, and
  /// towards the front otherwise.
  void Rotate(int direction, int count) {
    if (Period() < 1) return;
    std::vector<T> rotated(elements_.size());
    for (int i = 0; i < size(); ++i) Get(direction < 0 ? i - count : i + count, rotated[i]);
    Edit().swap(rotated);
  }

 private:
  bool IsStored(int index) const { return index >= 0 && index < size(); }

  std::vector<T>& Edit() {
    if (owner_ != nullptr) owner_->InvalidateCaches();
    return elements_;
  }

  std::vector<T> elements_;
  bool overlap_ = false;
  Curve* owner_ = nullptr;
};

/// Writes the count and the stored points or flats. The marker is no part of the form.
template <class T>
std::ostream& operator<<(std::ostream& out, const ControlVector<T>& vector) {
  IsDecorated(out) ? out << '<' << vector.size() << ">\n(" : WriteInt(out, vector.size());
  WriteList(out, vector.size(), ",\n", "", [&](int i) { out << vector.Stored(i); });
  WriteDecoration(out, ")");
  return IsBinary(out) ? out : out << std::endl;
}

/// Replaces the elements and keeps the marker. After a failure, those read so far remain.
template <class T>
std::istream& operator>>(std::istream& in, ControlVector<T>& vector) {
  const auto matchOnAnyLine = [&in](const char* text) {
    if (IsDecorated(in)) MatchToken(in >> std::ws, text);
  };
  matchOnAnyLine("<");
  const int count = ReadCount(in);
  ReadDecoration(in, ">");
  matchOnAnyLine("(");

  vector.Clear();
  ReadList(in, count, [&](int) {
    if (IsDecorated(in)) in >> std::ws;
    T element;
    in >> element;
    vector.Append(std::move(element));
  });
  if (count == 0) ReadDecoration(in, ")");
  return in && !IsBinary(in) ? MatchToken(in, "\n") : in;
}

}  // namespace knotfit
