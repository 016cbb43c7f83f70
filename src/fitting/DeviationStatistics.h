#pragma once

#include <algorithm>
#include <cmath>

#include "fitting/RecordGroup.h"

namespace knotfit {

/// How far the records lie from the fit. Start from a new object, Add() every record, Finish().
struct DeviationStatistics {
  /// Of the magnitudes of one quantity.
  struct Moments {
    double mean = 0.0;
    double meanSquare = 0.0;
    double largest = 0.0;

    void Add(double value) {
      mean += std::abs(value);
      meanSquare += value * value;
      largest = std::max(largest, std::abs(value));
    }
  };

  struct RecordClass {
    Moments distance;   ///< Or the angle, in statistics of directions.
    Moments deviation;  ///< The same divided by its tolerance.
    unsigned count = 0;

    void Add(double distanceValue, double deviationValue) {
      distance.Add(distanceValue);
      deviation.Add(deviationValue);
      ++count;
    }
  };

  RecordClass active;
  RecordClass readmitted;
  RecordClass all;  ///< Every counted record, outliers included.

  /// Passes over kinds that are not counted.
  void Add(int kind, double distance, double deviation) {
    if (kind == RecordKind::kActive) active.Add(distance, deviation);
    if (kind == RecordKind::kReadmitted) readmitted.Add(distance, deviation);
    if (IsCounted(kind)) all.Add(distance, deviation);
  }

  /// The mean square of the deviations of the records in the equations, active and readmitted,
  /// once finished: outliers left out.
  double FittedMeanSquare() const {
    const unsigned count = active.count + readmitted.count;
    if (count == 0) return 0.0;
    return (active.deviation.meanSquare * active.count +
            readmitted.deviation.meanSquare * readmitted.count) /
           count;
  }

  /// Turns the sums into means.
  void Finish() {
    for (RecordClass* records : {&active, &readmitted, &all}) {
      if (records->count == 0) continue;
      for (Moments* moments : {&records->distance, &records->deviation}) {
        moments->mean /= records->count;
        moments->meanSquare /= records->count;
      }
    }
  }
};

}  // namespace knotfit
