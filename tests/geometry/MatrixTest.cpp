#include "geometry/GeometryChecks.h"
#include "geometry/Matrix.h"

namespace knotfit::test {
namespace {

using testing::ElementsAre;

/// A symmetric matrix with the given eigenvalues and random eigenvectors.
Matrix WithEigenValues(const Vector<3>& values, std::mt19937& random) {
  const Vector<3> u = Vector<3>(RandomPoint<3>(random)).Normalize(2);
  const Vector<3> v = u.Cross(Vector<3>(RandomPoint<3>(random))).Normalize(2);
  const Vector<3> axes[] = {u, v, u.Cross(v)};
  Matrix matrix;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) matrix(i, j) += values[k] * (axes[k][i] * axes[k][j]);
    }
  }
  return matrix;
}

void CheckEigenPairs(const Matrix& a, const Vector<3>& values) {
  const double tolerance = 1e-13 * values.Norm(0);
  const auto vectors = a.EigenVectors();
  for (int k = 0; k < 3; ++k) {
    const Vector<3>& v = vectors[k];
    EXPECT_NEAR(a.EigenValue(k), values[k], tolerance);
    EXPECT_GE(v[2] + v[1] + v[0], 0.0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(v.Dot({a(i, 0), a(i, 1), a(i, 2)}), values[k] * v[i], tolerance);
      EXPECT_NEAR(v.Dot(vectors[i]), i == k ? 1.0 : 0.0, 1e-14);
    }
  }
}

TEST(Matrix, EigenVectorsAreOrthonormalAtEveryScaleAndMultiplicity) {
  std::mt19937 random(1);
  const Vector<3> spectra[] = {{-2, 1, 3},      {0, 850, 850},    {0, 0, 1}, {-1, -1, 1},
                               {0.3, 0.3, 0.3}, {1, 1 + 1e-9, 2}, {0, 0, 0}};
  for (const Vector<3>& spectrum : spectra) {
    for (const double scale : {1e-300, 1e-12, 1.0, 1e12, 1e300}) {
      SCOPED_TRACE(testing::PrintToString(Values(spectrum * scale)));
      for (int i = 0; i < 20; ++i) {
        CheckEigenPairs(WithEigenValues(spectrum * scale, random), spectrum * scale);
      }
    }
  }
}

TEST(Matrix, DiagonalMatricesGiveTheAxes) {
  const Vector<3> x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  EXPECT_THAT(Matrix(0.3, 0, 0, 0, 0.3, 0, 0, 0, 0.3).EigenVectors(), ElementsAre(x, y, z));
  EXPECT_THAT(Matrix(850, 0, 0, 0, 850, 0, 0, 0, 0).EigenVectors(), ElementsAre(z, x, y));
}

TEST(Matrix, EigenValuesFollowChangesOfTheEntries) {
  Matrix matrix(3, 0, 0, 0, 1, 0, 0, 0, 2);
  EXPECT_EQ(matrix.EigenValue(0), 1.0);
  matrix /= -2.0;
  EXPECT_EQ(matrix.EigenValue(0), -1.5);
  matrix(1, 1) = kInfinity;
  EXPECT_TRUE(std::isnan(matrix.EigenValue(0)));
}

}  // namespace
}  // namespace knotfit::test
