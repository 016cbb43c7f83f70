#include "curves/CurveTools.h"

#include <vector>

#include "curves/Instantiate.h"

namespace knotfit::CurveTools {
namespace {

std::vector<double> Lacking(KnotVector wanted, const KnotVector& present) {
  const std::span<const double> knots = wanted.Difference(present).Values();
  return {knots.begin(), knots.end()};
}

}  // namespace

template <int N>
bool MakeCompatible(BSplineCurve<Point<N>>& a, BSplineCurve<Point<N>>& b) {
  if (a.GetDegree() != b.GetDegree() || a.GetDomain() != b.GetDomain()) return false;
  const std::vector<double> forA = Lacking(b.GetKnotVector(), a.GetKnotVector());
  const std::vector<double> forB = Lacking(a.GetKnotVector(), b.GetKnotVector());
  // Knots outside the domain, or beyond the highest multiplicity, do not go in.
  return a.InsertKnots(forA).GetKnotVector() == b.InsertKnots(forB).GetKnotVector();
}

template <int N>
void AddLinearDrift(BSplineCurve<Point<N>>& curve, const Vector<N>& drift) {
  ControlVector<Point<N>>& control = curve.GetControlVector();
  const ParameterDomain domain = curve.GetDomain();
  if (!domain.closed || !(domain.Length() > 0.0) || control.Period() < 1) return;

  // Control points at the knot averages reproduce a linear function.
  const Vector<N> added = curve.IsPeriodic() ? drift - control.PeriodShift() : drift;
  const KnotVector averages = curve.GetBase().GetKnotAverages();
  const int count = control.Period();
  for (int i = 0; i < count; ++i) {
    control.Set(i, control.Stored(i) + added * ((averages[i] - domain.min) / domain.Length()));
  }
  if (!control.HasOverlap()) control.Append({});
  control.SetOverlap(true);
  control.Set(count, control.Stored(0) + drift);
}

#define INSTANTIATE(N)                                                            \
  template bool MakeCompatible(BSplineCurve<Point<N>>&, BSplineCurve<Point<N>>&); \
  template void AddLinearDrift(BSplineCurve<Point<N>>&, const Vector<N>&);
KNOTFIT_FOR_CURVE_DIMENSIONS(INSTANTIATE)

}  // namespace knotfit::CurveTools
