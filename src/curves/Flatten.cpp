#include "curves/Flatten.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "basis/ParameterDomain.h"
#include "curves/Instantiate.h"

namespace knotfit {
namespace {

constexpr int kMaxPasses = 16;

/// Appends the midpoints of the spans under the knots on which control point `index` depends, or,
/// if those are all equal, of the span on either side.
void AppendMidpoints(const BSplineBase& base, int index, std::vector<double>& midpoints) {
  const KnotVector& knots = base.GetKnotVector();
  int first = base.GetClosed() ? index : index + 1;
  int last = first + base.GetDegree() - 1;
  const double resolution = DBL_EPSILON * std::max(std::abs(knots[first]), std::abs(knots[last]));
  if (knots[first] == knots[last]) {
    const KnotRun run = knots.Locate(knots[first]);
    first = run.lower - 1;
    last = run.upper;
  }
  for (int i = first; i < last; ++i) {
    // Taken in the stored period, so that a span reached from both sides of the seam has one value.
    const int span = base.GetClosed() ? FloorMod(i, knots.size() - 1) : i;
    const double middle = Midpoint(knots[span], knots[span + 1]);
    const double room = std::min(middle - knots[span], knots[span + 1] - middle);
    if (room > 0.0 && room >= resolution) midpoints.push_back(middle);
  }
}

template <int N>
std::vector<double> KnotsToInsert(const BSplineCurve<Point<N>>& curve, double tolerance) {
  const BSplineBase& base = curve.GetBase();
  const KnotVector averages = base.GetKnotAverages();
  std::vector<double> midpoints;
  for (int i = 0; i < base.GetNrBaseFunctions(); ++i) {
    if (base.IsOutside(averages[i])) continue;
    const Point<N>& onCurve = curve.Evaluate(averages[i], 0, curve.GetSide()).value;
    if (DistPow(curve.GetControlVector()[i], onCurve, 2) > tolerance * tolerance) {
      AppendMidpoints(base, i, midpoints);
    }
  }
  std::sort(midpoints.begin(), midpoints.end());
  midpoints.erase(std::unique(midpoints.begin(), midpoints.end()), midpoints.end());
  return midpoints;
}

}  // namespace

template <int N>
void Flatten(BSplineCurve<Point<N>>& curve, double tolerance) {
  if (curve.GetDegree() == 0 || curve.IsEmpty()) return;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const int nrKnots = curve.GetKnotVector().size();
    curve.InsertKnots(KnotsToInsert(curve, tolerance));
    if (curve.GetKnotVector().size() == nrKnots) return;
  }
}

#define INSTANTIATE(N) template void Flatten(BSplineCurve<Point<N>>&, double);
KNOTFIT_FOR_CURVE_DIMENSIONS(INSTANTIATE)

}  // namespace knotfit
