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

 private:
  // Whether a site lies above `from` (or on it, `withFrom`) and below `to` (or on it, `withTo`).
  bool Any(double from, bool withFrom, double to, bool withTo) const;

  std::vector<double> sites_;  // sorted
};

}  // namespace knotfit
