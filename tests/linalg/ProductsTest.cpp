#include <gtest/gtest.h>

#include "MatrixSamples.h"
#include "linalg/Products.h"

namespace knotfit::test {
namespace {

TEST(Products, MatrixTimesVectorEqualsTheDenseProduct) {
  Dice dice;
  ForAllMatrices([&](const MatrixAsymmetric& matrix) {
    for (int trial = 0; trial < 30; ++trial) {
      const VectorND vector = dice.AnyVector(matrix.GetCols());
      EXPECT_EQ(EntriesOf(matrix * vector), DenseProduct(EntriesOf(matrix), EntriesOf(vector)));
    }
  });
}

TEST(Products, DotAndOuterProductsPairAllEntriesOfWrappedWindows) {
  Dice dice;
  for (int trial = 0; trial < 2000 && !HasFailure(); ++trial) {
    const int size = dice.Roll(0, 6);
    const VectorND column = dice.AnyVector(size);
    const VectorNDT row = dice.AnyVector<VectorNDT>(size);
    DenseMatrix denseColumn;
    for (const double value : EntriesOf(column)) denseColumn.push_back({value});
    const DenseMatrix denseRow = {EntriesOf(row)};
    EXPECT_EQ(row * column, DenseProduct(denseRow, EntriesOf(column))[0]);
    EXPECT_EQ(EntriesOf(column * row), DenseProduct(denseColumn, denseRow));
  }
}

TEST(ProductsDeathTest, SizesMustMatch) {
  EXPECT_DEATH(VectorNDT(3, ONE) * VectorND(4, ONE), "incompatible format");
  EXPECT_DEATH(MatrixF(4, 3, ONE) * VectorND(4, ONE), "incompatible format");
}

}  // namespace
}  // namespace knotfit::test
