#pragma once

#include <algorithm>
#include <concepts>
#include <initializer_list>
#include <span>

namespace knotfit {

/// The storage of points and vectors: exactly N doubles, zero by default.
template <int N>
class CoordinateArray {
 public:
  CoordinateArray() = default;

  template <std::convertible_to<double>... Values>
  requires(sizeof...(Values) == N) explicit(N == 1) CoordinateArray(Values... values)
      : values_{static_cast<double>(values)...} {}

  /// Copies the first N of `values`, which must hold that many.
  explicit CoordinateArray(std::span<const double> values) {
    std::copy_n(values.data(), N, values_);
  }

  static constexpr int size() { return N; }
  double* data() { return values_; }
  const double* data() const { return values_; }

  /// Nothing to do for a fixed size; lets generic code grow a run-time array.
  void Extend(int /*count*/, double /*value*/) {}

 private:
  double values_[N] = {};
};

/// The storage for a dimension chosen at run time, empty by default. Up to kInlineSize coordinates
/// live in the object itself, so that planar and spatial data never touch the heap.
template <>
class CoordinateArray<0> {
 public:
  static constexpr int kInlineSize = 3;

  CoordinateArray() = default;
  CoordinateArray(int count, double value) { Extend(count, value); }
  CoordinateArray(int count, const double* values) { assign(values, values + count); }
  CoordinateArray(std::initializer_list<double> values) { assign(values.begin(), values.end()); }
  explicit CoordinateArray(std::span<const double> values)
      : CoordinateArray(static_cast<int>(values.size()), values.data()) {}

  CoordinateArray(const CoordinateArray& other) { *this = other; }
  CoordinateArray(CoordinateArray&& other) noexcept { Take(other); }

  CoordinateArray& operator=(const CoordinateArray& other) {
    if (IsInline() && other.IsInline()) {
      storage_ = other.storage_;
      size_ = other.size_;
    } else {
      assign(other.data(), other.data() + other.size_);
    }
    return *this;
  }

  CoordinateArray& operator=(CoordinateArray&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }

  ~CoordinateArray() { Release(); }

  int size() const { return size_; }
  double* data() { return IsInline() ? storage_.local : storage_.heap; }
  const double* data() const { return IsInline() ? storage_.local : storage_.heap; }

  /// Takes the length and the values of [first, last). Allocates only if the length changes.
  void assign(const double* first, const double* last);

  /// Grows to `count` coordinates by appending `value`. Never shrinks.
  void Extend(int count, double value) {
    if (count > size_) Grow(count, value);
  }

 private:
  union Storage {
    double local[kInlineSize];
    double* heap;  // owned, of size_ doubles
  };

  bool IsInline() const { return size_ <= kInlineSize; }

  void Take(CoordinateArray& other) {
    storage_ = other.storage_;
    size_ = other.size_;
    other.size_ = 0;
  }

  void Release() {
    if (!IsInline()) Free(storage_.heap);
  }

  static void Free(double* heap);
  void Grow(int count, double value);
  /// Becomes `count` coordinates: `values`, which may be its own, followed by `padding`.
  void Rebuild(int count, std::span<const double> values, double padding);

  Storage storage_ = {};
  int size_ = 0;
};

/// Calls `visit(a[i], b[i])` for each coordinate of `a`. Coordinates that `b` lacks read as
/// `missing`.
template <class Array, int N, class Visit>
inline void ForEachPair(Array& a, const CoordinateArray<N>& b, Visit visit, double missing = 0.0) {
  // Where the size is a constant, the loop unrolls and the test for inline storage folds away.
  constexpr int kUsualSize = N > 0 ? N : CoordinateArray<0>::kInlineSize;
  if (a.size() == kUsualSize && b.size() == kUsualSize) [[likely]] {
    auto* x = a.data();
    const double* y = b.data();
    for (int i = 0; i < kUsualSize; ++i) visit(x[i], y[i]);
  } else {
    auto* x = a.data();
    const double* y = b.data();
    for (int i = 0; i < a.size(); ++i) visit(x[i], i < b.size() ? y[i] : missing);
  }
}

}  // namespace knotfit
