#include "curves/CurveTools.h"

#include <algorithm>
#include <vector>

#include "curves/Instantiate.h"

namespace knotfit::CurveTools {
namespace {

std::vector<double> Lacking(KnotVector wanted, const KnotVector& present) {
  const std::span<const double> knots = wanted.Difference(present).Values();
  return {knots.begin(), knots.end()};
}

/// How many copies of the seam knot a closed vector stores before its last knot.
int SeamKnotsAtEnd(const KnotVector& knots) {
  if (!knots.GetClosed() || !(knots.Period() > 0.0)) return 0;
  int count = 0;
  while (knots[knots.size() - 2 - count] == knots.back()) ++count;
  return count;
}

/// Stores `count` of the seam knots that a closed curve keeps at the end of its knots at the front
/// instead. The knots of each period stay the same, and so does the shape.
template <int N>
void MoveSeamKnotsToFront(BSplineCurve<Point<N>>& curve, int count) {
  if (count == 0 || curve.GetControlVector().Period() < 1) return;
  const KnotVector& knots = curve.GetKnotVector();
  std::vector<double> moved(knots.size());
  knots.CopyKnots(-count, knots.size(), moved.data());
  // Each function now starts `count` knots later in the stored order.
  curve.GetControlVector().Rotate(-1, count);
  curve.GetKnotProxy().Set(KnotVector(std::move(moved), true));
}

}  // namespace

template <int N>
bool MakeCompatible(BSplineCurve<Point<N>>& a, BSplineCurve<Point<N>>& b) {
  if (a.GetDegree() != b.GetDegree() || a.GetDomain() != b.GetDomain()) return false;
  // Closed knots are compared over one period, which both must store alike: the same knots can
  // otherwise stand for functions with other indices, and copies at the seam would be added twice.
  const int atEnd = std::min(SeamKnotsAtEnd(a.GetKnotVector()), SeamKnotsAtEnd(b.GetKnotVector()));
  MoveSeamKnotsToFront(a, SeamKnotsAtEnd(a.GetKnotVector()) - atEnd);
  MoveSeamKnotsToFront(b, SeamKnotsAtEnd(b.GetKnotVector()) - atEnd);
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
