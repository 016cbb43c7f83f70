#pragma once

#include <cstddef>
#include <vector>

namespace knotfit {

/// How much of a knot span the records must reach for the span to count as held.
enum class HoldStrength {
  kLoose,  ///< a site anywhere in the span
  kFirm,   ///< a site in each half: one in [left, middle], one in (middle, right)
};

/// The places along one parameter where records hold a fit: a curve's records each at its own
/// parameter, a surface's rows of points each at the middle of their parameters. A knot span that
/// holds no site, or in a firm hold no site in one of its halves, gives the fit freedom that only
/// its neighbours' records restrain, so the knot inserters of both fits refuse the knots that
/// leave such a span.
///
/// Both inserters follow one rule, a knot goes in only where the sites hold the spans it makes,
/// at two strengths. A curve splits a span where each new part holds a site (`Split`), at its
/// middle or between the sites nearest their median: a curve's records are its sites, and the
/// curve fitter itself fixes the control points that its records come to hold too weakly after
/// later corrections. A surface takes a knot, always a span's middle, only where a row lies in
/// each half of every span (`HoldStrength::kFirm`): the surface fitter has no such check, and
/// judges the surface only at its records, so a span whose rows lie only at one end would leave
/// the surface between the rows to its control points.
class HoldingSites {
 public:
  HoldingSites() = default;
  /// Takes the sites in any order; NaN ones are dropped.
  explicit HoldingSites(std::vector<double> sites);

  std::size_t Count() const { return sites_.size(); }

  /// Whether the sites hold the span from `left` to `right` at `strength`. The span holds its left
  /// end, and its right end only `throughRight`, as the last span of an open domain does; a site
  /// at the exact middle holds the first half alone.
  bool Hold(double left, double right, bool throughRight, HoldStrength strength) const;

  /// Where a knot splits the span from `left` to `right` (its right end only `throughRight`) so
  /// that both parts hold sites: at its middle where a site lies below it and one on it or above,
  /// else halfway between the two sites that part the span's sites most evenly. A site on the knot
  /// belongs to the part that starts there. NaN where the span holds fewer than two distinct
  /// sites.
  double Split(double left, double right, bool throughRight) const;

 private:
  // Whether a site lies above `from` (or on it, `withFrom`) and below `to` (or on it, `withTo`).
  bool Any(double from, bool withFrom, double to, bool withTo) const;

  std::vector<double> sites_;  // sorted
};

}  // namespace knotfit
