#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

namespace knotfit {

/// Keeps the largest deviations of a group, as many as its allowance of outliers, among the records
/// that stray from their neighbours.
class OutlierSelection {
 public:
  struct Candidate {
    double deviation;
    size_t index;
  };

  /// Whether a record beyond tolerance by `deviation` (1 being the tolerance) strays from its
  /// neighbours, whose deviations are `neighbours`: it lies more than a tolerance farther off than
  /// each of them that could be measured. A run of neighbouring records that agree with each other
  /// shows a shape that the fit does not follow yet, and takes no allowance: the fit must follow
  /// it. So does an end record that lies off by as much as its neighbour.
  static bool Strays(double deviation, std::initializer_list<double> neighbours);

  /// Starts a group. The allowance is `percentage` of its records, rounded down; NaN allows none.
  void Reset(size_t nrRecords, double percentage);

  /// Takes a finite deviation in, and returns the candidate that loses its place by that, if any:
  /// the smallest, and among equals the one with the lowest index.
  std::optional<Candidate> Offer(double deviation, size_t index);

 private:
  size_t allowance_ = 0;
  std::vector<Candidate> heap_;
};

}  // namespace knotfit
