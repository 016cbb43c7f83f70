#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "basis/BSplineBase.h"
#include "basis/ParameterDomain.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/KnotHold.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;

/// The knot spans of one direction of a surface, numbered by their right knot: span i is
/// [k(i - 1), k(i)], and the stored knots k(0) ... k(m - 1) give the spans 1 ... m - 1. A closed
/// direction continues them periodically, span i + m - 1 being span i one period on.
///
/// Knot inserters keep one record for each stored span. Only the spans of nonzero length inside
/// the domain ever receive anything, so a parameter anywhere, even one beyond the knots or on the
/// last knot of a closed direction, finds a record that a knot can go into.
class KnotSpans {
 public:
  /// Keeps a reference to the knots of `base`, which must outlive it unchanged.
  explicit KnotSpans(const BSplineBase& base);
  explicit KnotSpans(BSplineBase&&) = delete;

  /// The number of records: m - 1, or 0.
  int Count() const { return count_; }
  bool Closed() const { return domain_.closed; }
  const ParameterDomain& Domain() const { return domain_; }

  /// The knot at any index, continued periodically.
  double Knot(int index) const { return knots_[index]; }
  double Left(int span) const { return knots_[span - 1]; }
  double Right(int span) const { return knots_[span]; }

  /// The whole range of the stored knots, which may exceed the domain.
  double Range() const { return knots_.back() - knots_.front(); }

  /// The unit in which the strategies measure lengths and spreads of parameters: the width of the
  /// domain, or 1 for a domain without a finite, positive width. A direction mapped by
  /// u -> a u + b thus looks the same to them, and u and v compare as shares of their domains.
  double Width() const { return width_; }

  /// Wraps a parameter into a closed domain and clamps it into an open one. NaN stays NaN.
  double Wrap(double t) const { return domain_.Wrap(t); }

  /// The span of nonzero length in the domain that holds Wrap(t). A parameter on an inner knot
  /// belongs to the span that starts there, the end of the domain to the last span. Nothing for
  /// NaN or a domain without length.
  std::optional<int> Find(double t) const;

  /// As Find, but in a closed direction without wrapping: the span of the continued knots that
  /// holds t. Nothing also for a parameter too many periods away to number its span.
  std::optional<int> FindContinued(double t) const;

  /// The record of a span of the continued numbering: any span of a closed direction, reduced
  /// into 1 ... Count(); in an open one only the spans of the domain.
  std::optional<int> Record(int span) const;

 private:
  const KnotVector& knots_;
  ParameterDomain domain_;
  int count_;
  double width_;
  int first_;  // the first and the last span of the domain
  int last_;
  bool hasLength_;
};

/// The spans of both directions of a surface fit.
using SurfaceSpans = std::array<KnotSpans, 2>;

/// The spans of the data's current knots, which they reference.
SurfaceSpans SpansOf(const BSSF_Data& data);

/// How a strategy judges the record that the selection offers it next.
struct Offer {
  enum Verdict { kStop, kSkip, kTake };

  Verdict verdict;
  double knot = 0.0;  ///< For kTake.
};

/// A rank that orders: NaN, which only an infinite deviation produces, ranks above everything.
inline double RankOrder(double rank) {
  return std::isnan(rank) ? std::numeric_limits<double>::infinity() : rank;
}

/// Whether a record of u ranked `u` goes before one of v ranked `v`: only by more than rounding.
/// Sums of the same deviations taken in another order, or over parameters of another scale or
/// offset, differ in their last bits, and where u and v rank alike by their nature, as with one
/// span each way, that must not choose the direction; v takes a tie.
inline bool OutranksAcross(double u, double v) {
  constexpr double kRounding = 1e-9;  // relative
  const double a = RankOrder(u);
  const double b = RankOrder(v);
  return a > b + kRounding * std::abs(b);
}

/// The knots proposed from records of both directions, at most `count` and all in one direction.
///
/// Each direction's records are sorted by descending `rank(record)`, stably, so that equal ranks
/// keep the order of their spans on every platform. The two lists are then merged, the better
/// first and v on a tie (OutranksAcross), and every record is offered to `consider(direction,
/// record)` in turn. The selection ends at `count` knots, at kStop, and at the first record of the
/// other direction once a knot has been proposed. A knot offered is taken only if `holds(direction,
/// taken, knot, HoldLevel::kFirm)`, given the knots taken before in that direction; otherwise the
/// next record is offered, of either direction, as if the record had been skipped. Where that
/// leaves no knot at all, the knots refused are taken in their order of offer, all in the direction
/// of the first, as far as `holds(direction, taken, knot, level)` admits them, at the strongest of
/// the looser levels that admits any.
template <class Record, class Rank, class Consider, class Holds>
NewKnots SelectKnots(std::array<std::vector<Record>, 2>& records, unsigned count, Rank rank,
                     Consider consider, Holds holds) {
  NewKnots knots;
  if (count == 0) return knots;
  const auto better = [&](const Record& a, const Record& b) {
    return RankOrder(rank(a)) > RankOrder(rank(b));
  };
  for (auto& list : records) std::stable_sort(list.begin(), list.end(), better);

  std::array<std::size_t, 2> next = {0, 0};
  const auto exhausted = [&](Direction d) { return next[d] == records[d].size(); };
  std::vector<std::pair<Direction, double>> refused;
  unsigned proposed = 0;
  while (!exhausted(kU) || !exhausted(kV)) {
    Direction direction = kV;
    if (exhausted(kV) || (!exhausted(kU) && OutranksAcross(rank(records[kU][next[kU]]),
                                                           rank(records[kV][next[kV]])))) {
      direction = kU;
    }
    const Record& record = records[direction][next[direction]++];
    if (!knots[Across(direction)].empty()) break;
    const Offer offer = consider(direction, record);
    if (offer.verdict == Offer::kStop) break;
    if (offer.verdict == Offer::kSkip) continue;
    if (!holds(direction, knots[direction], offer.knot, HoldLevel::kFirm)) {
      refused.emplace_back(direction, offer.knot);
      continue;
    }
    knots[direction].push_back(offer.knot);
    if (++proposed == count) break;
  }
  for (const HoldLevel level : {HoldLevel::kLoose, HoldLevel::kAnyRecord}) {
    if (proposed > 0) break;
    for (const auto& [direction, knot] : refused) {
      if (!knots[Across(direction)].empty()) continue;
      if (!holds(direction, knots[direction], knot, level)) continue;
      knots[direction].push_back(knot);
      if (++proposed == count) break;
    }
  }
  return knots;
}

}  // namespace knotfit
