#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace knotfit {

/// Keeps the largest deviations of a group, as many as its allowance of outliers, among the records
/// that stray from their neighbours.
class OutlierSelection {
 public:
  /// A neighbour that lies at least this share of a record's deviation off agrees with it. At a
  /// half, a spike of noise a little beyond the tolerance beside neighbours well within it still
  /// strays, as the allowance is meant for it, while a run of deviations within a factor of two of
  /// each other does not. Asking for a whole tolerance more than the neighbours kept such spikes
  /// in, and the fits took more control points.
  static constexpr double kAgreement = 0.5;

  struct Candidate {
    double deviation;
    size_t index;
  };

  /// Whether a record beyond tolerance by `deviation` strays from its neighbours, whose deviations
  /// are `neighbours`: no neighbour that could be measured is itself beyond tolerance and at least
  /// kAgreement times as far off. A run of neighbouring records beyond tolerance that agree with
  /// each other shows a shape that the fit does not follow yet, such as an edge column of a
  /// surface, and takes no allowance: the fit must follow it. So does an end record that lies about
  /// as far off as its neighbour. A neighbour within tolerance makes no run, however near the
  /// tolerance it lies: the record beside it is the one spike there.
  static bool Strays(double deviation, std::span<const double> neighbours);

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
