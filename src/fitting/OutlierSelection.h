#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace knotfit {

/// Keeps the largest deviations of a group, as many as its allowance of outliers.
class OutlierSelection {
 public:
  struct Candidate {
    double deviation;
    size_t index;
  };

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
