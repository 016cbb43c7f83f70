#pragma once

#include <vector>

#include "basis/KnotVector.h"

namespace knotfit {

/// `count` new knots for `knots`, in the order in which to insert them; none if all knots are
/// equal.
///
/// The spans are filled alternately from both ends. Each takes its share of the knots that are
/// left, rounded up, and is divided evenly by them.
std::vector<double> PlanEvenKnots(KnotVector knots, int count);

/// Calls `insert(t)` for each planned knot, so that whoever owns the knots (a curve, the data of a
/// fit) sees every single insertion. `insert` may change `knots`.
template <class Insert>
void InsertKnotsEvenly(int count, const KnotVector& knots, Insert insert) {
  for (const double t : PlanEvenKnots(knots, count)) insert(t);
}

}  // namespace knotfit
