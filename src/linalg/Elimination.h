#pragma once

#include <functional>
#include <vector>

namespace knotfit {

/// Magnitudes up to this count as zero in a pivot. An LU scales it to its matrix only when asked to
/// judge the matrix by its own size.
inline constexpr double kZeroPivot = 1e-10;

/// A view of a band matrix that may have full rows below it and full columns to its right.
/// Elimination without exchanges fills nothing outside this shape.
struct BorderedBand {
  struct Row {
    double* entries;  ///< The columns [first, end) left of the border. `end` never falls.
    int first;
    int end;
    double* border = nullptr;

    double& operator[](int col) const { return entries[col - first]; }
  };

  std::vector<Row> rows;
  int lowerBandwidth = 0;
  int borderHeight = 0;  ///< That many last rows begin at column 0.
  int borderWidth = 0;
};

/// How an elimination finds and judges its pivots.
struct PivotRule {
  double zeroThreshold = 0.0;
  /// If set, brings the pivot of a step onto the diagonal.
  std::function<void(int step)> exchange;
  /// Whether `exchange` needs every column up to date, not just that of the pivot.
  bool needsAllColumns = false;
};

/// Whether `pivot` is a number above `threshold` in magnitude. If not, it becomes 0.0 and `step`
/// joins `zeroPivots`.
bool AcceptPivot(double& pivot, double threshold, int step, std::vector<int>& zeroPivots);

/// Gaussian elimination in place of the first `steps` columns, which keep the multipliers.
/// A step whose pivot is not accepted is left out.
void Eliminate(const BorderedBand& matrix, int steps, const PivotRule& rule,
               std::vector<int>& zeroPivots);

}  // namespace knotfit
