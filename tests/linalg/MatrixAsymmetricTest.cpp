#include <gtest/gtest.h>

#include <stdexcept>

#include "MatrixSamples.h"

namespace knotfit::test {
namespace {

TEST(Matrix, HoldsItsBandAndAbsorbsWritesOutsideIt) {
  ForAllMatrices([](MatrixAsymmetric& matrix) {
    DenseMatrix expected = DenseZero(matrix.GetRows(), matrix.GetCols());
    int places = 0;
    // Columns just outside the matrix, too, except in a cyclic one, where they are fatal.
    const int margin = matrix.IsCyclic() ? 0 : 1;
    for (int i = 0; i < matrix.GetRows(); ++i) {
      for (int j = -margin; j < matrix.GetCols() + margin; ++j) {
        matrix[i][j] = places + 1;
        const bool inside = j >= 0 && j < matrix.GetCols() && InBand(matrix, i, j);
        if (inside) expected[i][j] = ++places;
        EXPECT_EQ(matrix[i][j], inside ? expected[i][j] : 0.0);
      }
    }
    EXPECT_EQ(matrix.GetStoredSize(), places);
    EXPECT_EQ(EntriesOf(matrix.Trim()), expected);
  });
}

TEST(Matrix, StoredSizeCutsTheBandwidthsToTheMatrix) {
  int lower = 10;
  int upper = 10;
  EXPECT_EQ(MatrixB::StoredSize(6, 4, lower, upper), 24);
  EXPECT_EQ(std::pair(lower, upper), std::pair(5, 3));
  EXPECT_EQ(MatrixU::StoredSize(4, 4, lower = -9), 0);
  EXPECT_EQ(MatrixL::StoredSize(3, 5, upper = 1), 9);
  EXPECT_EQ(std::pair(lower, upper), std::pair(-4, 1));
  EXPECT_THROW(MatrixF(1 << 16, 1 << 16, ZERO), std::length_error);
}

TEST(Matrix, StartsWithTheRangesOfItsKind) {
  const struct {
    MatrixAsymmetric matrix;
    int row;
    IndexRange range;
  } cases[] = {
      {MatrixF(3, 2, ONE), 1, {1, 2}},           {MatrixF(3, 2, ONE), 2, {0, 0}},
      {MatrixB(4, 4, 1, 2, NO_INIT), 3, {2, 4}}, {MatrixB(3, 3, 1, -1, ONE), 2, {1, 1}},
      {MatrixU(3, 3, 0, NO_INIT), 1, {3, 3}},    {MatrixU(3, 3, 0, ONE), 1, {1, 2}},
      {MatrixL(3, 3, 0, NO_INIT), 1, {0, 2}},    {MatrixBF(5, 2, 1, ZERO), 0, {-2, -2}},
  };
  for (const auto& [matrix, row, range] : cases) {
    EXPECT_EQ(matrix[row].GetRange(), range) << matrix;
  }
  // Storage starts as zeros, whatever the ranges say.
  EXPECT_EQ(EntriesOf(MatrixB(4, 4, 1, 2, NO_INIT)), DenseZero(4, 4));
  EXPECT_EQ(EntriesOf(MatrixU(3, 3, 0, NO_INIT).Trim()), DenseZero(3, 3));
  EXPECT_EQ(EntriesOf(MatrixBF(5, 2, 1, NO_INIT)), DenseZero(5, 5));
  EXPECT_EQ(EntriesOf(VectorND(5, 3, 4, NO_INIT)), DenseVector(5));
}

TEST(Matrix, CopiesOfABlockHoldItsEntriesInEveryKind) {
  ForAllMatrices([](const MatrixAsymmetric& m) {
    const DenseMatrix entries = EntriesOf(m);
    ForAllBlocks(m, [&](const MatrixBlock& b) {
      const DenseMatrix part = PartOf(entries, b);
      EXPECT_EQ(EntriesOf(MatrixF(m, b.row, b.col, b.height, b.width, COPY)), part);
      EXPECT_EQ(EntriesOf(MatrixB(m, b.row, b.col, b.height, b.width, COPY)), part);
      EXPECT_EQ(EntriesOf(MatrixU(m, b.row, b.col, b.height, b.width, COPY)), part);
      EXPECT_EQ(EntriesOf(MatrixL(m, b.row, b.col, b.height, b.width, COPY)), part);
    });
  });
}

TEST(Matrix, CloneKeepsTheBandOfAFactorWithoutStorage) {
  EXPECT_EQ(Written(*MatrixL(1, 1, -1, ZERO).Clone()), "L <1x1|-1>\n");
}

TEST(Matrix, ACyclicBandMadeFromNothingHasRowsThatReadAsZero) {
  // A full matrix made from an empty band holds nothing, and neither does a band made from that.
  const MatrixF nothing(MatrixB(4, 4, 0, -1, ZERO), COPY);
  MatrixBF cyclic(MatrixB(nothing, COPY), COPY);
  ASSERT_FALSE(cyclic.HasStorage());
  ((cyclic *= 2.0) /= 3.0).Negate().Trim();
  EXPECT_EQ(cyclic[3][0], 0.0);
  EXPECT_EQ(EntriesOf(cyclic), DenseZero(4, 4));
  EXPECT_EQ(EntriesOf(cyclic.GetRow(3)), DenseVector(4));
  EXPECT_EQ(EntriesOf(cyclic.GetCol(0)), DenseVector(4));
  EXPECT_EQ(Written(*cyclic.Clone()), "BF <4|0,0>\n");
}

TEST(Matrix, ReferencesReachTheCornersOfACyclicBandAndOutliveIt) {
  auto source = std::make_unique<MatrixBF>(5, 2, 1, ZERO);
  MatrixU corner(*source, 0, 3, 2, 2, REFERENCE);
  MatrixBF whole(*source, REFERENCE);
  corner = MatrixU(2, 2, 0, ONE);
  EXPECT_EQ((*source)[0].GetRange(), (IndexRange{-2, -1}));
  source.reset();
  EXPECT_EQ(whole[1][4], 1.0);
  whole = MatrixBF(5, 0, 0, ONE);
  EXPECT_EQ(EntriesOf(corner), DenseZero(2, 2));
  EXPECT_TRUE(corner[0].GetRange().IsEmpty());
}

TEST(Row, TrimsAcrossTheWrapAndLeavesEmptyRangesWhereItEnded) {
  MatrixBF matrix(5, 2, 1, NO_INIT);
  Row& row = matrix[0];
  EXPECT_EQ(&row[4], &row[-1]);
  row.TrimEnd();
  EXPECT_EQ(row.GetRange(), (IndexRange{-2, -2}));
  row.SetRange(-9, 9);
  EXPECT_EQ(row.GetRange(), (IndexRange{2, 2}));
  row[4] = std::nan("");
  row.UpdateRange(-2, 1);
  EXPECT_EQ(row.GetRange(), (IndexRange{-1, 0}));
}

TEST(MatrixDeathTest, RefusesImpossibleShapesAndReferences) {
  const MatrixB band(4, 4, 0, 1, ONE);
  const MatrixBF cyclic(4, 1, 1, ONE);
  EXPECT_DEATH(MatrixF(band, 5, 0, COPY), "Fatal from MatrixF: 'r' out of range");
  EXPECT_DEATH(MatrixL(band, 1, 1, 1, 4, COPY), "MatrixL: 'w' out of range");
  EXPECT_DEATH(MatrixF(band, 1, 1, 2, 2, REFERENCE), "row-bandwidth of matrix 'm' too small");
  EXPECT_DEATH(MatrixU(band, REFERENCE), "col-bandwidth of matrix 'm' too small");
  EXPECT_DEATH(MatrixB(cyclic, 0, 2, 1, 1, REFERENCE, 0, 0), "overrunning matrix");
  EXPECT_DEATH(MatrixB(MatrixBF(4, 0, 0, ONE), REFERENCE), "overrunning matrix");
  EXPECT_DEATH(MatrixBF(4, 2, 2, ZERO), "p\\+q >= r");
  EXPECT_DEATH(MatrixBF(MatrixF(2, 2, ONE), COPY), "rol_band \\+ col_band >= cols");
  EXPECT_DEATH(cyclic[0][-2], "index is out of range");
}

}  // namespace
}  // namespace knotfit::test
