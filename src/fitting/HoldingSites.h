#pragma once

#include <cstddef>
#include <utility>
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
/// at two strengths. A curve's records are its sites, and its inserter moves a knot to where each
/// new part of the span holds one (`Split`): to the middle, or between the sites nearest their
/// median, so that a curve can refine down to one record a span at a spike or a cusp. A surface's
/// sites are its rows of points, and its strategies propose span middles only, which they do not
/// move: the firm hold takes one only where every span keeps a row in each half, so that no span
/// has rows at one end alone, with nothing across its inside to hold the surface but the control
/// points. That allows about one span for every two rows, where the curve's rule allows one for
/// each record; where it refuses every knot offered, the surface takes them by a looser hold, a
/// record anywhere in every span and, at an open end, a second row beside the end row.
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

  /// Whether two distinct sites lie in the span from `left` to `right`, which holds its left end,
  /// and its right end only `throughRight`.
  bool HoldsTwo(double left, double right, bool throughRight) const;

  /// Where a knot splits the span from `left` to `right` (its right end only `throughRight`) so
  /// that both parts hold sites: at its middle where a site lies below it and one on it or above,
  /// else halfway between the two sites that part the span's sites most evenly. A site on the knot
  /// belongs to the part that starts there. NaN where the span holds fewer than two distinct
  /// sites.
  double Split(double left, double right, bool throughRight) const;

 private:
  using Iterator = std::vector<double>::const_iterator;

  // The sites from `left` on, and below `right` or on it `throughRight`.
  std::pair<Iterator, Iterator> Within(double left, double right, bool throughRight) const;

  // Whether a site lies above `from` (or on it, `withFrom`) and below `to` (or on it, `withTo`).
  bool Any(double from, bool withFrom, double to, bool withTo) const;

  std::vector<double> sites_;  // sorted
};

}  // namespace knotfit
