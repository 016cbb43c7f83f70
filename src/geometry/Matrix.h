#pragma once

#include <array>
#include <optional>

#include "geometry/Vector.h"

namespace knotfit {

/// A 3 x 3 matrix, zero by default, with the eigen-analysis of a symmetric one.
///
/// Eigenvalues are numbered 0, 1, 2 in ascending order. Eigenvectors have unit length and a sum of
/// components that is not negative. Finite entries always give an orthonormal triple, a multiple
/// of the identity the coordinate axes; any other entry makes every result NaN.
class Matrix {
 public:
  Matrix() = default;
  Matrix(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
         double a21, double a22)
      : rows_{{{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}}} {}

  double operator()(int row, int column) const { return rows_[row][column]; }
  double& operator()(int row, int column) {
    eigenPairs_.reset();
    return rows_[row][column];
  }

  Matrix& operator/=(double divisor);

  double EigenValue(int i) const { return EigenPairs()[i].value; }
  Vector<3> EigenVector(int i) const { return EigenPairs()[i].vector; }
  std::array<Vector<3>, 3> EigenVectors() const {
    return {EigenVector(0), EigenVector(1), EigenVector(2)};
  }

 private:
  struct EigenPair {
    double value;
    Vector<3> vector;
  };

  const std::array<EigenPair, 3>& EigenPairs() const;

  std::array<Vector<3>, 3> rows_;
  mutable std::optional<std::array<EigenPair, 3>> eigenPairs_;  // of the current entries
};

}  // namespace knotfit
