#pragma once

#include <algorithm>
#include <cmath>

#include "core/Types.h"
#include "fitting/OutlierSelection.h"
#include "fitting/RecordGroup.h"

namespace knotfit {

/// Judges measured records by their normalised deviations, 1 being the tolerance. It recounts each
/// group, chooses its outliers, and sums up the deviations of all other records.
///
/// A deviation that is not finite is beyond tolerance, never an outlier, and makes both results
/// infinite.
class DeviationTally {
 public:
  /// Starts an evaluation.
  void Reset(FitStage stage, double outlierPercentage) {
    fitting_ = stage == FitStage::kFitting;
    percentage_ = outlierPercentage;
    largest_ = sumOfSquares_ = 0.0;
  }

  /// For records with a `Deviation` alone. Outliers are chosen afresh in both stages.
  template <class Group>
  void JudgePoints(Group& group) {
    const auto distanceOf = [](const auto& record) { return record.Deviation; };
    ForEachCounted(group, [&](auto& record, size_t index) {
      const double deviation = std::abs(record.Deviation);
      if (IsBeyondTolerance(deviation)) {
        Nominate(group, index, deviation, byDistance_, distanceOf);
        return false;
      }
      Add(deviation);
      return true;
    });
  }

  /// For records that also have the deviation `angleOf(record)`. Each of the two deviations has its
  /// own outliers. While smoothing, those of the fitting stage stay.
  template <class Group, class AngleOf>
  void JudgeDirections(Group& group, AngleOf angleOf) {
    ForEachCounted(group, [&](auto& record, size_t index) {
      const double distance = std::abs(record.Deviation);
      const double angle = std::abs(angleOf(record));
      if (!IsBeyondTolerance(distance) && !IsBeyondTolerance(angle)) {
        Add(distance);
        Add(angle);
        return true;
      }
      const auto judge = [&](double deviation, OutlierSelection& outliers, auto deviationOf) {
        if (!IsBeyondTolerance(deviation)) return;
        if (fitting_) {
          Nominate(group, index, deviation, outliers, deviationOf);
        } else if (IsActive(record.Kind) || !std::isfinite(deviation)) {
          Add(DeviationWeight(deviation));
        }
      };
      judge(distance, byDistance_, [](const auto& record) { return record.Deviation; });
      judge(angle, byAngle_, angleOf);
      return false;
    });
  }

  double Largest() const { return largest_; }
  double SumOfSquares() const { return sumOfSquares_; }

 private:
  /// `isWithin(record, index)` gives the verdict.
  template <class Group, class IsWithin>
  void ForEachCounted(Group& group, IsWithin isWithin) {
    const size_t count = group.Records.size();
    byDistance_.Reset(count, percentage_);
    byAngle_.Reset(count, percentage_);
    ToleranceCount tally;
    for (size_t index = 0; index < count; ++index) {
      auto& record = group.Records[index];
      if (!IsCounted(record.Kind)) continue;
      const bool within = isWithin(record, index);
      tally.Add(!within);
      if (within && fitting_) record.Kind = RecordKind::kActive;
    }
    group.NrWithin = tally.within;
    group.NrBeyond = tally.beyond;
  }

  /// A record that does not stray from its neighbours in the group's order, by the deviation that
  /// `deviationOf(record)` gives, counts in full.
  template <class Group, class DeviationOf>
  void Nominate(Group& group, size_t index, double deviation, OutlierSelection& outliers,
                DeviationOf deviationOf) {
    const auto& records = group.Records;
    const auto neighbour = [&](size_t at) {
      return at < records.size() && IsCounted(records[at].Kind) ? std::abs(deviationOf(records[at]))
                                                                : 0.0;
    };
    if (!OutlierSelection::Strays(deviation, {neighbour(index - 1), neighbour(index + 1)})) {
      if (fitting_) group.Records[index].Kind = RecordKind::kActive;
      Add(DeviationWeight(deviation));
      return;
    }
    if (fitting_) group.Records[index].Kind = RecordKind::kOutlier;
    const auto released = std::isfinite(deviation) ? outliers.Offer(deviation, index)
                                                   : OutlierSelection::Candidate{kInfinity, index};
    if (!released) return;
    if (fitting_) group.Records[released->index].Kind = RecordKind::kActive;
    Add(released->deviation);
  }

  void Add(double deviation) {
    largest_ = std::max(largest_, deviation);
    sumOfSquares_ += deviation * deviation;
  }

  bool fitting_ = true;
  double percentage_ = 0.0;
  double largest_ = 0.0;
  double sumOfSquares_ = 0.0;
  OutlierSelection byDistance_;
  OutlierSelection byAngle_;
};

}  // namespace knotfit
