#include "surfacefit/StraysBetween.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "basis/ParameterDomain.h"
#include "fitting/ParameterNeighbours.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/KnotSpans.h"
#include "surfaces/SagBound.h"
#include "surfaces/SurfaceDomain.h"

namespace knotfit {
namespace {

// How many times the bend that the records beyond show the shape may take between two records.
constexpr double kBendFactor = 2.0;

// The least share of a bend's length that must lie across the surface for the bend to tell the
// side that the shape bends to.
constexpr double kLeastAcross = 0.5;

// The largest offset across the line between two neighbours, in shares of the other direction's
// domain, for each share of their offset along it, at which they count as lying along a line.
constexpr double kMostAcross = 0.5;

// The quarters of ParameterNeighbours::Around towards greater u and greater v.
constexpr std::array<Direction, 2> kQuarterDirections = {kU, kV};

// A record as the judge sees it: where it lies, and how far the surface may leave it.
struct Site {
  Point<2> Parameter;
  Point<3> place;
  double allowed;
};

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

struct Along {
  double t;
  Point<3> x;
};

// Where the shape may bend away from the segment joining two neighbouring records, as the
// records beyond them along the same line tell: the offsets from the segment's middle of the
// parabolas through either of them and the pair, none where no record lies beyond. Small where
// the records sample the shape finely, they grow where the records lie too far apart for its
// curvature, and they point to the side that the shape bends to: a crease between two records
// lies towards the parabolas, not away from the segment on the other side.
std::vector<Vector<3>> BendsBetween(const std::optional<Along>& before, const Along& a,
                                    const Along& b, const std::optional<Along>& after, double t) {
  std::vector<Vector<3>> bends;
  if (!(a.t != b.t)) return bends;
  const Point<3> middle = a.x + (b.x - a.x) * 0.5;
  const auto usable = [&](const std::optional<Along>& p) {
    return p && std::isfinite(p->t) && p->t != a.t && p->t != b.t;
  };
  if (usable(before)) {
    bends.push_back(Lagrange<3>({before->t, a.t, b.t}, {before->x, a.x, b.x}, t) - middle);
  }
  if (usable(after)) {
    bends.push_back(Lagrange<3>({a.t, b.t, after->t}, {a.x, b.x, after->x}, t) - middle);
  }
  return bends;
}

// How far the surface strays beyond what is allowed between two records: `off` is its offset
// from the segment joining them, `allowed` the bound, and the shape may bend towards each of
// `bends` (BendsBetween), kBendFactor times, or without a bend by the records' distance `apart`
// to either side. Only the part across the surface counts, where the offset goes beyond in space
// (`normalAt()` gives the surface's normal, which costs an evaluation): between two records its
// points may slide along it, as an edge's do where the records' parameters are not where the
// shape puts them, and keep to the shape all the same. A surface that bulges away from the side
// that the shape bends to has no bend to spend there. NaN where the offset or a bend is not
// finite.
template <class NormalAt>
double ExcessBetween(const Vector<3>& off, const std::vector<Vector<3>>& bends, double apart,
                     double allowed, NormalAt normalAt) {
  const auto length = [](const Vector<3>& v) { return std::sqrt(v.Dot(v)); };
  if (!std::isfinite(off.Dot(off))) return std::nan("");
  for (const Vector<3>& bend : bends) {
    if (!std::isfinite(bend.Dot(bend))) return std::nan("");
  }
  // In space, from the nearest of the reaches from the segment towards each bend: a surface
  // within the bound of one lies within it across the surface too.
  const Point<3> origin{0.0, 0.0, 0.0};
  const Point<3> tip = origin + off;
  double nearest = bends.empty() ? length(off) - kBendFactor * apart : kInfinity;
  for (const Vector<3>& bend : bends) {
    nearest =
        std::min(nearest, length(tip - NearestOnSegment(tip, origin, origin + bend * kBendFactor)));
  }
  if (nearest <= allowed) return nearest - allowed;
  const Vector<3> normal = normalAt();
  const double normalLength = length(normal);
  if (!(normalLength > 0.0)) return nearest - allowed;
  const auto across = [&](const Vector<3>& v) { return v.Dot(normal) / normalLength; };
  // The side of a bend is the shape's only where the bend points across the surface: one that runs
  // along it shows records that step aside of the line, and a parabola through them reads the
  // shape's slope across the line as a bend, to either side.
  const bool sided = !bends.empty() && std::all_of(bends.begin(), bends.end(), [&](const auto& b) {
    return std::abs(across(b)) >= kLeastAcross * length(b);
  });
  const double offAcross = across(off);
  if (!sided) {
    double bend = apart;
    if (!bends.empty()) {
      bend = 0.0;
      for (const Vector<3>& b : bends) bend = std::max(bend, length(b));
    }
    return std::abs(offAcross) - allowed - kBendFactor * bend;
  }
  double excess = kInfinity;
  for (const Vector<3>& bend : bends) {
    const double reach = kBendFactor * across(bend);
    const double beyond =
        std::max({std::min(0.0, reach) - offAcross, offAcross - std::max(0.0, reach), 0.0});
    excess = std::min(excess, beyond - allowed);
  }
  return excess;
}

// Which records no stray can lie beside: where the surface at a record is known to lie within
// its distance of it, and a bound on its sag over any step to a neighbour keeps it, with that
// distance, within the least that is allowed there, no pair with another such record needs
// judging. Between two of them the surface lies at the pair's middle within the mean of their
// distances and the smaller of their sags of the segment's middle, and so within what either
// allows. Among dense rows, as in most scans, all records are such, and neither neighbours nor
// the surface are needed; one flag for each usable record, in their order.
std::vector<char> QuietRecords(const BSSF_Data& data, const SurfaceDomain& domain) {
  std::size_t count = 0;
  const Point<2> reach = ParameterNeighbours::Reach([&](const auto& visit) {
    count = 0;
    data.ForEachUsableRecord([&](const auto&, const auto& record, std::size_t) {
      visit(record.Parameter);
      ++count;
    });
  });
  const SagBound sag(data.FittedSurface, reach);
  // A record's distance is that of the surface at its parameters where they are those at which
  // the last measurement found it; a correction that was not taken measured it elsewhere.
  const std::vector<Point<2>>& measuredAt = data.ParameterCorrections;
  const bool corrected = measuredAt.size() == data.NrSlots();
  std::vector<char> quiet;
  quiet.reserve(count);
  data.ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t slot) {
    const Point<2>& uv = record.Parameter;
    const bool measuredHere = !corrected || measuredAt[slot] == uv;
    const double allowed = kStrayTolerances * group.Tolerance * data.SystemScale;
    // Written so that a NaN distance or sag is never quiet.
    quiet.push_back(measuredHere && domain.along[kU].Contains(uv[kU]) &&
                    domain.along[kV].Contains(uv[kV]) &&
                    std::abs(record.Distance) + sag.At(uv) <= allowed);
  });
  return quiet;
}

}  // namespace

Point<3> NearestOnSegment(const Point<3>& x, const Point<3>& a, const Point<3>& b) {
  const Vector<3> ab = b - a;
  const double length2 = ab.Dot(ab);
  const double s = length2 > 0.0 ? std::clamp((x - a).Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return a + ab * s;
}

std::vector<Stray> StraysBetweenRecords(const BSSF_Data& data) {
  std::vector<Stray> strays;
  if (!data.SurfaceValid) return strays;
  const PointSurface& surface = data.FittedSurface;
  const std::array<ParameterDomain, 2> domains = {DomainOf(surface.GetBase(kU)),
                                                  DomainOf(surface.GetBase(kV))};
  const std::vector<char> quiet = QuietRecords(data, {domains});
  if (std::all_of(quiet.begin(), quiet.end(), [](char q) { return q != 0; })) return strays;
  std::array<double, 2> widths;
  for (const Direction d : kDirections) {
    const double width = domains[d].Length();
    widths[d] = width > 0.0 && std::isfinite(width) ? width : 1.0;
  }
  // The records of all groups are neighbours alike: a sparse group among dense ones, as normals
  // at every fourth point, would judge the surface over spans that the others fill.
  std::vector<Site> sites;
  sites.reserve(quiet.size());
  data.ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t) {
    sites.push_back(
        {record.Parameter, record, kStrayTolerances * group.Tolerance * data.SystemScale});
  });
  // The pairs to judge are those of a record that is not quiet, which may be any record's
  // neighbour near it.
  ParameterNeighbours neighbours;
  std::vector<char> judged(sites.size(), 0);
  for (std::size_t index = 0; index < sites.size(); ++index) {
    if (quiet[index]) continue;
    neighbours.ForEachNear(sites, index, [&](std::size_t near) { judged[near] = 1; });
  }
  // Each record's neighbours once: a pair also asks for those of its second record.
  std::vector<std::array<std::size_t, 4>> arounds(sites.size());
  std::vector<char> known(sites.size(), 0);
  const auto around = [&](std::size_t index) -> const std::array<std::size_t, 4>& {
    if (!known[index]) {
      arounds[index] = neighbours.Around(sites, index);
      known[index] = 1;
    }
    return arounds[index];
  };
  for (std::size_t index = 0; index < sites.size(); ++index) {
    if (!judged[index]) continue;
    const Site& site = sites[index];
    const std::array<std::size_t, 4> beside = around(index);
    for (std::size_t quarter = 0; quarter < kQuarterDirections.size(); ++quarter) {
      if (beside[quarter] == ParameterNeighbours::kNone) continue;
      if (quiet[index] && quiet[beside[quarter]]) continue;
      const Site& next = sites[beside[quarter]];
      const Direction d = kQuarterDirections[quarter];
      // Only neighbours along a line of the records are judged: across a diagonal the segment
      // joining two records is no guide to the shape, as over a fold between them.
      const double alongOffset = (next.Parameter[d] - site.Parameter[d]) / widths[d];
      const double acrossOffset =
          (next.Parameter[Across(d)] - site.Parameter[Across(d)]) / widths[Across(d)];
      if (!(std::abs(acrossOffset) <= kMostAcross * std::abs(alongOffset))) continue;
      Point<2> middle;
      for (const Direction e : kDirections) {
        middle[e] = domains[e].Wrap(Midpoint(site.Parameter[e], next.Parameter[e]));
      }
      const auto along = [&](std::size_t k) -> std::optional<Along> {
        if (k == ParameterNeighbours::kNone) return {};
        return Along{sites[k].Parameter[d], sites[k].place};
      };
      const std::size_t back = beside[quarter + 2];
      const std::size_t ahead = around(beside[quarter])[quarter];
      const double middleT = Midpoint(site.Parameter[d], next.Parameter[d]);
      const std::vector<Vector<3>> bends =
          BendsBetween(along(back), *along(index), *along(beside[quarter]), along(ahead), middleT);
      const Point<3> x = surface.Eval(middle[kU], middle[kV]);
      const double excess = ExcessBetween(
          x - NearestOnSegment(x, site.place, next.place), bends, Distance(site.place, next.place),
          std::max(site.allowed, next.allowed), [&] { return surface.Normal(middle); });
      // Written as a negation so that a surface point that is not finite strays.
      if (!(excess <= 0.0)) {
        strays.push_back({d, middle[d], std::isnan(excess) ? kInfinity : excess});
      }
    }
  }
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
    if (!holds(direction, knots[direction], knot, HoldLevel::kFirm)) continue;
    knots[direction].push_back(knot);
    if (knots[direction].size() == count) break;
  }
  return knots;
}

}  // namespace knotfit
