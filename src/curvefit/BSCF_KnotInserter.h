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

/// Proposes the midpoints of the knot spans of the domain over which the deviations beyond
/// tolerance sum up highest, outliers aside, so that both halves of each span hold records that
/// enter the system.
template <class P>
class BSCF_KI_LargestSummedDev final : public BSCF_KnotInserter<P> {
 public:
  /// The knots come in the order of their spans' sums, the largest first; equal sums by rising
  /// span. A span shorter than 1e-5 of the whole knot range gives none. A span whose records all
  /// lie in one half is split between its records nearest their median instead; one that holds
  /// fewer than two parameters passes its knot to the next span in rank, and, once those run
  /// out, to its neighbours. Where no span can be split so, the longest-ranked span that is long
  /// enough gives its midpoint, so that the fit goes on.
  void InsertKnots(const BSCF_Data<P>& data, unsigned count, std::vector<double>& knots) override;
};

}  // namespace knotfit
