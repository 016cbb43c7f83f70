#include "curvefit/BSCF_SmoothnessFunctional.h"

#include "basis/Integrate1D.h"

namespace knotfit {

template <class P>
const IntegralTable& BSCF_SmoothnessFunctional<P>::ComputeIntegrals(const BSCF_Data<P>& data) {
  const int degree = static_cast<int>(data.Degree());
  const KnotVector& knots = data.GetKnotVector();
  const bool same = integrals_ && integrals_->degree == degree && integrals_->knots == knots &&
                    integrals_->knots.GetClosed() == knots.GetClosed();
  if (!same) integrals_ = Integrals{degree, knots, IntegralTable(data.Basis, order_, order_)};
  return integrals_->table;
}

template <class P>
bool BSCF_SmoothnessFunctional<P>::SetupSystem(BSCF_Data<P>& data) {
  const int degree = static_cast<int>(data.Degree());
  const int count = static_cast<int>(data.NrCtrlPoints());
  if (degree < order_ || count == 0) return true;
  const IntegralTable& gram = ComputeIntegrals(data);
  const double length = data.Basis.GetMax() - data.Basis.GetMin();
  const bool closed = data.Basis.GetClosed();
  SystemTerm& term = data.System.Smoothness();
  for (int j = 0; j < count; ++j) {
    for (int band = 0; band <= 2 * degree; ++band) {
      const int k = j + band - degree;
      if (!closed && (k < 0 || k >= count)) continue;
      term.Add(j, FloorMod(k, count), gram(j, band) / length);
    }
  }
  return true;
}

template <class P>
double BSCF_SmoothnessFunctional<P>::Evaluate(BSCF_Data<P>& data, bool /*correct*/) {
  auto& curve = data.Curve;
  curve.SetSide(Side::kAutomatic);
  const int degree = curve.GetDegree();
  if (degree < order_ || curve.IsEmpty()) return this->value = 0.0;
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
