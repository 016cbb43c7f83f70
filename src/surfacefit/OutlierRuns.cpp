#include "surfacefit/OutlierRuns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "basis/ParameterDomain.h"
#include "fitting/OutlierSelection.h"
#include "surfaces/SurfaceDomain.h"

namespace knotfit {

int SideOf(const PointSurface& surface, const Point<2>& uv, const Point<3>& point) {
  if (surface.IsEmpty()) return 0;
  const double across = (point - surface.Eval(uv)).Dot(surface.Normal(uv));
  return across > 0.0 ? 1 : across < 0.0 ? -1 : 0;
}

namespace {

// How much farther than its farthest neighbour in the quarters a record may lie and still be one
// of a line through the record: a grid's diagonal neighbour lies a little farther than its rows
// and columns.
constexpr double kLineReach = 1.5;

// Where along a segment between two records the record they bracket may lie, in shares of it, as
// a record between two others on a line lies about halfway.
constexpr double kLeastShare = 1.0 / 3.0;

// How far from where the steps of a line put the next record it may lie, in steps.
constexpr double kStepSlack = 0.5;

// How far off a record at the end of a straight line of its neighbours, in tolerances, shows a
// kink that the surface cuts (EndsALineAtAKink), though it lies within kStrayTolerances: on a
// sharp crease whose apex falls between two records of an edge row, the surface cut the apex
// 3.7 and 4.2 tolerances off the crease with such a record 2.2 and 2.4 tolerances off, spent as an
// outlier. At one tolerance a right fit of a bulged tube with normals failed.
constexpr double kKinkTolerances = 2.0;

// The records that may form a line with record `index`: its neighbours, with the diagonal ones,
// and theirs, as near as kLineReach allows, judged without record `besides`. Where the
// corrections have moved the parameters of a row a little, the nearest record in a quarter may be
// the diagonal one, and the record across the diagonal a neighbour's neighbour alone. A record
// far from its rows does not widen the reach of its neighbours towards it.
template <class Records>
std::vector<size_t> LineCandidates(ParameterNeighbours& neighbours, const Records& records,
                                   size_t index, size_t besides = ParameterNeighbours::kNone) {
  const std::array<size_t, 8> around = neighbours.AroundDiagonally(records, index);
  double reach = 0.0;
  for (size_t k = 0; k < 4; ++k) {
    if (around[k] != ParameterNeighbours::kNone && around[k] != besides) {
      reach = std::max(reach, Distance<3>(records[index], records[around[k]]));
    }
  }
  reach *= kLineReach;
  std::vector<size_t> candidates;
  const auto take = [&](size_t j) {
    if (j == ParameterNeighbours::kNone || j == index) return;
    if (std::find(candidates.begin(), candidates.end(), j) != candidates.end()) return;
    if (Distance<3>(records[index], records[j]) <= reach) candidates.push_back(j);
  };
  for (const size_t j : around) {
    if (j == ParameterNeighbours::kNone) continue;
    take(j);
    for (const size_t k : neighbours.AroundDiagonally(records, j)) take(k);
  }
  return candidates;
}

// The share along the segment from `a` to `b` of the point on its line nearest to `x`, and how
// far `x` lies from that point; a share of NaN where the two coincide.
std::pair<double, double> OnLine(const Point<3>& x, const Point<3>& a, const Point<3>& b) {
  const Vector<3> ab = b - a;
  const double length2 = ab.Dot(ab);
  if (!(length2 > 0.0)) return {std::nan(""), Distance(x, a)};
  const double share = (x - a).Dot(ab) / length2;
  return {share, Distance(x, a + ab * share)};
}

// Whether record `x` of `records` lies on the line of records `a` and `b`, within `tolerance`,
// at a share along it from `a` to `b` between `least` and `most`.
template <class Records>
bool LiesOnLine(const Records& records, size_t x, size_t a, size_t b, double least, double most,
                double tolerance) {
  const auto [share, off] = OnLine(records[x], records[a], records[b]);
  return share >= least && share <= most && off <= tolerance;
}

// The record that continues the line from record `from` through record `at` a step beyond `at`,
// if any lies within kStepSlack of a step from where it would, judged without record `besides`;
// ParameterNeighbours::kNone where none does.
template <class Records>
size_t NextOnLine(ParameterNeighbours& neighbours, const Records& records, size_t at, size_t from,
                  size_t besides) {
  const Point<3>& x = records[at];
  const Point<3> ahead = x + (x - records[from]);
  size_t best = ParameterNeighbours::kNone;
  double nearest = kStepSlack * Distance<3>(x, records[from]);
  for (const size_t j : LineCandidates(neighbours, records, at, besides)) {
    const double apart = Distance<3>(records[j], ahead);
    if (j != besides && j != from && apart <= nearest) nearest = apart, best = j;
  }
  return best;
}

// Whether record `index` of `records` ends a straight line of three records that starts at its
// neighbour `a`, within `tolerance`: the record that continues the line beyond `a`, if any, or
// ParameterNeighbours::kNone.
template <class Records>
size_t LineThatEndsAt(ParameterNeighbours& neighbours, const Records& records, size_t index,
                      size_t a, double tolerance) {
  constexpr size_t kNone = ParameterNeighbours::kNone;
  const size_t b = NextOnLine(neighbours, records, a, index, index);
  if (b == kNone) return kNone;
  const size_t c = NextOnLine(neighbours, records, b, a, index);
  if (c == kNone ||
      !LiesOnLine(records, index, a, b, -1.0 - kStepSlack, -1.0 + kStepSlack, tolerance) ||
      !LiesOnLine(records, b, a, c, kLeastShare, 1.0 - kLeastShare, tolerance)) {
    return kNone;
  }
  return b;
}

// Whether record `index` of `records`, at the end of a straight line of three of its neighbours
// (within `tolerance`), ends it at a kink that the surface cuts: the record a step beyond it, where
// the line goes on, lies off the line's continuation by more than kStrayTolerances across the
// surface, and to the side on which the surface passes the record. So a row runs down one arm of a
// crease and up the other, and a surface that keeps to a record beyond the apex and passes the
// record before it on that side cuts the apex between them: the records show the shape going on
// along the arm's line, and the surface leaves it. `acrossTowards(turn)` gives the part of a
// vector across the surface at the record, positive towards the side on which the surface passes
// it. A record off a flat or evenly bent stretch ends no line at a kink, nor does one whose row
// only turns along the surface, as where the rows step aside.
template <class Records, class AcrossTowards>
bool EndsALineAtAKink(ParameterNeighbours& neighbours, const Records& records, size_t index,
                      double tolerance, AcrossTowards acrossTowards) {
  // Written so that a NaN tolerance shows no kink.
  if (!(tolerance > 0.0)) return false;
  for (const size_t a : LineCandidates(neighbours, records, index)) {
    if (LineThatEndsAt(neighbours, records, index, a, tolerance) == ParameterNeighbours::kNone) {
      continue;
    }
    const size_t y = NextOnLine(neighbours, records, index, a, ParameterNeighbours::kNone);
    if (y == ParameterNeighbours::kNone) continue;
    const Point<3>& x = records[index];
    const Vector<3> turn = records[y] - (x + (x - records[a]));
    const double across = acrossTowards(turn);
    if (across > kStrayTolerances * tolerance && across >= 0.5 * std::sqrt(turn.Dot(turn))) {
      return true;
    }
  }
  return false;
}

// How near an open edge a record's foot may lie, in shares of the direction's range, and still
// count as on it, as the records of an edge are taken where the fitting stage begins: the
// corrections may carry the foot of an edge row's record a little inward, as where a crease
// crosses the row, or where a row's start parameters were out of order along it.
constexpr double kNearEdge = 0.01;

// Whether `uv` lies on an open edge of `domain`, within kNearEdge, or beyond it.
bool OnOpenEdge(const SurfaceDomain& domain, const Point<2>& uv) {
  for (const Direction d : kDirections) {
    const ParameterDomain& along = domain.along[d];
    const double near = kNearEdge * along.Length();
    if (!along.closed && !(uv[d] > along.min + near && uv[d] < along.max - near)) return true;
  }
  return false;
}

}  // namespace

template <class Records>
bool FollowsALineOfItsNeighbours(ParameterNeighbours& neighbours, const Records& records,
                                 size_t index, double tolerance, bool ends) {
  // Written so that a NaN tolerance puts no record on a line.
  if (!(tolerance > 0.0)) return false;
  const auto between = [&](size_t x, size_t a, size_t b) {
    return LiesOnLine(records, x, a, b, kLeastShare, 1.0 - kLeastShare, tolerance);
  };
  constexpr size_t kNone = ParameterNeighbours::kNone;
  const auto next = [&](size_t at, size_t from) {
    return NextOnLine(neighbours, records, at, from, index);
  };
  const std::vector<size_t> candidates = LineCandidates(neighbours, records, index);
  for (size_t m = 0; m < candidates.size(); ++m) {
    const size_t a = candidates[m];
    // Between `a` and another, with the records beyond either continuing the line as straight,
    // each of the pair between the record and the one beyond: so it is not the chord of a bend.
    for (size_t n = m + 1; n < candidates.size(); ++n) {
      const size_t b = candidates[n];
      if (!between(index, a, b)) continue;
      const size_t beforeA = next(a, index);
      const size_t beyondB = next(b, index);
      if (beforeA == kNone && beyondB == kNone) continue;
      if (beforeA != kNone && !between(a, beforeA, index)) continue;
      if (beyondB != kNone && !between(b, index, beyondB)) continue;
      return true;
    }
    // With `ends`, at the end of a line, as on an edge: a straight line of three records from `a`
    // on leads to it, a step before `a`.
    if (ends && LineThatEndsAt(neighbours, records, index, a, tolerance) != kNone) return true;
  }
  return false;
}

template bool FollowsALineOfItsNeighbours(ParameterNeighbours&, const std::vector<SurfacePoint>&,
                                          size_t, double, bool);
template bool FollowsALineOfItsNeighbours(ParameterNeighbours&, const std::vector<ParamNormal>&,
                                          size_t, double, bool);

std::vector<SurfacePoint> RecordsOfAllGroups(const BSSF_Data& data,
                                             std::vector<double>* tolerances) {
  std::vector<SurfacePoint> all;
  all.reserve(data.NrSlots());
  if (tolerances) tolerances->clear();
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      all.push_back(static_cast<const SurfacePoint&>(record));
      if (tolerances) tolerances->push_back(group.Tolerance * data.SystemScale);
    }
  });
  return all;
}

bool FarRecordsShowAShape(const BSSF_Data& data, bool endsOnEdges) {
  if (!data.SurfaceValid) return false;
  // The nearest that a record judged here may lie.
  const double nearest = endsOnEdges ? kKinkTolerances : kStrayTolerances;
  // Most fits leave no record so far off, and need no copy of their records.
  bool far = false;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      far = far || (IsCounted(record.Kind) && std::abs(record.Deviation) > nearest);
    }
  });
  if (!far) return false;
  const PointSurface& surface = data.FittedSurface;
  const SurfaceDomain domain{{DomainOf(surface.GetBase(kU)), DomainOf(surface.GetBase(kV))}};
  // The records of every group are neighbours alike, as between records (StraysBetweenRecords):
  // where every other record of a row carries a normal, the line of a crease runs through both
  // groups, and neither holds it alone.
  std::vector<double> tolerances;
  const std::vector<SurfacePoint> records = RecordsOfAllGroups(data, &tolerances);
  ParameterNeighbours neighbours;
  ParameterNeighbours laidOutNeighbours;
  // Where the records lay as the fitting stage began, once corrections have moved them: a surface
  // that folds takes the parameters of records that are neighbours in its rows far apart, and
  // brings others together, so that a clean record on a line of its rows finds none there.
  const std::vector<std::array<float, 2>>& starts = data.StartParameters;
  const bool moved = starts.size() == records.size();
  std::vector<SurfacePoint> laidOut;
  const auto sideOf = [&](size_t j) { return SideOf(surface, records[j].Parameter, records[j]); };
  // A record whose foot lies on an open edge may end a line of its neighbours, as any record of
  // an edge row does, with a normal or without: a clean corner record with a normal that the
  // surface curled away from beyond the last rows lay 3.5 tolerances off as an outlier. Such a
  // record takes no allowance where the surface ends short of it, as a point record takes none,
  // so that the nets on the way to the knots bring it in.
  const auto onEdge = [&](size_t j) {
    return endsOnEdges && OnOpenEdge(domain, records[j].Parameter);
  };
  for (size_t index = 0; index < records.size(); ++index) {
    if (!IsCounted(records[index].Kind)) continue;
    const double deviation = std::abs(records[index].Deviation);
    if (!(deviation > nearest)) continue;
    const double tolerance = tolerances[index];
    // Nearer, and only as the fit ends, a record that ends a line of its neighbours at a kink.
    if (!(deviation > kStrayTolerances)) {
      const Point<2>& uv = records[index].Parameter;
      // The unit normal turned towards the side on which the surface passes the record.
      Vector<3> towards =
          surface.Normal(uv) * -static_cast<double>(SideOf(surface, uv, records[index]));
      const double length = std::sqrt(towards.Dot(towards));
      if (!(length > 0.0)) continue;
      towards = towards * (1.0 / length);
      const auto acrossTowards = [&](const Vector<3>& v) { return v.Dot(towards); };
      if (EndsALineAtAKink(neighbours, records, index, tolerance, acrossTowards)) return true;
      continue;
    }
    if (FollowsALineOfItsNeighbours(neighbours, records, index, tolerance, onEdge(index))) {
      return true;
    }
    if (moved && laidOut.empty()) {
      laidOut = records;
      for (size_t k = 0; k < laidOut.size(); ++k) {
        laidOut[k].Parameter = {starts[k][kU], starts[k][kV]};
      }
    }
    if (moved &&
        FollowsALineOfItsNeighbours(laidOutNeighbours, laidOut, index, tolerance, onEdge(index))) {
      return true;
    }
    const std::array<size_t, 8> around = RunNeighbours(neighbours, records, index, sideOf);
    for (size_t k = 4; k < around.size(); ++k) {
      if (around[k] == ParameterNeighbours::kNone) continue;
      const double partner[] = {std::abs(records[around[k]].Deviation)};
      if (!OutlierSelection::Strays(deviation, partner)) return true;
    }
  }
  return false;
}

}  // namespace knotfit
