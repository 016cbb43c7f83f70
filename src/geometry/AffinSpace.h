#pragma once

#include <array>
#include <iosfwd>
#include <span>
#include <utility>
#include <vector>

#include "geometry/PlueckerCodes.h"
#include "geometry/PointH.h"
#include "geometry/ShiftedValue.h"

namespace knotfit {

/// A flat: an affine subspace of N-space (N = 2, 3 or 6), which constrains a control point.
///
/// Its grade is the number of points that span it: 0 for the empty flat, 1 for a point, 2 for a
/// line, up to N + 1 for the whole space. It is held as Plücker coefficients, which matter only up
/// to a common factor. All zeros, the join of dependent flats, denote no flat: it is degenerate.
template <int N>
class AffinSpace {
 public:
  static constexpr int kDim = N;

  /// The empty flat.
  AffinSpace() = default;

  /// The flat of one point; the empty flat if its first coordinate is NaN.
  explicit AffinSpace(const Point<N>& point) : AffinSpace(PointH<N>(point)) {}
  explicit AffinSpace(const PointH<N>& point);

  /// Takes as many `coefficients` as the grade has, as they are.
  AffinSpace(int grade, std::span<const double> coefficients);

  int Dim() const { return N; }
  int Grade() const { return grade_; }

  /// In the order of PlueckerCodes::CodesOfGrade.
  std::span<const double> Coefficients() const { return std::span(coef_).first(Count()); }

  void swap(AffinSpace& other) noexcept { std::swap(*this, other); }

  /// Becomes the flat of the same grade through the origin along the first coordinate axes.
  AffinSpace& Reset();

  /// Scales by a power of two, so exactly, until the magnitudes sum to a value in [1, 2).
  /// Every operation that computes new coefficients ends with it.
  void Rescale();

  /// Divides the coefficients.
  AffinSpace& operator/=(double divisor);

  /// Translations. AddScaled moves by `factor * shift` without a temporary, as Point does.
  AffinSpace& AddScaled(double factor, const Vector<N>& shift);
  AffinSpace& operator+=(const Vector<N>& shift) { return AddScaled(1.0, shift); }
  AffinSpace& operator-=(const Vector<N>& shift) { return AddScaled(-1.0, shift); }

  /// Becomes the constraint on (1 - t) x + t y, for x on this flat and y on `other`.
  ///
  /// If either is empty, so is the result; otherwise the one of higher grade wins, whatever `t`.
  /// Flats of equal grade blend their base points and their directions, unless one is degenerate:
  /// then this flat stays as it is.
  AffinSpace& AffinComb(double t, const AffinSpace& other);

  /// Replaces `points` by Grade() points whose join is this flat: a finite one, on a coordinate
  /// plane, and then directions. An empty, degenerate or infinitely far flat gives none.
  void SpanningPoints(std::vector<PointH<N>>& points) const;

  /// Gives a point of the flat and Grade() - 1 unit directions, and returns `base`. Without
  /// spanning points there are no directions, and the first coordinate of `base` is NaN.
  Point<N>& Decompose(Point<N>& base, std::vector<Vector<N>>& directions) const;

  /// The same with mutually orthogonal directions.
  Point<N>& DecomposeOrthonormal(Point<N>& base, std::vector<Vector<N>>& directions) const;

 private:
  using Codes = PlueckerCodes<N>;

  int Count() const { return Codes::Binomials[N + 1][grade_]; }
  std::span<double> Values() { return std::span(coef_).first(Count()); }
  void CombineSpanningPoints(double t, const AffinSpace& other);
  // SpanningPoints into fixed storage, for blends that must not allocate; returns their number.
  int SpanningPoints(std::array<PointH<N>, N + 1>& points) const;

  int grade_ = 0;
  std::array<double, Codes::kMaxCount> coef_ = {1.0};
};

/// A flat of run-time dimension, held as its spanning points. The operations are those of the
/// fixed dimensions, but lines and higher grades can be neither blended nor decomposed.
template <>
class AffinSpace<0> {
 public:
  static constexpr int kDim = 0;

  AffinSpace() = default;
  explicit AffinSpace(const Point<0>& point) : points_(1, PointH<0>(point)) {}
  explicit AffinSpace(std::vector<PointH<0>> points) : points_(std::move(points)) {}

  /// The dimension of the surrounding space; 0 for the empty flat.
  int Dim() const { return points_.empty() ? 0 : points_.front().Dim(); }
  int Grade() const { return static_cast<int>(points_.size()); }
  const std::vector<PointH<0>>& Points() const { return points_; }

  void swap(AffinSpace& other) noexcept { points_.swap(other.points_); }

  /// Moves every spanning point to the origin.
  AffinSpace& Reset();

  AffinSpace& AddScaled(double factor, const Vector<0>& shift);
  AffinSpace& operator+=(const Vector<0>& shift) { return AddScaled(1.0, shift); }
  AffinSpace& operator-=(const Vector<0>& shift) { return AddScaled(-1.0, shift); }

  /// Fatal for two flats of the same grade above 1.
  AffinSpace& AffinComb(double t, const AffinSpace& other);

  /// Gives the point of a flat of grade 1 and no directions, and returns `base`. Fatal otherwise.
  Point<0>& Frame(Point<0>& base, std::vector<Vector<0>>& directions) const;

 private:
  std::vector<PointH<0>> points_;
};

inline Point<0>& Frame(const ShiftedValue<AffinSpace<0>>& flat, Point<0>& base,
                       std::vector<Vector<0>>& directions) {
  return flat.Value().Frame(base, directions);
}

/// The smallest flat that contains both; degenerate if they are dependent, which includes grades
/// that sum to more than N + 1. For fixed dimensions only.
template <int N>
AffinSpace<N> Join(const AffinSpace<N>& a, const AffinSpace<N>& b);

template <int N>
AffinSpace<N> operator+(AffinSpace<N> flat, const Vector<N>& shift) {
  flat += shift;
  return flat;
}

template <int N>
AffinSpace<N> AffinComb(AffinSpace<N> a, double t, const AffinSpace<N>& b) {
  a.AffinComb(t, b);
  return a;
}

// Flats have neither differences nor distances. These zeros let one spline serve points and flats.

template <int N>
Vector<N> operator-(const AffinSpace<N>&, const AffinSpace<N>&) {
  return {};
}

template <int N>
Vector<N> operator-(const AffinSpace<N>&, const Point<N>&) {
  return {};
}

template <int N>
double DistPow(const AffinSpace<N>&, const AffinSpace<N>&, unsigned /*p*/) {
  return 0.0;
}

/// Writes "<grade,N> ( c0 , c1 )", for N = 0 "<grade> (point , point )", or the bare numbers.
template <int N>
std::ostream& Write(std::ostream& out, const AffinSpace<N>& flat);

/// Writes the flat as an element of a container: Write, and in text one more blank.
template <int N>
std::ostream& operator<<(std::ostream& out, const AffinSpace<N>& flat);

/// Reads either. After a failure the flat is unchanged.
template <int N>
std::istream& operator>>(std::istream& in, AffinSpace<N>& flat);

}  // namespace knotfit
