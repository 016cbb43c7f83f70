#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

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
  /// Starts an evaluation. With `keepOutliers` the records keep their kinds, and those beyond
  /// tolerance count in full unless they are outliers.
  void Reset(FitStage stage, double outlierPercentage, bool keepOutliers = false) {
    fitting_ = stage == FitStage::kFitting && !keepOutliers;
    keepOutliers_ = keepOutliers;
    percentage_ = outlierPercentage;
    sums_ = {};
  }

  /// The neighbours of a record in the order of its group: the records before and after it.
  struct InGroupOrder {
    std::array<size_t, 2> operator()(size_t index) const { return {index - 1, index + 1}; }
  };

  /// Tells no record that the fit falls short of.
  struct NoneShort {
    bool operator()(size_t) const { return false; }
  };

  /// For records with a `Deviation` alone. Outliers are chosen afresh in both stages, unless the
  /// evaluation keeps them, among the records that stray from their neighbours, whose indices
  /// `neighbours(index)` gives; an index beyond the group is none. A record for which
  /// `fallsShort(index)` holds shows where the fit has yet to reach, however its neighbours lie,
  /// and takes no allowance; it is asked only of records that would.
  template <class Group, class Neighbours = InGroupOrder, class FallsShort = NoneShort>
  void JudgePoints(Group& group, Neighbours neighbours = {}, FallsShort fallsShort = {}) {
    const auto distanceOf = [](const auto& record) { return record.Deviation; };
    Sums sums = sums_;
    ForEachCounted(group, [&](auto& record, size_t index) {
      const double deviation = std::abs(record.Deviation);
      if (IsBeyondTolerance(deviation)) {
        if (keepOutliers_) {
          if (IsActive(record.Kind) || !std::isfinite(deviation)) {
            sums.Add(DeviationWeight(deviation));
          }
          return false;
        }
        const bool strays =
            Strays(group, index, deviation, distanceOf, neighbours) && !fallsShort(index);
        Nominate(group, index, strays, deviation,
                 [&](const auto& counted) { sums.Add(DeviationWeight(counted.Deviation)); });
        return false;
      }
      sums.Add(deviation);
      return true;
    });
    sums_ = sums;
  }

  /// For records that also have the deviation `angleOf(record)`. A record beyond tolerance by
  /// either takes at most one place of the allowance, ranked by the larger, since the group counts
  /// it once beyond tolerance: an allowance for each deviation would let twice as many records
  /// stray as the group may have. It strays where it strays by each deviation that is beyond
  /// tolerance. While smoothing, the outliers of the fitting stage stay. `neighbours` as for
  /// JudgePoints(), and `fallsShort` too, asked of a record beyond tolerance by its distance.
  template <class Group, class AngleOf, class Neighbours = InGroupOrder,
            class FallsShort = NoneShort>
  void JudgeDirections(Group& group, AngleOf angleOf, Neighbours neighbours = {},
                       FallsShort fallsShort = {}) {
    const auto distanceOf = [](const auto& record) { return record.Deviation; };
    Sums sums = sums_;
    const auto counted = [&](const auto& record) {
      const double distance = std::abs(record.Deviation);
      const double angle = std::abs(angleOf(record));
      if (IsBeyondTolerance(distance)) sums.Add(DeviationWeight(distance));
      if (IsBeyondTolerance(angle)) sums.Add(DeviationWeight(angle));
    };
    ForEachCounted(group, [&](auto& record, size_t index) {
      const double distance = std::abs(record.Deviation);
      const double angle = std::abs(angleOf(record));
      const bool far = IsBeyondTolerance(distance);
      const bool turned = IsBeyondTolerance(angle);
      if (!far && !turned) {
        sums.Add(distance);
        sums.Add(angle);
        return true;
      }
      if (!fitting_) {
        if (IsActive(record.Kind) || !std::isfinite(distance) || !std::isfinite(angle)) {
          counted(record);
        }
        return false;
      }
      const bool strays = (!far || (Strays(group, index, distance, distanceOf, neighbours) &&
                                    !fallsShort(index))) &&
                          (!turned || Strays(group, index, angle, angleOf, neighbours));
      const double rank =
          std::max(far ? DeviationWeight(distance) : 0.0, turned ? DeviationWeight(angle) : 0.0);
      Nominate(group, index, strays, rank, counted);
      return false;
    });
    sums_ = sums;
  }

  double Largest() const { return sums_.largest; }
  double SumOfSquares() const { return sums_.ofSquares; }

 private:
  /// `isWithin(record, index)` gives the verdict.
  template <class Group, class IsWithin>
  void ForEachCounted(Group& group, IsWithin isWithin) {
    const size_t count = group.Records.size();
    outliers_.Reset(count, percentage_);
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

  /// Whether record `index`, beyond tolerance by `deviation`, strays from its `neighbours` by the
  /// deviation that `deviationOf(record)` gives.
  template <class Group, class DeviationOf, class Neighbours>
  static bool Strays(const Group& group, size_t index, double deviation, DeviationOf deviationOf,
                     Neighbours& neighbours) {
    const auto& records = group.Records;
    const auto around = neighbours(index);
    std::array<double, std::tuple_size_v<decltype(around)>> deviations{};
    for (size_t k = 0; k < around.size(); ++k) {
      const size_t at = around[k];
      deviations[k] = at < records.size() && IsCounted(records[at].Kind)
                          ? std::abs(deviationOf(records[at]))
                          : 0.0;
    }
    return OutlierSelection::Strays(deviation, deviations);
  }

  /// Offers record `index`, ranked by `rank`, to the allowance if it `strays`; `counted(record)`
  /// adds the deviations of a record that counts in full, as one that does not stray does.
  template <class Group, class Counted>
  void Nominate(Group& group, size_t index, bool strays, double rank, Counted counted) {
    auto& records = group.Records;
    if (!strays) {
      if (fitting_) records[index].Kind = RecordKind::kActive;
      counted(records[index]);
      return;
    }
    if (fitting_) records[index].Kind = RecordKind::kOutlier;
    const auto released = std::isfinite(rank) ? outliers_.Offer(rank, index)
                                              : OutlierSelection::Candidate{kInfinity, index};
    if (!released) return;
    if (fitting_) records[released->index].Kind = RecordKind::kActive;
    counted(records[released->index]);
  }

  // A group's deviations are summed into a copy on the stack, which the records written in its loop
  // cannot alias, so that the sums stay in registers.
  struct Sums {
    double largest = 0.0;
    double ofSquares = 0.0;
    void Add(double deviation) {
      largest = std::max(largest, deviation);
      ofSquares += deviation * deviation;
    }
  };

  bool fitting_ = true;
  bool keepOutliers_ = false;
  double percentage_ = 0.0;
  Sums sums_;
  OutlierSelection outliers_;
};

}  // namespace knotfit
