#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "fitting/RecordGroup.h"

// Newton steps cannot leave a foot that a cruder curve or surface gave: at a held end, at an edge,
// or on a part that has since moved away while another part now passes the point. So once most of
// a group is within tolerance, a record still beyond it starts again from the result's nearest
// sample where the foot found there is nearer by more than kReseatMargin tolerances. On a result
// that misses most of its points, a point is often nearest to a wrong part, and a start there lets
// the result double back or fold. Where two parts lie within a few tolerances of each other, as the
// sides of a narrow spike do, a point beyond tolerance is about as near to either, and a move for
// less would let it change sides from one solve to the next.

namespace knotfit {

/// How many tolerances nearer than its foot a record's new foot must be.
inline constexpr double kReseatMargin = 2.0;

/// Whether a foot at distance `there` is nearer than one at `distance` by more than the margin.
inline bool IsDecisivelyNearer(double there, double distance, double tolerance) {
  return std::abs(there) < std::abs(distance) - kReseatMargin * tolerance;
}

/// Adds a record just measured to the count of a group's judged records within tolerance and beyond
/// it, by the distance that its `Deviation` gives. The angle does not count: only the distance
/// tells whether a result lies near enough to the points for its nearest samples to be on the right
/// parts.
template <class Record>
void CountMeasured(ToleranceCount& count, const Record& record) {
  if (IsCounted(record.Kind)) count.Add(IsBeyondTolerance(record.Deviation));
}

/// The reseat step of a group whose records have just been measured at their corrected parameters,
/// `parameters[i]` being that of record i, and counted as they were (CountMeasured, into
/// `measured`). Once most of the group is within tolerance, each
/// measured record beyond it starts again from the nearest sample, and keeps the foot found there
/// where that is decisively nearer, at `tolerance`, than the one it has.
///
/// `findStart(record, parameter)` moves `parameter` to the result's nearest sample and says whether
/// there is one; `project(record, parameter)` projects the record from there, moving `parameter`
/// to the foot, and returns the distance to it; `remeasure(record, parameter)` derives the
/// record's deviations from its new `Distance` at its new parameter.
template <class Group, class Parameter, class FindStart, class Project, class Remeasure>
void ReseatCaughtRecords(Group& group, std::span<Parameter> parameters,
                         const ToleranceCount& measured, double tolerance, FindStart findStart,
                         Project project, Remeasure remeasure) {
  if (!measured.MostWithin()) return;
  for (std::size_t i = 0; i < group.Records.size(); ++i) {
    auto& record = group.Records[i];
    if (!IsMeasured(record.Kind) || !IsBeyondTolerance(record.Deviation)) continue;
    Parameter start = parameters[i];
    if (!findStart(record, start) || start == parameters[i]) continue;
    const double there = project(record, start);
    if (!IsDecisivelyNearer(there, record.Distance, tolerance)) continue;
    parameters[i] = start;
    record.Distance = there;
    remeasure(record, parameters[i]);
  }
}

}  // namespace knotfit
