#include "curvefit/BSCF_SmoothnessFunctional.h"

#include <cmath>
#include <vector>

#include "basis/Integrate1D.h"
#include "core/Scale.h"

namespace knotfit {

namespace {

/// Parameters of a domain this long or longer, or this much shorter than 1, are measured in a unit
/// of their own: the squared r-th derivative scales with the length to the power -2r, which at the
/// third derivative overflows the largest double near a length of 1e-50 and underflows to nothing
/// near 1e50. Within the range the term is as it always was.
constexpr int kLengthExponentRange = 32;

/// The power of two by which the term measures parameters of a domain of `length`: 1 within the
/// range, else the one that brings the length to between 1 and 2. A power of two scales every
/// knot and integral exactly, so the term is the one of the same curve on knots scaled by it.
double ParameterUnit(double length) {
  const int exponent = ExponentOf(length);
  return std::abs(exponent) <= kLengthExponentRange ? 1.0 : PowerOfTwo(-exponent);
}

KnotVector Scaled(const KnotVector& knots, double unit) {
  std::vector<double> values(knots.Values().begin(), knots.Values().end());
  for (double& knot : values) knot *= unit;
  return KnotVector(std::move(values), knots.GetClosed());
}

}  // namespace

template <class P>
const IntegralTable& BSCF_SmoothnessFunctional<P>::ComputeIntegrals(const BSCF_Data<P>& data) {
  const int degree = static_cast<int>(data.Degree());
  const KnotVector& knots = data.GetKnotVector();
  const bool same = integrals_ && integrals_->degree == degree && integrals_->knots == knots &&
                    integrals_->knots.GetClosed() == knots.GetClosed();
  if (!same) {
    const double unit = ParameterUnit(data.Basis.GetMax() - data.Basis.GetMin());
    IntegralTable table =
        unit == 1.0 ? IntegralTable(data.Basis, order_, order_)
                    : IntegralTable(BSplineBase(degree, Scaled(knots, unit)), order_, order_);
    integrals_ = Integrals{degree, knots, std::move(table)};
  }
  return integrals_->table;
}

template <class P>
bool BSCF_SmoothnessFunctional<P>::SetupSystem(BSCF_Data<P>& data) {
  const int degree = static_cast<int>(data.Degree());
  const int count = static_cast<int>(data.NrCtrlPoints());
  if (degree < order_ || count == 0) return true;
  const IntegralTable& gram = ComputeIntegrals(data);
  const double length = data.Basis.GetMax() - data.Basis.GetMin();
  const double unitLength = length * ParameterUnit(length);
  const bool closed = data.Basis.GetClosed();
  SystemTerm& term = data.System.Smoothness();
  for (int j = 0; j < count; ++j) {
    for (int band = 0; band <= 2 * degree; ++band) {
      const int k = j + band - degree;
      if (!closed && (k < 0 || k >= count)) continue;
      term.Add(j, FloorMod(k, count), gram(j, band) / unitLength);
    }
  }
  return true;
}

template <class P>
double BSCF_SmoothnessFunctional<P>::Evaluate(BSCF_Data<P>& data, bool /*correct*/) {
  data.Curve.SetSide(Side::kAutomatic);
  const int degree = data.Curve.GetDegree();
  if (degree < order_ || data.Curve.IsEmpty()) return this->value = 0.0;
  const double unit = ParameterUnit(data.Curve.GetMax() - data.Curve.GetMin());
  std::optional<typename BSCF_Data<P>::PointCurve> scaled;
  if (unit != 1.0) {
    scaled.emplace(degree, Scaled(data.Curve.GetKnotVector(), unit), data.Curve.GetControlVector());
  }
  auto& curve = scaled ? *scaled : data.Curve;
  double sum = 0.0;
  {
    const BSplineBase& base = curve.GetBase();
    const KnotVector& knots = base.GetKnotVector();
    Integrate1D rule(degree + 1);
    for (int i = base.MinIndex(); i < base.MaxIndex(); ++i) {
      if (!(knots[i] < knots[i + 1])) continue;
      for (const auto& [t, w] : rule.Over(knots[i], knots[i + 1])) {
        sum += w * curve.Evaluate(t, order_).derivatives[order_ - 1].NormPow(2);
      }
    }
  }
  const double length = curve.GetMax() - curve.GetMin();
  this->value = sum * this->weight / length;
  return this->value;
}

#define KNOTFIT_INSTANTIATE_SMOOTHNESS(N) template class BSCF_SmoothnessFunctional<Point<N>>;
KNOTFIT_INSTANTIATE_SMOOTHNESS(0)
KNOTFIT_INSTANTIATE_SMOOTHNESS(2)
KNOTFIT_INSTANTIATE_SMOOTHNESS(3)
KNOTFIT_INSTANTIATE_SMOOTHNESS(6)

}  // namespace knotfit
