#pragma once

#include <cfloat>
#include <cmath>
#include <iosfwd>

#include "core/Types.h"
#include "geometry/Coordinates.h"
#include "geometry/Vector.h"

namespace knotfit {

template <int N>
class PointH;

/// A point in N dimensions; N = 0 chooses the dimension at run time. Coordinates has the access
/// and most of the arithmetic.
///
///     Point<3> a = {1, 2, 3};             Point<0> b = {1, 2, 3};
///     Point<0> c(count, 0.0);             Point<0> d(count, pointer);
///     Point<N> e(std::span(pointer, n));  Point<N> f = Point<N>::Filled(n, DBL_MAX);
///     Point<N> g(vector);                 Vector<N> h(point);
template <int N>
class Point : public Coordinates<Point<N>, N> {
 public:
  using Coordinates<Point, N>::Coordinates;

  Point() = default;

  /// Divides by the weight, without testing it.
  explicit Point(const PointH<N>& point) {
    this->Extend(point.Dim(), 0.0);
    for (int i = 0; i < Dim(); ++i) (*this)[i] = point[i + 1] / point[0];
  }

  static constexpr int kDim = N;
  int Dim() const { return this->size(); }

  /// Becomes the origin. With AffinSpace::Reset, the value of a spline outside its domain.
  Point& Reset() { return this->SetZero(); }

  /// Raises each coordinate to that of `other`, ignoring NaN. A shorter point grows first.
  Point& SetMax(const Point& other) {
    this->Extend(other.size(), -DBL_MAX);
    return this->Update(
        other, [](double& x, double y) { x = std::max(x, y); }, UndefinedValue);
  }

  /// The mirror image of SetMax.
  Point& SetMin(const Point& other) {
    this->Extend(other.size(), DBL_MAX);
    return this->Update(
        other, [](double& x, double y) { x = std::min(x, y); }, UndefinedValue);
  }

  friend Vector<N> operator-(const Point& a, const Point& b) {
    Vector<N> difference(a);
    difference -= b;
    return difference;
  }

  friend Point operator-(Point a, const Vector<N>& b) {
    a -= b;
    return a;
  }
};

/// (1 - t) a + t b.
template <int N>
Point<N> AffinComb(Point<N> a, double t, const Point<N>& b) {
  a.AffinComb(t, b);
  return a;
}

/// NormPow(p) of a - b: for p = 2 the squared distance, for p = 0 the largest difference.
template <int N>
inline double DistPow(const Point<N>& a, const Point<N>& b, unsigned p) {
  double sum = 0.0;
  ForEachPair(a, b, [&sum, p](double x, double y) { AccumulateNorm(sum, x - y, p); });
  return sum;
}

/// Whether a squared length keeps its digits: below this its square has lost them or vanished.
inline bool IsFaithfulSquare(double squared) {
  return squared > DBL_MIN / DBL_EPSILON && squared <= DBL_MAX;
}

template <int N>
double DistanceRelativeToLargest(const Point<N>& a, const Point<N>& b);

/// The distance of a and b at any scale: the root of the squared distance where the squares hold
/// their digits, else the same sum taken relative to the largest difference.
template <int N>
inline double Distance(const Point<N>& a, const Point<N>& b) {
  const double squared = DistPow(a, b, 2);
  if (IsFaithfulSquare(squared) || std::isnan(squared)) [[likely]]
    return std::sqrt(squared);
  return DistanceRelativeToLargest(a, b);
}

/// Distance where the squares lose their digits: the sum taken relative to the largest difference.
/// Apart from Distance, which is then small enough for its callers' loops to take in.
template <int N>
double DistanceRelativeToLargest(const Point<N>& a, const Point<N>& b) {
  const double largest = DistPow(a, b, 0);
  if (!(largest > 0.0) || std::isinf(largest)) return largest;
  double sum = 0.0;
  ForEachPair(a, b, [&sum, largest](double x, double y) {
    const double share = (x - y) / largest;
    sum += share * share;
  });
  return largest * std::sqrt(sum);
}

/// Writes "<2> (1.5, -2) ", or the bare coordinates, for N = 0 after their count.
template <int N>
std::ostream& Write(std::ostream& out, const Point<N>& point);

/// Writes the point as an element of a container: Write, and in text one more blank.
template <int N>
std::ostream& operator<<(std::ostream& out, const Point<N>& point);

/// Reads either. After a failure the point is unchanged.
template <int N>
std::istream& operator>>(std::istream& in, Point<N>& point);

}  // namespace knotfit
