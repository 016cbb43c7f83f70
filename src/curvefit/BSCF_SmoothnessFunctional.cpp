#include "curvefit/BSCF_SmoothnessFunctional.h"

#include <optional>

#include "basis/Integrate1D.h"
#include "core/Scale.h"

namespace knotfit {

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
                    : IntegralTable(BSplineBase(degree, knots / (1.0 / unit)), order_, order_);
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
    scaled.emplace(degree, data.Curve.GetKnotVector() / (1.0 / unit),
                   data.Curve.GetControlVector());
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
