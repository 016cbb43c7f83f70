#pragma once

#include <vector>

#include "curvefit/BSCF_Data.h"

namespace knotfit {

/// The parameters of the records that enter the system, wrapped into a closed domain, whose end
/// counts as its start: the sites at which they hold the curve (BasisHold, HoldingSites).
template <class P>
std::vector<double> HoldingParameters(const BSCF_Data<P>& data);

/// Takes out of the knots of `data` those that its stage inserted (BSCF_Data::Removals) and that
/// no longer keep the hold of the records (BasisHold::Keeps), as where corrections have moved the
/// records away from a basis function they held when its knot went in; the weakest first, each
/// judged on the knots that the others before it left. The current curve lies on the knots
/// before and is dropped, so that the next solve starts on the knots that are left; the saved
/// curve, the last solve, stays on its own knots, so that the next solve can still fix the control
/// points that the records hardly reach where that curve runs (BSC_Fitter::FixWeakControlPoints).
/// Nothing is taken out where control-point flats constrain the fit, as they are not carried
/// back. Returns whether a knot came out.
///
/// Mostly every function keeps real weight, and nothing can come out: one pass over the records,
/// which copies and sorts nothing, tells so.
template <class P>
bool TakeOutUnheldKnots(BSCF_Data<P>& data);

}  // namespace knotfit
