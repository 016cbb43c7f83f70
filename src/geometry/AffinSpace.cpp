#include "geometry/AffinSpace.h"

#include <algorithm>
#include <cmath>

#include "core/Notify.h"

namespace knotfit {
namespace {

/// Scales by a power of two until the magnitudes, summed in the order given, lie in [1, 2).
template <class Iterator>
void RescaleRange(Iterator first, Iterator last) {
  double sum = 0.0;
  std::for_each(first, last, [&sum](double value) { sum += std::abs(value); });
  if (!std::isfinite(sum)) return;
  int exponent = 0;
  std::frexp(sum, &exponent);
  const double divisor = std::ldexp(0.5, exponent);
  std::for_each(first, last, [divisor](double& value) { value /= divisor; });
}

/// The homogeneous form of (1 - t) x + t y, where `a` stands for x and `b` for y.
template <int N>
PointH<N> CombinePoints(const PointH<N>& a, double t, const PointH<N>& b) {
  return a * ((1.0 - t) * b[0]) + b * (t * a[0]);
}

template <int N>
PointH<N> WithPositiveWeight(const PointH<N>& point) {
  return point[0] < 0.0 ? -point : point;
}

/// The sign of a direction is arbitrary, so `b` is first turned towards `a`: they cannot cancel.
template <int N>
PointH<N> CombineDirections(PointH<N> a, double t, const PointH<N>& b) {
  return a.AffinComb(t, a.Dot(b) < 0.0 ? -b : b);
}

/// Of the codes without the weight bit, the one with the largest coefficient; the highest on ties.
template <int N>
unsigned FindPivot(int grade, std::span<const double> coefficients) {
  const auto& codes = PlueckerCodes<N>::CodesOfGrade[grade];
  int pivot = static_cast<int>(coefficients.size()) - 1;
  for (int i = pivot - 1; i >= 0; --i) {
    if ((codes[i] & 1) == 0 && std::abs(coefficients[i]) > std::abs(coefficients[pivot])) pivot = i;
  }
  return codes[pivot];
}

/// The point in which the flat with the dual coefficients `dual` meets the coordinates of `code`.
template <int N>
PointH<N> MeetCoordinates(std::span<const double> dual, unsigned code) {
  PointH<N> point;
  double sign = 1.0;
  for (int j = 0; j <= N; ++j) {
    if ((code >> j & 1) == 0) continue;
    point[j] = sign * dual[PlueckerCodes<N>::IndexOfCode[code ^ 1U << j]];
    sign = -sign;
  }
  return point;
}

}  // namespace

template <int N>
AffinSpace<N>::AffinSpace(const PointH<N>& point) {
  if (std::isnan(point[1])) return;
  *this = AffinSpace(1, point);
  Rescale();
}

template <int N>
AffinSpace<N>::AffinSpace(int grade, std::span<const double> coefficients) : grade_(grade) {
  std::copy_n(coefficients.begin(), Count(), coef_.begin());
}

template <int N>
AffinSpace<N>& AffinSpace<N>::Reset() {
  coef_ = {1.0};
  return *this;
}

template <int N>
void AffinSpace<N>::Rescale() {
  RescaleRange(coef_.begin(), coef_.begin() + Count());
}

template <int N>
AffinSpace<N>& AffinSpace<N>::operator/=(double divisor) {
  for (double& value : Values()) value /= divisor;
  return *this;
}

template <int N>
AffinSpace<N>& AffinSpace<N>::AddScaled(double factor, const Vector<N>& shift) {
  const std::span<double> values = Values();
  for (int i = 0; i < Count(); ++i) {
    const unsigned code = Codes::CodesOfGrade[grade_][i];
    if (code & 1) continue;
    double sign = 1.0;
    for (int j = 1; j <= N; ++j) {
      if ((code >> j & 1) == 0) continue;
      values[i] +=
          sign * (factor * shift[j - 1]) * values[Codes::IndexOfCode[(code ^ 1U << j) | 1]];
      sign = -sign;
    }
  }
  RescaleRange(values.rbegin(), values.rend());
  return *this;
}

template <int N>
AffinSpace<N>& AffinSpace<N>::AffinComb(double t, const AffinSpace& other) {
  if (other.grade_ == 0) grade_ = 0;
  if (grade_ == 0 || grade_ > other.grade_) return *this;
  if (grade_ < other.grade_) return *this = other;
  if (grade_ == 1) {
    *this = AffinSpace(1, CombinePoints(WithPositiveWeight(PointH<N>(Coefficients())), t,
                                        WithPositiveWeight(PointH<N>(other.Coefficients()))));
    Rescale();
  } else {
    CombineSpanningPoints(t, other);
  }
  return *this;
}

template <int N>
void AffinSpace<N>::CombineSpanningPoints(double t, const AffinSpace& other) {
  std::array<PointH<N>, N + 1> a;
  std::array<PointH<N>, N + 1> b;
  if (SpanningPoints(a) == 0 || other.SpanningPoints(b) == 0) return;
  AffinSpace joined(CombinePoints(WithPositiveWeight(a[0]), t, WithPositiveWeight(b[0])));
  for (int i = 1; i < grade_; ++i) {
    joined = Join(joined, AffinSpace(CombineDirections(a[i], t, b[i])));
  }
  *this = joined;
}

template <int N>
void AffinSpace<N>::SpanningPoints(std::vector<PointH<N>>& points) const {
  std::array<PointH<N>, N + 1> spanning;
  const int count = SpanningPoints(spanning);
  points.assign(spanning.begin(), spanning.begin() + count);
}

template <int N>
int AffinSpace<N>::SpanningPoints(std::array<PointH<N>, N + 1>& points) const {
  if (grade_ == 0) return 0;

  // Complementing the codes of a grade reverses their order.
  std::array<double, Codes::kMaxCount> dual = {};
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    dual[count - 1 - i] = Codes::SignOfCode[Codes::CodesOfGrade[grade_][i]] * coef_[i];
  }
  const unsigned pivot = FindPivot<N>(N + 1 - grade_, std::span(dual).first(count));
  if (!(std::abs(dual[Codes::IndexOfCode[pivot]]) > DBL_EPSILON)) return 0;

  int found = 0;
  for (unsigned bit = 1; bit <= 1U << N; bit <<= 1) {
    if ((pivot & bit) == 0) points[found++] = MeetCoordinates<N>(dual, pivot | bit);
  }
  return found;
}

template <int N>
Point<N>& AffinSpace<N>::Decompose(Point<N>& base, std::vector<Vector<N>>& directions) const {
  directions.clear();
  if (grade_ == 1) return base = Point<N>(PointH<N>(Coefficients()));

  std::vector<PointH<N>> points;
  SpanningPoints(points);
  if (points.empty()) return base.Fill(UndefinedValue);
  for (int i = 1; i < grade_; ++i) {
    directions.emplace_back(std::span<const double>(points[i]).subspan(1)).Normalize(2);
  }
  return base = Point<N>(points[0]);
}

template <int N>
Point<N>& AffinSpace<N>::DecomposeOrthonormal(Point<N>& base,
                                              std::vector<Vector<N>>& directions) const {
  Decompose(base, directions);
  for (auto current = directions.begin(); current != directions.end(); ++current) {
    for (auto earlier = directions.begin(); earlier != current; ++earlier) {
      current->AddScaled(-current->Dot(*earlier), *earlier);
    }
    current->Normalize(2);
  }
  return base;
}

template <int N>
AffinSpace<N> Join(const AffinSpace<N>& a, const AffinSpace<N>& b) {
  using Codes = PlueckerCodes<N>;
  std::array<double, Codes::kMaxCount> product = {};
  const int grade = a.Grade() + b.Grade();
  if (grade > N + 1) return AffinSpace<N>(N + 1, product);

  for (int i = 0; i < Codes::Binomials[N + 1][grade]; ++i) {
    const int code = Codes::CodesOfGrade[grade][i];
    // Each way to deal the bits of the code to the two factors gives one term.
    for (int j = 0; j < Codes::Binomials[grade][a.Grade()]; ++j) {
      const int choice = Codes::CodesOfGrade[a.Grade()][j];
      const int codeOfA = Codes::SubCodes[code][choice];
      product[i] += Codes::SignOfCode[choice] * a.Coefficients()[Codes::IndexOfCode[codeOfA]] *
                    b.Coefficients()[Codes::IndexOfCode[code ^ codeOfA]];
    }
  }
  AffinSpace<N> result(grade, product);
  result.Rescale();
  return result;
}

template class AffinSpace<2>;
template class AffinSpace<3>;
template class AffinSpace<6>;
template AffinSpace<2> Join(const AffinSpace<2>&, const AffinSpace<2>&);
template AffinSpace<3> Join(const AffinSpace<3>&, const AffinSpace<3>&);
template AffinSpace<6> Join(const AffinSpace<6>&, const AffinSpace<6>&);

AffinSpace<0>& AffinSpace<0>::Reset() {
  for (PointH<0>& point : points_) point = PointH<0>(Point<0>(point.Dim(), 0.0));
  return *this;
}

AffinSpace<0>& AffinSpace<0>::AddScaled(double factor, const Vector<0>& shift) {
  for (PointH<0>& point : points_) {
    for (int j = 0; j < std::min(point.Dim(), shift.Dim()); ++j) {
      point[j + 1] += (factor * shift[j]) * point[0];
    }
    RescaleRange(point.begin(), point.end());
  }
  return *this;
}

AffinSpace<0>& AffinSpace<0>::AffinComb(double t, const AffinSpace& other) {
  if (other.Grade() == 0) points_.clear();
  if (Grade() == 0 || Grade() > other.Grade()) return *this;
  if (Grade() < other.Grade()) return *this = other;
  if (Grade() > 1) Fatal("AffinComb", "not handled yet");
  PointH<0>& point = points_.front();
  point = CombinePoints(point, t, other.points_.front());
  RescaleRange(point.begin(), point.end());
  return *this;
}

Point<0>& AffinSpace<0>::Frame(Point<0>& base, std::vector<Vector<0>>& directions) const {
  if (Grade() != 1) Fatal("Frame", "not handled yet");
  directions.clear();
  return base = Point<0>(points_.front());
}

}  // namespace knotfit
