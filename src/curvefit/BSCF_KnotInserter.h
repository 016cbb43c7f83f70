#pragma once

#include <vector>

#include "curvefit/BSCF_Data.h"

namespace knotfit {

/// Chooses where a curve fit needs more freedom, and refines the fit's curves and constraints
/// there.
template <class P>
class BSCF_KnotInserter {
 public:
  virtual ~BSCF_KnotInserter() = default;

  /// Appends up to `count` new knot values to `knots`, and changes nothing in the data.
  virtual void InsertKnots(const BSCF_Data<P>& data, unsigned count,
                           std::vector<double>& knots) = 0;

  /// Inserts the knots that InsertKnots gives, each once, into the control-point flats, the saved
  /// and the current curve and the knot vector, so that every one of them keeps its shape. Returns
  /// false, and changes nothing, when no knot came.
  bool RefineCurve(BSCF_Data<P>& data, unsigned count);

 private:
  void RefineFlats(BSCF_Data<P>& data, const std::vector<double>& knots);
};

/// Proposes knots in the spans of the domain where the fit lacks freedom most: where the
/// deviations beyond tolerance of the records in the equations sum up highest, and where the
/// curve strays between two points that neighbour in parameter (BSCF_BetweenPoints::Strays).
/// Where neither asks for a knot, the spans where the curve keeps near the segments between its
/// points but runs off the arcs through them take the knots (BSCF_BetweenPoints::OffShape).
///
/// A knot goes only where the records hold what it makes. Every basis function that it changes
/// keeps a value of at least BasisHold::kRealWeight at some record, or, where the records held the
/// functions it replaces less, no less than they did; and but for the last resort below, each part
/// of the span it splits holds a record. A knot that fails would free a control point, and the
/// curve could run off between two records. A knot that the stage took out
/// (BSCF_Data::Removals) does not go in again.
template <class P>
class BSCF_KI_LargestSummedDev final : public BSCF_KnotInserter<P> {
 public:
  /// The knots come in the order of their spans' sums, the largest first; equal sums by rising
  /// span, at most one a span. A span shorter than 1e-5 of the whole knot range gives none. A span
  /// is split at its middle where records lie on both sides of it, else between its records
  /// nearest their median; one that holds fewer than two parameters, or whose knot would weaken a
  /// basis function, passes its knot to the next span in rank, and, once those run out, to its
  /// neighbours. Where no span can take a knot so, a span within the degree of the first in rank
  /// that can be split so, the nearest first; where none can, the middle of the first of the spans
  /// passed over, in rank, that is long enough and keeps every basis function held, else of the
  /// span nearest the first in rank that is, so that the fit goes on; where none is, no knot
  /// comes, and the fit ends.
  void InsertKnots(const BSCF_Data<P>& data, unsigned count, std::vector<double>& knots) override;
};

}  // namespace knotfit
