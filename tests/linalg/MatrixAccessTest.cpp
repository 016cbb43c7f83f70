#include <gtest/gtest.h>

#include <algorithm>

#include "MatrixSamples.h"

namespace knotfit::test {
namespace {

DenseVector FirstColumn(const DenseMatrix& entries) {
  DenseVector column;
  for (const DenseVector& row : entries) column.push_back(row[0]);
  return column;
}

TEST(MatrixAccess, RowsAndColumnsAreReadAndWrittenInsideTheBand) {
  Dice dice;
  ForAllMatrices([&](MatrixAsymmetric& matrix) {
    DenseMatrix entries = EntriesOf(matrix);
    ForAllBlocks(matrix, [&](const MatrixBlock& b) {
      if (b.height == 1) {
        VectorNDT row = matrix.GetRow(b.row, b.col, b.width);
        EXPECT_EQ(EntriesOf(row), PartOf(entries, b)[0]);
        dice.Fill(row);
        for (int j = 0; j < b.width; ++j) entries[b.row][b.col + j] = row[j];
        EXPECT_EQ(EntriesOf(matrix.PutRow(row, b.row, b.col)), entries);
      }
      if (b.width == 1) {
        VectorND col = matrix.GetCol(b.row, b.col, b.height);
        EXPECT_EQ(EntriesOf(col), FirstColumn(PartOf(entries, b)));
        dice.Fill(col);
        for (int i = 0; i < b.height; ++i) entries[b.row + i][b.col] = col[i];
        EXPECT_EQ(EntriesOf(matrix.PutCol(col, b.row, b.col)), entries);
      }
    });
  });
}

TEST(MatrixAccess, APartOfARowHasTheRangesOfTheRow) {
  MatrixB matrix(10, 10, 2, 3, ZERO);  // row 4 holds [2, 8)
  matrix[4][3] = matrix[4][5] = 1.0;
  matrix.Trim();
  const struct {
    int col, length;
    IndexRange physical, nonZero;
  } cases[] = {{0, 10, {2, 8}, {3, 6}}, {4, 3, {0, 3}, {1, 2}}, {0, 5, {2, 5}, {3, 4}},
               {6, 2, {0, 2}, {0, 0}},  {8, 2, {0, 0}, {0, 0}}, {10, 0, {0, 0}, {0, 0}}};
  for (const auto& [col, length, physical, nonZero] : cases) {
    const VectorNDT part = matrix.GetRow(4, col, length);
    EXPECT_EQ(part.GetPhysRange(), physical) << col << part;
    EXPECT_EQ(part.GetRange(), nonZero) << col << part;
  }
}

TEST(MatrixAccess, AZeroVectorClearsWhereverItsEmptyRangeLies) {
  MatrixB matrix(4, 4, 0, 0, ONE);
  matrix.PutRow(VectorND(4, ZERO), 2, 0).PutCol(VectorND(4, ZERO), 0, 3);
  EXPECT_EQ(matrix[2][2], 0.0);
  EXPECT_EQ(matrix[3].GetRange(), (IndexRange{4, 4}));
}

TEST(MatrixSearch, FindsTheLargestEntryAndBreaksTiesByItsOrder) {
  ForAllMatrices([](const MatrixAsymmetric& matrix) {
    ForAllBlocks(matrix, [&](const MatrixBlock& b) {
      double largest = 0.0;
      std::pair last(-1, -1);
      for (int i = b.row; i < b.Rows().end; ++i) {
        for (int j = b.col; j < b.Cols().end; ++j) {
          if (!InBand(matrix, i, j) || std::abs(matrix[i][j]) < largest) continue;
          largest = std::abs(matrix[i][j]);
          last = {i, j};
        }
      }
      if (b.width == 1) {
        EXPECT_EQ(matrix.GetColMaxIndex(b.row, b.col, b.height), last.first);
      }
      if (b.height == 1) {
        const int col = matrix.GetRowMaxIndex(b.row, b.col, b.width);
        EXPECT_EQ(col < 0, last.second < 0);
        EXPECT_EQ(col < 0 ? 0.0 : std::abs(matrix[b.row][col]), largest);
      }
      if (largest == 0.0) return;
      std::pair found(0, 0);
      matrix.GetMaxIndices(found.first, found.second, b.row, b.col, b.height, b.width);
      EXPECT_EQ(found, last);
    });
  });
}

TEST(MatrixSearch, RowsAndWholeMatricesPreferTheFirstAndEmptyBlocksTheirStart) {
  MatrixF matrix(3, 4, ZERO);
  std::pair found(0, 0);
  matrix.GetMaxIndices(found.first, found.second);
  EXPECT_EQ(found, std::pair(2, 0));
  MatrixB(5, 5, 1, 1, ZERO).GetMaxIndices(found.first, found.second, 0, 3);
  EXPECT_EQ(found, std::pair(2, 3));

  matrix[0][1] = matrix[0][3] = matrix[2][1] = -5.0;
  matrix.Trim().GetMaxIndices(found.first, found.second);
  EXPECT_EQ(found, std::pair(0, 3));
  EXPECT_EQ(matrix.GetRowMaxIndex(0), 1);
  EXPECT_EQ(matrix.GetRowMaxIndex(1, 2), 2);
}

TEST(MatrixAccessDeathTest, RefusesPlacesOutsideTheMatrixOrItsBand) {
  MatrixB matrix(4, 4, 1, 1, ONE);
  int index = 0;
  EXPECT_DEATH(matrix.GetRow(4, 0), "GetRow: row 'r' out of range");
  EXPECT_DEATH(matrix.GetCol(1, 0, 4), "GetCol: length 'n' out of range");
  EXPECT_DEATH(matrix.PutRow(VectorND(3, ONE), 0, 0), "VectorND 'v' out of range");
  EXPECT_DEATH(matrix.PutCol(VectorND(3, ONE), 0, 0), "VectorND 'v' too long");
  EXPECT_DEATH(matrix.GetRowMaxIndex(0, 0, 0), "'n' out of range");
  EXPECT_DEATH(matrix.GetMaxIndices(index, index, 1, 1, 4, 1), "height 'h' out out range");
}

}  // namespace
}  // namespace knotfit::test
