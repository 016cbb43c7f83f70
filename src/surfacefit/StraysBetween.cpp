#include "surfacefit/StraysBetween.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "basis/ParameterDomain.h"
#include "fitting/ParameterNeighbours.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/KnotSpans.h"

namespace knotfit {
namespace {

// How far the surface may stray from the segment joining two neighbouring points, in tolerances,
// where the points lie closer together than that.
constexpr double kStrayTolerances = 3.0;

// The quarters of ParameterNeighbours::Around towards greater u and greater v.
constexpr std::array<Direction, 2> kQuarterDirections = {kU, kV};

double DistanceToSegment(const Point<3>& x, const Point<3>& a, const Point<3>& b) {
  const Vector<3> ab = b - a;
  const double length2 = ab.Dot(ab);
  const double s = length2 > 0.0 ? std::clamp((x - a).Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return Distance(x, a + ab * s);
}

// The value at `t` of the polynomial through the points `x` at the parameters `s`.
template <std::size_t N>
Point<3> Lagrange(const std::array<double, N>& s, const std::array<Point<3>, N>& x, double t) {
  Point<3> value{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < N; ++i) {
    double weight = 1.0;
    for (std::size_t j = 0; j < N; ++j) {
      if (j != i) weight *= (t - s[j]) / (s[i] - s[j]);
    }
    value += (x[i] - Point<3>{0.0, 0.0, 0.0}) * weight;
  }
  return value;
}

// Where the shape lies halfway between two neighbouring records, as the points beyond them on
// either side along the same line tell it, and how uncertain that is. With points on both sides
// the cubic through all four is the place, and the two quadratics' disagreement the uncertainty;
// with points on one side, the quadratic and its distance from the chord; with none, the chord's
// middle and the points' distance apart. So the allowance is small where the points sample the
// shape finely and grows where they are too far apart for its curvature.
struct Estimate {
  Point<3> place;
  double uncertainty;
};

struct Along {
  double t;
  Point<3> x;
};

Estimate ShapeBetween(const std::optional<Along>& before, const Along& a, const Along& b,
                      const std::optional<Along>& after, double t) {
  const Point<3> chord = a.x + (b.x - a.x) * 0.5;
  const auto distinct = [](const std::optional<Along>& p, const Along& q) {
    return p && p->t != q.t && std::isfinite(p->t);
  };
  const bool left = distinct(before, a) && before->t != b.t;
  const bool right = distinct(after, b) && after->t != a.t;
  if (!(a.t != b.t)) return {chord, Distance(a.x, b.x)};
  if (left && right) {
    const Point<3> p = Lagrange<3>({before->t, a.t, b.t}, {before->x, a.x, b.x}, t);
    const Point<3> q = Lagrange<3>({a.t, b.t, after->t}, {a.x, b.x, after->x}, t);
    if (before->t != after->t) {
      return {Lagrange<4>({before->t, a.t, b.t, after->t}, {before->x, a.x, b.x, after->x}, t),
              Distance(p, q)};
    }
  }
  if (left || right) {
    const Point<3> p = left ? Lagrange<3>({before->t, a.t, b.t}, {before->x, a.x, b.x}, t)
                            : Lagrange<3>({a.t, b.t, after->t}, {a.x, b.x, after->x}, t);
    return {p, Distance(p, chord)};
  }
  return {chord, Distance(a.x, b.x)};
}

}  // namespace

std::vector<Stray> StraysBetweenRecords(const BSSF_Data& data) {
  std::vector<Stray> strays;
  if (!data.SurfaceValid) return strays;
  const PointSurface& surface = data.FittedSurface;
  const std::array<ParameterDomain, 2> domains = {DomainOf(surface.GetBase(kU)),
                                                  DomainOf(surface.GetBase(kV))};
  ParameterNeighbours neighbours;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    const double allowed = kStrayTolerances * group.Tolerance * data.SystemScale;
    neighbours.Reset();
    for (std::size_t index = 0; index < group.Records.size(); ++index) {
      const auto& record = group.Records[index];
      if (!IsActive(record.Kind)) continue;
      const std::array<std::size_t, 4> around = neighbours.Around(group.Records, index);
      for (std::size_t quarter = 0; quarter < kQuarterDirections.size(); ++quarter) {
        if (around[quarter] == ParameterNeighbours::kNone) continue;
        const auto& next = group.Records[around[quarter]];
        if (!IsActive(next.Kind)) continue;
        const Direction d = kQuarterDirections[quarter];
        std::array<double, 2> middle;
        for (const Direction e : kDirections) {
          middle[e] = Midpoint(record.Parameter[e], next.Parameter[e]);
        }
        const auto along = [&](std::size_t k) -> std::optional<Along> {
          if (k == ParameterNeighbours::kNone || !IsActive(group.Records[k].Kind)) return {};
          return Along{group.Records[k].Parameter[d], group.Records[k]};
        };
        const std::size_t back = neighbours.Around(group.Records, index)[quarter + 2];
        const std::size_t ahead = neighbours.Around(group.Records, around[quarter])[quarter];
        const Estimate shape = ShapeBetween(along(back), *along(index), *along(around[quarter]),
                                            along(ahead), middle[d]);
        const Point<3> x = surface.Eval(domains[kU].Wrap(middle[kU]), domains[kV].Wrap(middle[kV]));
        // Strays only where it is off both: the segment, by more than the allowance or the
        // points' distance apart, and the shape that the points beyond tell. Either alone would
        // call a surface that sparse points sample coarsely, or scattered ones, straying.
        const Point<3>& a = record;
        const Point<3>& b = next;
        const double excess =
            std::min(DistanceToSegment(x, a, b) - std::max(allowed, Distance(a, b)),
                     Distance(x, shape.place) - allowed - shape.uncertainty);
        if (!(excess <= 0.0)) {
          strays.push_back(
              {d, domains[d].Wrap(middle[d]), std::isnan(excess) ? kInfinity : excess});
        }
      }
    }
  });
  std::stable_sort(strays.begin(), strays.end(),
                   [](const Stray& a, const Stray& b) { return a.excess > b.excess; });
  return strays;
}

NewKnots KnotsForStrays(const BSSF_Data& data, const std::vector<Stray>& strays, unsigned count) {
  NewKnots knots;
  if (strays.empty() || count == 0) return knots;
  const Direction direction = strays.front().direction;
  const KnotSpans spans(data.Along(direction).Base);
  const KnotHold holds(data);
  std::vector<int> split;
  for (const Stray& stray : strays) {
    if (stray.direction != direction) continue;
    const std::optional<int> span = spans.Find(stray.parameter);
    if (!span || std::find(split.begin(), split.end(), *span) != split.end()) continue;
    split.push_back(*span);
    const double knot = Midpoint(spans.Left(*span), spans.Right(*span));
    if (!holds(direction, knots[direction], knot, true)) continue;
    knots[direction].push_back(knot);
    if (knots[direction].size() == count) break;
  }
  return knots;
}

}  // namespace knotfit
