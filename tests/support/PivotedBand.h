#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "support/DenseReference.h"

// Band elimination with partial pivoting on plain arrays, independent of the library. As band
// solvers want it, an interchange moves only what is still to be eliminated: the multipliers of
// earlier steps (row pivoting), or the finished rows of U (column pivoting), stay where they were
// computed.

namespace knotfit::test {

struct PivotedFactors {
  DenseMatrix lower;          ///< Unit diagonal, not stored: the multipliers below it.
  DenseMatrix upper;          ///< With its diagonal.
  std::vector<int> partners;  ///< Step k exchanged k with partners[k] >= k.
};

/// `a` is banded with `below` diagonals under the main one: the pivot is sought among them.
inline PivotedFactors FactorizeExchangingRows(DenseMatrix a, int below) {
  const int n = static_cast<int>(a.size());
  PivotedFactors f{DenseZero(n, n), DenseZero(n, n), std::vector<int>(n)};
  for (int k = 0; k < n; ++k) {
    const int last = std::min(n - 1, k + below);
    int best = k;
    for (int i = k + 1; i <= last; ++i) {
      if (std::abs(a[i][k]) > std::abs(a[best][k])) best = i;
    }
    f.partners[k] = best;
    for (int j = k; j < n; ++j) std::swap(a[k][j], a[best][j]);
    for (int i = k + 1; i <= last; ++i) {
      const double factor = a[i][k] / a[k][k];
      f.lower[i][k] = factor;
      for (int j = k; j < n; ++j) a[i][j] -= factor * a[k][j];
    }
    for (int j = k; j < n; ++j) f.upper[k][j] = a[k][j];
  }
  return f;
}

/// The same with `above` diagonals over the main one, exchanging columns within the rows still to
/// come.
inline PivotedFactors FactorizeExchangingCols(DenseMatrix a, int above) {
  const int n = static_cast<int>(a.size());
  PivotedFactors f{DenseZero(n, n), DenseZero(n, n), std::vector<int>(n)};
  for (int k = 0; k < n; ++k) {
    const int last = std::min(n - 1, k + above);
    int best = k;
    for (int j = k + 1; j <= last; ++j) {
      if (std::abs(a[k][j]) > std::abs(a[k][best])) best = j;
    }
    f.partners[k] = best;
    for (int i = k; i < n; ++i) std::swap(a[i][k], a[i][best]);
    for (int i = k + 1; i < n; ++i) {
      const double factor = a[i][k] / a[k][k];
      f.lower[i][k] = factor;
      for (int j = k; j < n; ++j) a[i][j] -= factor * a[k][j];
    }
    for (int j = k; j < n; ++j) f.upper[k][j] = a[k][j];
  }
  return f;
}

}  // namespace knotfit::test
