// The values and derivatives of B-splines at one parameter.

#include "basis/BSplineBase.h"
#include "basis/LocalKnots.h"
#include "core/Notify.h"

namespace knotfit {
namespace {

// Where an evaluation takes place.
struct Site {
  BasisWindow window;  // empty when there is nothing to evaluate
  KnotRun run;
  bool fromLeft = false;
};

// `needsSpan` says that the result is a one-sided limit even where the values are continuous.
// `upper`, where not 0, is the span that holds t strictly, as SpanStrictlyHolding found it.
inline Site FindSite(const BSplineBase& basis, double t, int nrDerivatives, bool needsSpan,
                     int upper = 0) {
  const double min = basis.GetMin();
  const double max = basis.GetMax();
  if (!(min <= t && t <= max)) return {};

  const int degree = basis.GetDegree();
  const KnotRun run = upper > 0 ? KnotRun{upper, upper} : basis.Locate(t);
  const int multiplicity = run.Multiplicity();
  const int continuity = std::max(degree - multiplicity, -1);
  const int nrValues = std::max(nrDerivatives, continuity) + 1;
  if (nrValues > basis.GetNrBaseFunctions()) Fatal("Eval", "too few knots for that degree");
  if (multiplicity > degree + 1) Notify("Eval", kWarning, "knots has multiplicity > deg+1");

  const bool fromLeft =
      basis.GetSide() == Side::kAutomatic ? t == max : basis.GetSide() == Side::kLeft;
  const bool fromOutside = !basis.GetClosed() && t == (fromLeft ? min : max);
  if (fromOutside && (needsSpan || continuity < 0)) return {{.continuity = continuity}, run};

  const int first = fromLeft ? run.lower - nrValues : run.upper - 1 - degree;
  return {
      {basis.GetClosed() ? first + 1 : first, nrValues, nrDerivatives, continuity}, run, fromLeft};
}

// Turns the `count` values that do not vanish at t into the count + 1 of the next degree.
// `below` holds the nearest `count` knots below t, `above` those above it.
inline void RaiseDegree(double t, const double* below, const double* above, int count,
                        double* values) {
  double carry = 0.0;
  for (int i = 0; i < count; ++i) {
    const double share = values[i] / (above[i] - below[i]);
    values[i] = carry + (above[i] - t) * share;
    carry = (t - below[i]) * share;
  }
  values[count] = carry;
}

// Turns some derivative of `count` functions of degree - 1, the first of which starts at
// `knots[0]`, into the next derivative of the count + 1 functions of `degree` made of them.
void Differentiate(const double* knots, int degree, int count, double* values) {
  double carry = 0.0;
  for (int i = 0; i < count; ++i) {
    const double slope = degree * values[i] / (knots[i + degree] - knots[i]);
    values[i] = carry - slope;
    carry = slope;
  }
  values[count] = carry;
}

// Raises the single value 1 by `rounds` degrees. `lower` points at the first knot of the run at t,
// which holds `multiplicity` knots.
inline void RaiseFrom(double t, const double* lower, int multiplicity, int rounds, double* values) {
  values[0] = 1.0;
  for (int count = 1; count <= rounds; ++count) {
    RaiseDegree(t, lower - count, lower + multiplicity, count, values);
  }
}

// The same for a number of rounds known when compiling, so that the loops unroll.
template <int Rounds>
void RaiseFrom(double t, const double* lower, int multiplicity, double* values) {
  RaiseFrom(t, lower, multiplicity, Rounds, values);
}

// RaiseFrom with loops that the compiler can unroll for the usual degrees.
inline void RaiseWindow(double t, const double* lower, int multiplicity, int rounds,
                        double* values) {
  switch (rounds) {
    case 1: RaiseFrom<1>(t, lower, multiplicity, values); break;
    case 2: RaiseFrom<2>(t, lower, multiplicity, values); break;
    case 3: RaiseFrom<3>(t, lower, multiplicity, values); break;
    default: RaiseFrom(t, lower, multiplicity, rounds, values);
  }
}

}  // namespace

BasisWindow BSplineBase::EvalWindow(double t, double* values) const {
  const int upper = SpanStrictlyHolding(t);
  const int degree = GetDegree();
  // Strictly inside a span, where parameters in order mostly fall, all degree + 1 functions reach
  // t; where the knots around it are stored without a seam, they are read in place.
  if (upper > 0 && upper >= degree && upper + degree <= GetKnotVector().size() &&
      degree < GetNrBaseFunctions()) {
    RaiseWindow(t, GetKnotVector().Values().data() + upper, 0, degree, values);
    const int first = upper - 1 - degree;
    return {GetClosed() ? first + 1 : first, degree + 1, 0, degree};
  }
  const Site site = FindSite(*this, t, 0, false, upper);
  if (site.window.nrValues == 0) return site.window;

  const int rounds = site.window.nrValues - 1;
  const int multiplicity = site.run.Multiplicity();
  const LocalKnots knots(GetKnotVector(), site.run.lower - rounds, 2 * rounds + multiplicity);
  RaiseWindow(t, knots.data() + rounds, multiplicity, rounds, values);
  return site.window;
}

BasisWindow BSplineBase::EvalWindow(double t, int nrDerivatives, double* const* rows) const {
  const int degree = GetDegree();
  const int lastRow = std::clamp(nrDerivatives, 0, degree);
  const Site site = FindSite(*this, t, lastRow, true);
  const int nrValues = site.window.nrValues;
  if (nrValues == 0) return site.window;

  // The `degree` knots on either side of the span from which the limit is taken.
  const int spanEnd = site.fromLeft ? site.run.lower : site.run.upper;
  const LocalKnots knots(GetKnotVector(), spanEnd - degree, 2 * degree);
  const int multiplicity = site.run.Multiplicity();
  const int lower = degree + site.run.lower - spanEnd;
  const int upper = lower + multiplicity;

  // Row r is the values of degree - r, differentiated r times. Row 0 climbs through the degrees
  // and leaves a copy in each row that it passes.
  rows[0][0] = 1.0;
  int count = 1;
  for (int r = lastRow; r >= 0; --r) {
    for (; count <= degree - r - multiplicity; ++count) {
      RaiseDegree(t, knots.data() + lower - count, knots.data() + upper, count, rows[0]);
    }
    double* row = rows[r];
    for (int i = 0; i < count; ++i) row[i] = rows[0][i];
    const int firstKnot = site.fromLeft ? lower - count : upper - 1 - (degree - r);
    for (int step = 0; step < r; ++step) {
      Differentiate(knots.data() + firstKnot - step, degree - r + step + 1, count + step, row);
    }

    // On a knot, the lower derivatives of the functions that start or end there vanish.
    const int filled = count + r;
    if (filled < nrValues) {
      std::fill(row + filled, row + nrValues, 0.0);
      if (site.fromLeft) std::rotate(row, row + filled, row + nrValues);
    }
  }
  return site.window;
}

}  // namespace knotfit
