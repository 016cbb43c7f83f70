#include <gtest/gtest.h>

#include "MatrixSamples.h"

namespace knotfit::test {
namespace {

DenseMatrix Sum(DenseMatrix a, double factor, const DenseMatrix& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a[i].size(); ++j) a[i][j] += factor * b[i][j];
  }
  return a;
}

TEST(MatrixArithmetic, EveryKindTakesAndSubtractsEveryOther) {
  const std::vector<MatrixAsymmetric> all = AllMatrices(4, 4);
  for (const MatrixAsymmetric& a : all) {
    if (a.IsCyclic()) continue;
    for (const MatrixAsymmetric& b : all) {
      MatrixAsymmetric assigned = a;
      MatrixAsymmetric difference = a;
      ASSERT_EQ(EntriesOf(assigned = b), EntriesOf(b)) << a << b;
      ASSERT_EQ(EntriesOf(difference -= b), Sum(EntriesOf(a), -1, EntriesOf(b))) << a << b;
    }
  }
}

TEST(MatrixArithmetic, CyclicBandsAddAndScale) {
  Dice dice;
  const MatrixBF data = dice.Filled(MatrixBF(6, 2, 2, ZERO));
  const MatrixBF smoothness = dice.Filled(MatrixBF(6, 1, 2, ZERO));
  MatrixBF system(3, 0, 0, ONE);
  system = data;
  system.AddScaled(0.5, smoothness);
  EXPECT_EQ(EntriesOf(system), Sum(EntriesOf(data), 0.5, EntriesOf(smoothness)));
  system = data;
  ((system *= 6.0) /= 2.0).Negate();
  EXPECT_EQ(EntriesOf(system), Sum(DenseZero(6, 6), -3.0, EntriesOf(data)));
}

TEST(MatrixArithmetic, AssignmentKeepsAWiderBandExceptInAnUpperMatrix) {
  const MatrixB source(5, 5, 1, 1, ONE);
  EXPECT_EQ((MatrixB(5, 5, 2, 2, ONE) = source).GetRowBandwidth(), 2);
  EXPECT_EQ((MatrixB(4, 4, 2, 2, ONE) = source).GetRowBandwidth(), 1);
  EXPECT_EQ((MatrixL(5, 5, 2, ONE) = source).GetColBandwidth(), 2);
  EXPECT_EQ((MatrixBF(5, 2, 2, ONE) = source).GetRowBandwidth(), 2);
  EXPECT_EQ((MatrixU(5, 5, 2, ONE) = source).GetRowBandwidth(), 1);
}

TEST(MatrixArithmetic, SubtractionIgnoresMemoryOutsideTheStoredRange) {
  MatrixF matrix(1, 1, ZERO);
  matrix[0][0] = 7.0;
  EXPECT_EQ((matrix -= MatrixF(1, 1, ONE))[0][0], -1.0);
}

TEST(MatrixArithmetic, OverlappingViewsBehaveLikeOnePlainArray) {
  constexpr int kOrder = 6;
  constexpr int kViewOrder = 3;
  Dice dice;
  for (int trial = 0; trial < 2000 && !HasFailure(); ++trial) {
    MatrixF whole = dice.Filled(MatrixF(kOrder, kOrder, ZERO));
    const auto anyBlock = [&] {
      return MatrixBlock{dice.Roll(0, 3), dice.Roll(0, 3), kViewOrder, kViewOrder};
    };
    const MatrixBlock to = anyBlock();
    const MatrixBlock from = anyBlock();
    const int lower = dice.Roll(0, 2);
    const int upper = dice.Roll(-lower, 2);
    MatrixB target(whole, to.row, to.col, to.height, to.width, REFERENCE, lower, upper);
    const MatrixB source(whole, from.row, from.col, from.height, from.width, REFERENCE,
                         dice.Roll(-upper, lower), upper);
    const DenseMatrix subtracted = Sum(EntriesOf(target), -1, EntriesOf(source));
    const DenseMatrix result = trial % 2 ? EntriesOf(source) : subtracted;
    DenseMatrix expected = EntriesOf(whole);
    for (int i = 0; i < kViewOrder; ++i) {
      for (int j = 0; j < kViewOrder; ++j) {
        if (InBand(target, i, j)) expected[to.row + i][to.col + j] = result[i][j];
      }
    }

    trial % 2 ? target = source : target -= source;
    EXPECT_EQ(EntriesOf(target), result);
    EXPECT_EQ(EntriesOf(whole), expected);

    const int i = dice.Roll(0, kOrder - 1);
    const int j = dice.Roll(0, kOrder - 1);
    std::swap(expected[i], expected[j]);
    for (DenseVector& row : expected) std::swap(row[i], row[j]);
    EXPECT_EQ(EntriesOf(whole.PermRows(i, j).PermCols(i, j)), expected);
    EntriesOf(target);  // checks the stored ranges of the views
    EntriesOf(source);
  }
}

TEST(MatrixArithmetic, PermColsKeepsATinyEntry) {
  MatrixF matrix(1, 3, ZERO);
  matrix[0][2] = 1e-11;
  matrix.Trim();
  EXPECT_EQ(matrix.PermCols(0, 2)[0].GetRange(), (IndexRange{0, 1}));
}

TEST(MatrixArithmeticDeathTest, RefusesMismatchesAndTheReshapingOfSharedStorage) {
  MatrixF full(3, 3, ONE);
  MatrixL view(full, REFERENCE, 0);
  EXPECT_DEATH(view = full, "operator=: trying to change the geometry of a reference");
  EXPECT_DEATH(full = MatrixB(3, 3, 0, -1, ZERO), "trying to change the geometry");
  EXPECT_DEATH(view -= full, "operator-=: trying to change the geometry");
  EXPECT_DEATH(full -= MatrixF(3, 2, ONE), "incompatible format");
  EXPECT_DEATH(MatrixBF(3, 1, 1, ONE) = MatrixF(3, 2, ONE), "'m' has to be quadratic");
  EXPECT_DEATH(full.PermRows(0, 3), "row 'j' out of range");
  EXPECT_DEATH(view /= -0.0, "operator/=:  division by zero");
  EXPECT_TRUE(std::isinf((full /= 0.0)[0][0]));
}

}  // namespace
}  // namespace knotfit::test
