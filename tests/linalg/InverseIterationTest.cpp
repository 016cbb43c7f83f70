#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MatrixSamples.h"
#include "linalg/InverseIteration.h"

namespace knotfit::test {
namespace {

MatrixF MatrixOf(const DenseMatrix& entries) {
  const int n = static_cast<int>(entries.size());
  MatrixF matrix(n, n, ZERO);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) matrix[i][j] = entries[i][j];
  }
  matrix.Trim();
  return matrix;
}

VectorND VectorOf(const DenseVector& entries) {
  VectorND vector(static_cast<int>(entries.size()), NO_INIT);
  for (size_t i = 0; i < entries.size(); ++i) vector[static_cast<int>(i)] = entries[i];
  return vector;
}

TEST(InverseIteration, StopsAfterAsManyStepsAsRows) {
  // Three steps do not converge here: the shift has not yet reached 2.
  VectorND v = VectorOf({1.0, 1.0, 1.0});
  const double shift = inverse_iterate(MatrixOf({{2, 0, 0}, {0, 5, 0}, {0, 0, 9}}), v, 0.0);
  EXPECT_NEAR(shift, 1.99906, 5e-6);
  EXPECT_NEAR(v[0], 0.99999, 5e-6);
  EXPECT_NEAR(v[1], -0.00360, 5e-6);
  EXPECT_NEAR(v[2], -0.00041, 5e-6);
}

TEST(InverseIteration, FindsTheEigenpairNearestTheShift) {
  struct Case {
    std::string name;
    double shift;
    DenseVector start;
    double eigenvalue;
  };
  // Symmetric, with the eigenvalues 6, 18 and 36 at (1, 1, 1), (1, -1, 0) and (1, 1, -2).
  const DenseMatrix a = {{17, -1, -10}, {-1, 17, -10}, {-10, -10, 26}};
  const std::vector<Case> cases = {
      {"nearest 6", 4.0, {1, 0.9, 1.1}, 6.0},
      {"nearest 18", 20.0, {1, -1.1, 0.1}, 18.0},
      {"nearest 36", 33.0, {1.1, 0.9, -2}, 36.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorND v = VectorOf(c.start);
    const double eigenvalue = inverse_iterate(MatrixOf(a), v, c.shift);
    const DenseVector x = EntriesOf(v);
    const DenseVector image = DenseProduct(a, x);
    double length = 0.0;
    for (const double value : x) length += value * value;
    EXPECT_NEAR(std::sqrt(length), 1.0, 1e-14);
    EXPECT_NEAR(eigenvalue, c.eigenvalue, 1e-7);
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(image[i], c.eigenvalue * x[i], 1e-6 * c.eigenvalue);
  }

  // One row allows one step, which the correction does not complete.
  VectorND v = VectorOf({3.0});
  EXPECT_EQ(inverse_iterate(MatrixOf({{4.0}}), v, 1.0), 1.0 + 1.0 / 3.0);
  EXPECT_EQ(v[0], 1.0);
}

TEST(InverseIteration, AShiftOnAnEigenvalueGivesItsEigenvector) {
  struct Case {
    std::string name;
    DenseMatrix a;
    double shift;
    DenseVector eigenvector;
  };
  const double third = 1.0 / std::sqrt(3.0);
  const std::vector<Case> cases = {
      {"diagonal", {{2, 0, 0}, {0, 5, 0}, {0, 0, 9}}, 5.0, {0, 1, 0}},
      {"singular", {{2, -1, -1}, {-1, 2, -1}, {-1, -1, 2}}, 0.0, {third, third, third}},
      {"last of three", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, 3.0, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorND v = VectorOf({1.0, 0.5, 0.25});
    EXPECT_EQ(inverse_iterate(MatrixOf(c.a), v, c.shift), c.shift);
    const DenseVector x = EntriesOf(v);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.eigenvector[i], 1e-15) << i;
  }
}

TEST(InverseIteration, AnOrthogonalIterateLeavesTheShift) {
  // (1, 1) goes to (1, -1), to which it is orthogonal, and back.
  VectorND v = VectorOf({1.0, 1.0});
  const double shift = inverse_iterate(MatrixOf({{1, 0}, {0, -1}}), v, 0.0);
  EXPECT_EQ(shift, 0.0);
  EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
}

TEST(InverseIteration, AStartOfTheWrongSizeBecomesOnes) {
  // With a shift of 0 on the identity, the first step converges at once: the ones are kept.
  VectorND v = VectorOf({1.0, 2.0});
  inverse_iterate(MatrixOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), v, 0.0);
  ASSERT_EQ(v.GetSize(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], 1.0 / std::sqrt(3.0), 1e-15);

  EXPECT_DEATH(
      {
        VectorND w(5, ONE);
        inverse_iterate(MatrixF(4, 5, ONE), w, 0.0);
      },
      "inverse_iterate: matrix not quadratic");
}

}  // namespace
}  // namespace knotfit::test
