#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/CoordinateArray.h"

namespace knotfit {

/// The norm selector p: 0 is the maximum norm, any other value the p-norm. Adds the share of
/// coordinate `x` to `sum`, the p-th power of the norm (for p = 0 the norm itself).
inline void AccumulateNorm(double& sum, double x, unsigned p) {
  if (p == 2) {
    sum += x * x;
  } else if (p == 0) {
    sum = std::max(sum, std::abs(x));
  } else {
    sum += p == 1 ? std::abs(x) : std::pow(std::abs(x), static_cast<double>(p));
  }
}

/// The access and the arithmetic that Point, Vector and PointH share. `Self` is the derived class,
/// N the number of coordinates, or 0 for a number chosen at run time.
///
/// Coordinates that a run-time operand lacks count as zero, so an empty one is a zero of any size.
template <class Self, int N>
class Coordinates : public CoordinateArray<N> {
 public:
  using Array = CoordinateArray<N>;
  using Array::Array;
  using Array::data;
  using Array::size;

  Coordinates() = default;

  /// Converts between points and vectors.
  explicit Coordinates(const Array& other) : Array(other) {}

  /// `count` coordinates of `value`, in code that serves every N. A fixed size ignores `count`.
  static Self Filled(int count, double value) {
    Self result;
    result.Extend(count, value);
    result.Fill(value);
    return result;
  }

  double& operator[](int i) { return data()[i]; }
  const double& operator[](int i) const { return data()[i]; }
  double* begin() { return data(); }
  const double* begin() const { return data(); }
  double* end() { return data() + size(); }
  const double* end() const { return data() + size(); }

  Self& Fill(double value) {
    return Update(*this, [value](double& x, double) { x = value; });
  }
  Self& SetZero() { return Fill(0.0); }

  Self& operator+=(const Array& other) {
    this->Extend(other.size(), 0.0);
    return Update(other, [](double& x, double y) { x += y; });
  }
  Self& operator-=(const Array& other) {
    this->Extend(other.size(), 0.0);
    return Update(other, [](double& x, double y) { x -= y; });
  }
  Self& operator*=(double factor) {
    return Update(*this, [factor](double& x, double) { x *= factor; });
  }
  Self& operator/=(double divisor) {
    return Update(*this, [divisor](double& x, double) { x /= divisor; });
  }

  /// `*this += factor * other` without a temporary.
  Self& AddScaled(double factor, const Array& other) {
    this->Extend(other.size(), 0.0);
    return Update(other, [factor](double& x, double y) { x += factor * y; });
  }

  /// Becomes (1 - t) this + t other, in a form that is exact at t = 0 and at t = 1.
  Self& AffinComb(double t, const Array& other) {
    return Update(other, [s = 1.0 - t, t](double& x, double y) { x = x * s + y * t; });
  }

  double Dot(const Array& other) const {
    double sum = 0.0;
    ForEachPair(*this, other, [&sum](double x, double y) { sum += x * y; });
    return sum;
  }

  /// The p-th power of the p-norm; for p = 0 the largest magnitude.
  double NormPow(unsigned p) const {
    double sum = 0.0;
    ForEachPair(*this, *this, [&sum, p](double x, double) { AccumulateNorm(sum, x, p); });
    return sum;
  }

  bool IsFinite() const {
    return std::all_of(begin(), end(), [](double x) { return std::isfinite(x); });
  }

  friend Self operator+(Self a, const Array& b) {
    a += b;
    return a;
  }
  friend Self operator*(Self a, double factor) {
    a *= factor;
    return a;
  }
  friend Self operator*(double factor, const Self& a) { return a * factor; }
  friend Self operator/(Self a, double divisor) {
    a /= divisor;
    return a;
  }
  friend Self operator-(const Self& a) { return a * -1.0; }
  friend bool operator==(const Self& a, const Self& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 protected:
  template <class Visit>
  Self& Update(const Array& other, Visit visit, double missing = 0.0) {
    ForEachPair(*this, other, visit, missing);
    return static_cast<Self&>(*this);
  }
};

}  // namespace knotfit
