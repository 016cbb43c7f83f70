#include "geometry/Matrix.h"

#include <algorithm>
#include <cmath>

namespace knotfit {
namespace {

using Rows = std::array<Vector<3>, 3>;

/// Convergence is quadratic and takes about five sweeps; this only bounds the loop.
constexpr int kMaxSweeps = 50;

/// Scales by a power of two so that no product of entries overflows, and returns its exponent.
int ScaleToUnit(Rows& rows) {
  int exponent = 0;
  std::frexp(std::max({rows[0].Norm(0), rows[1].Norm(0), rows[2].Norm(0)}), &exponent);
  for (Vector<3>& row : rows) {
    for (double& entry : row) entry = std::ldexp(entry, -exponent);
  }
  return exponent;
}

/// One Jacobi step: turns axes p and q so that a[p][q] vanishes. Returns false if it already has.
bool Rotate(Rows& a, Rows& axes, int p, int q) {
  const double coupling = a[p][q];
  if (std::abs(coupling) <= DBL_EPSILON * std::sqrt(std::abs(a[p][p] * a[q][q]))) return false;

  // The smaller of the two possible angles, which keeps the iteration stable.
  const double cotangent = (a[q][q] - a[p][p]) / (2.0 * coupling);  // of twice the angle
  const double tangent = 1.0 / (cotangent + std::copysign(std::hypot(cotangent, 1.0), cotangent));
  const double cosine = 1.0 / std::hypot(tangent, 1.0);
  const double sine = tangent * cosine;
  const auto turn = [cosine, sine](auto& x, auto& y) {
    const auto oldX = x;
    x = cosine * oldX - sine * y;
    y = sine * oldX + cosine * y;
  };

  const int r = 3 - p - q;
  a[p][p] -= tangent * coupling;
  a[q][q] += tangent * coupling;
  a[p][q] = a[q][p] = 0.0;
  turn(a[r][p], a[r][q]);
  a[p][r] = a[r][p];
  a[q][r] = a[r][q];
  turn(axes[p], axes[q]);
  return true;
}

/// Makes `a` diagonal and returns the eigenvectors in the order of that diagonal.
Rows Diagonalize(Rows& a) {
  Rows axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  bool rotated = true;
  for (int sweep = 0; rotated && sweep < kMaxSweeps; ++sweep) {
    rotated = Rotate(a, axes, 0, 1);
    rotated |= Rotate(a, axes, 0, 2);
    rotated |= Rotate(a, axes, 1, 2);
  }
  return axes;
}

}  // namespace

Matrix& Matrix::operator/=(double divisor) {
  for (Vector<3>& row : rows_) row /= divisor;
  eigenPairs_.reset();
  return *this;
}

const std::array<Matrix::EigenPair, 3>& Matrix::EigenPairs() const {
  if (eigenPairs_) return *eigenPairs_;
  std::array<EigenPair, 3> pairs;
  if (rows_[0].IsFinite() && rows_[1].IsFinite() && rows_[2].IsFinite()) {
    Rows a = rows_;
    const int exponent = ScaleToUnit(a);
    const Rows axes = Diagonalize(a);
    for (int i = 0; i < 3; ++i) {
      const Vector<3>& axis = axes[i];
      pairs[i] = {std::ldexp(a[i][i], exponent), axis[2] + axis[1] + axis[0] < 0.0 ? -axis : axis};
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const EigenPair& x, const EigenPair& y) { return x.value < y.value; });
  } else {
    pairs.fill({UndefinedValue, Vector<3>::Filled(3, UndefinedValue)});
  }
  return eigenPairs_.emplace(pairs);
}

}  // namespace knotfit
