#include "curvefit/BSCF_BetweenPoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "basis/ParameterDomain.h"
#include "fitting/RecordGroup.h"

namespace knotfit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The distance of `p` from the segment [a, b], through lengths in units of the segment's, so
/// that neither tiny nor huge coordinates leave the range of their squares.
template <int N, class Q>
double DistanceToSegment(const Q& p, const Q& a, const Q& b) {
  const double length = Distance<N>(a, b);
  if (!(length > 0.0)) return Distance<N>(p, a);
  double along = 0.0;
  for (auto x = p.begin(), s = a.begin(), e = b.begin(); x != p.end(); ++x, ++s, ++e) {
    along += ((*x - *s) / length) * ((*e - *s) / length);
  }
  return Distance<N>(p, AffinComb<N>(a, std::clamp(along, 0.0, 1.0), b));
}

/// The radius of the circle through three points; infinite where they lie on a line.
template <int N, class Q>
double Circumradius(const Q& a, const Q& b, const Q& c) {
  const double ab = Distance<N>(a, b);
  const double bc = Distance<N>(b, c);
  const double ca = Distance<N>(c, a);
  // Heron's formula in the form that keeps its accuracy for thin triangles, on the sides in units
  // of the longest, so that neither tiny nor huge coordinates leave its range.
  double sides[3] = {ab, bc, ca};
  std::sort(sides, sides + 3);
  const double longest = sides[2];
  if (!(longest > 0.0)) return std::numeric_limits<double>::infinity();
  const double z = sides[0] / longest;
  const double y = sides[1] / longest;
  const double x = 1.0;
  const double product = (x + (y + z)) * (z - (x - y)) * (z + (x - y)) * (x + (y - z));
  if (!(product > 0.0)) return std::numeric_limits<double>::infinity();
  return longest * (y * z) / std::sqrt(product);
}

/// The curve at a record's parameter: its point, the size of its second derivative and the knot
/// span it lies in; not valid where the shortcut of ForEachStep does not hold.
template <class P>
struct Foot {
  P at;
  double bend = 0.0;
  int span = -1;
  bool valid = false;
};

template <class P>
Foot<P> FootAt(const BSplineCurve<P>& curve, double t, bool bendBound) {
  if (!bendBound) return {};
  const auto evaluation = curve.Evaluate(t, 2);
  Foot<P> foot{evaluation.value, std::sqrt(evaluation.derivatives[1].NormPow(2)),
               curve.GetKnotVector().UpperBound(t, 0.0), true};
  foot.valid = std::isfinite(foot.bend);
  return foot;
}

/// Calls `visit(t, stray)` for every step between neighbours with the parameter of the step's
/// sample farthest from its bound and its distance in units of that bound; stops and returns false
/// at a NaN.
template <class P, class Visit>
bool ForEachStep(const BSCF_Data<P>& data, Visit&& visit) {
  if (!data.JudgeBetweenPoints) return true;
  constexpr int N = P::kDim;
  const auto& curve = data.Curve;
  const ParameterDomain domain = DomainOf(data.Basis);
  const double period = domain.Length();
  const P& shift = data.Shift();
  // A curve that moves on from period to period does not close between its last and first point.
  const bool wraps =
      domain.closed && std::all_of(shift.begin(), shift.end(), [](double x) { return x == 0.0; });
  // The second derivative runs linearly within a span only up to degree 3.
  const bool bendBound = curve.GetDegree() <= 3 && !domain.closed;
  std::vector<size_t> order;
  for (const auto& group : data.PointGroups()) {
    if (group.IsIgnored()) continue;
    const auto& records = group.Records;
    order.clear();
    for (size_t i = 0; i < records.size(); ++i) {
      if (IsCounted(records[i].Kind) && !std::isnan(records[i].Parameter)) order.push_back(i);
    }
    const size_t count = order.size();
    if (count < 2) continue;
    const auto parameter = [&](size_t i) {
      return domain.closed ? domain.Wrap(records[i].Parameter) : records[i].Parameter;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return parameter(a) < parameter(b); });
    const double tolerance = group.Tolerance * data.DeviationScale;
    const double least = BSCF_BetweenPoints<P>::kStrayTolerances * tolerance;
    const size_t steps = wraps ? count : count - 1;
    const auto at = [&](size_t k) -> const auto& { return records[order[k % count]]; };
    // The circle through record k and its neighbours on either side, once per record.
    const auto circle = [&](size_t k) {
      return wraps || (k > 0 && k + 1 < count)
                 ? Circumradius<N>(at(k + count - 1), at(k), at(k + 1))
                 : std::numeric_limits<double>::infinity();
    };
    double radiusAtA = circle(0);
    Foot<P> footA = FootAt(curve, parameter(order[0]), bendBound);
    for (size_t k = 0; k < steps; ++k) {
      const auto& a = at(k);
      const auto& b = at(k + 1);
      const double from = parameter(order[k]);
      double to = parameter(order[(k + 1) % count]);
      if (k + 1 == count) to += period;
      const double radiusAtB = circle(k + 1);
      const Foot<P> footB = k + 1 == count ? Foot<P>{} : FootAt(curve, to, bendBound);
      const Foot<P> start = footA;
      footA = footB;
      const double radius = std::min(radiusAtA, radiusAtB);
      radiusAtA = radiusAtB;
      if (!(to > from)) continue;
      const double apart = Distance<N>(a, b);
      // The sagitta of the arc through the pair and the neighbour that bends most, written so
      // that it keeps its accuracy on a nearly straight one, and through the ratio of chord to
      // radius, which neither tiny nor huge lengths overflow.
      const double ratio = apart / radius;
      const double sagitta = 0.25 * apart * ratio / (1.0 + std::sqrt(1.0 - 0.25 * ratio * ratio));
      const double bound = apart <= BSCF_BetweenPoints<P>::kFineStep * radius
                               ? least + BSCF_BetweenPoints<P>::kSagittaSlack * sagitta
                               : std::max(least, apart);
      // Within one knot span of a curve of degree 3 at most, the second derivative runs linearly,
      // and the curve keeps within (to - from)^2 / 8 times its larger end of the chord between its
      // ends; the segment lies no farther from that chord than the points from their feet. Where
      // that bound holds, as between dense points, the step needs no samples.
      if (start.valid && footB.valid && start.span == footB.span) {
        const double width = to - from;
        const double chord = 0.125 * width * width * std::max(start.bend, footB.bend);
        const double off = std::max(Distance<N>(a, start.at), Distance<N>(b, footB.at));
        const double estimate = (chord + off) / bound;
        if (estimate <= 1.0) {
          visit(Midpoint(from, to), estimate);
          continue;
        }
      }
      double worst = 0.0;
      double worstAt = from;
      for (int s = 1; s <= BSCF_BetweenPoints<P>::kSamples; ++s) {
        double t = from + (to - from) * s / (BSCF_BetweenPoints<P>::kSamples + 1);
        if (t > domain.max && domain.closed) t -= period;
        const P point = curve.Evaluate(t, 0).value;
        const double stray =
            DistanceToSegment<N>(point, static_cast<const P&>(a), static_cast<const P&>(b)) / bound;
        if (std::isnan(stray)) return false;
        if (stray > worst) worst = stray, worstAt = t;
      }
      visit(worstAt, worst);
    }
  }
  return true;
}

}  // namespace

template <class P>
double BSCF_BetweenPoints<P>::WorstStray(const BSCF_Data<P>& data) {
  double worst = 0.0;
  const bool finite =
      ForEachStep(data, [&](double, double stray) { worst = std::max(worst, stray); });
  return finite ? worst : kNaN;
}

template <class P>
void BSCF_BetweenPoints<P>::Strays(const BSCF_Data<P>& data,
                                   std::vector<std::pair<double, double>>& strays) {
  strays.clear();
  ForEachStep(data, [&](double t, double stray) {
    if (stray > 1.0) strays.emplace_back(t, stray);
  });
}

template class BSCF_BetweenPoints<Point<0>>;
template class BSCF_BetweenPoints<Point<2>>;
template class BSCF_BetweenPoints<Point<3>>;
template class BSCF_BetweenPoints<Point<6>>;

}  // namespace knotfit
