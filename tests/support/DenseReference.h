#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Textbook linear algebra on plain arrays, independent of the library.

namespace knotfit::test {

using DenseVector = std::vector<double>;
using DenseMatrix = std::vector<DenseVector>;

inline DenseMatrix DenseZero(int rows, int cols) { return DenseMatrix(rows, DenseVector(cols)); }

/// The largest magnitude of an entry.
inline double DenseMaxNorm(const DenseVector& v) {
  double norm = 0.0;
  for (const double value : v) norm = std::max(norm, std::abs(value));
  return norm;
}

inline DenseVector DenseProduct(const DenseMatrix& a, const DenseVector& x) {
  DenseVector product(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < x.size(); ++j) product[i] += a[i][j] * x[j];
  }
  return product;
}

inline DenseMatrix DenseProduct(const DenseMatrix& a, const DenseMatrix& b) {
  DenseMatrix product(a.size(), DenseVector(b.empty() ? 0 : b[0].size()));
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t k = 0; k < b.size(); ++k) {
      for (size_t j = 0; j < b[k].size(); ++j) product[i][j] += a[i][k] * b[k][j];
    }
  }
  return product;
}

/// The x with a x = b, by Gauss-Jordan elimination with row exchanges. `a` must be regular.
inline DenseVector DenseSolve(DenseMatrix a, DenseVector b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    size_t best = k;
    for (size_t i = k; i < n; ++i) {
      if (std::abs(a[i][k]) > std::abs(a[best][k])) best = i;
    }
    std::swap(a[k], a[best]);
    std::swap(b[k], b[best]);
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double factor = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= factor * a[k][j];
      b[i] -= factor * b[k];
    }
  }
  for (size_t i = 0; i < n; ++i) b[i] /= a[i][i];
  return b;
}

}  // namespace knotfit::test
