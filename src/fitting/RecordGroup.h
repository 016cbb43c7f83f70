#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Types.h"
#include "curves/ParamPoint.h"

namespace knotfit {

/// Whether a record of this kind enters the equations.
constexpr bool IsActive(int kind) {
  return kind == RecordKind::kActive || kind == RecordKind::kReadmitted ||
         kind == RecordKind::kImposed;
}

/// Whether it is judged against its tolerance and enters the statistics.
constexpr bool IsCounted(int kind) { return IsActive(kind) || kind == RecordKind::kOutlier; }

/// Whether its distance is kept up to date.
constexpr bool IsMeasured(int kind) { return IsCounted(kind) || kind == RecordKind::kWatched; }

/// Whether a record of normalised `deviation`, 1 being the tolerance, is beyond tolerance. Only the
/// size counts, as a distance may carry the side of a surface; a NaN is beyond.
inline bool IsBeyondTolerance(double deviation) { return !(std::abs(deviation) <= 1.0); }

/// What a normalised deviation weighs where deviations beyond tolerance are summed: its size, and
/// for a NaN infinity, so that a record at which the result cannot be measured weighs most.
inline double DeviationWeight(double deviation) {
  return std::isnan(deviation) ? kInfinity : std::abs(deviation);
}

/// A group's judged records (IsCounted), within tolerance and beyond it.
struct ToleranceCount {
  unsigned within = 0;
  unsigned beyond = 0;

  void Add(bool isBeyond) { isBeyond ? ++beyond : ++within; }
  /// More of them are within than beyond.
  bool MostWithin() const { return within > beyond; }
};

/// Records change their kind only while fitting.
enum class FitStage { kFitting, kSmoothing };

/// Values of `GroupFlags`. Each needs both of its bits.
enum GroupFlag : unsigned {
  kGroupIgnored = 0b011,
  kGroupKeepsParameters = 0b101,  ///< Its records are measured where they are, not projected.
};

/// Records that share a tolerance and an allowance of outliers.
template <class Record, class ToleranceType = double>
struct RecordGroup {
  std::vector<Record> Records;
  ToleranceType Tolerance{};
  unsigned NrWithin = 0;  ///< At the last evaluation.
  unsigned NrBeyond = 0;  ///< Likewise; includes the outliers.
  unsigned GroupFlags = 0;

  bool IsIgnored() const { return (GroupFlags & kGroupIgnored) == kGroupIgnored; }
  bool KeepsParameters() const {
    return (GroupFlags & kGroupKeepsParameters) == kGroupKeepsParameters;
  }

  /// 0 for a group that has no judged record.
  double OutOfTolerancePercentage() const {
    return NrBeyond == 0 ? 0.0 : NrBeyond * 100.0 / (NrWithin + NrBeyond);
  }
};

/// Calls `visit` with every group of the lists that is not ignored, in order.
template <class Visit, class... Lists>
void ForEachGroup(Visit&& visit, Lists&... lists) {
  const auto walk = [&](auto& groups) {
    for (auto& group : groups) {
      if (!group.IsIgnored()) visit(group);
    }
  };
  (walk(lists), ...);
}

/// Calls `visit(record, slot)` with every record of the groups that ForEachGroup visits, `slot`
/// counting them in that order from 0, as the parameter corrections of a fit are laid out.
template <class Visit, class... Lists>
void ForEachSlot(Visit&& visit, Lists&... lists) {
  std::size_t slot = 0;
  ForEachGroup(
      [&](auto& group) {
        for (auto& record : group.Records) visit(record, slot++);
      },
      lists...);
}

/// Calls `visit(record)` with the record that ForEachSlot gives `slot`; nothing where there is
/// none. It walks the groups, not their records.
template <class Visit, class... Lists>
void VisitSlot(std::size_t slot, Visit&& visit, Lists&... lists) {
  bool found = false;
  ForEachGroup(
      [&](auto& group) {
        if (found) return;
        if (slot < group.Records.size()) {
          visit(group.Records[slot]);
          found = true;
        } else {
          slot -= group.Records.size();
        }
      },
      lists...);
}

/// The share of a group that an outlier percentage allows beyond tolerance: the percentage within
/// [0, 100], and 0 for NaN.
inline double AllowedPercentageOf(double outlierPercentage) {
  return std::isnan(outlierPercentage) ? 0.0 : std::clamp(outlierPercentage, 0.0, 100.0);
}

/// The share beyond tolerance of the worst group of the lists, from 0 to 100.
template <class... Lists>
double WorstOutOfTolerancePercentage(const Lists&... lists) {
  double worst = 0.0;
  ForEachGroup(
      [&](const auto& group) { worst = std::max(worst, group.OutOfTolerancePercentage()); },
      lists...);
  return worst;
}

}  // namespace knotfit
