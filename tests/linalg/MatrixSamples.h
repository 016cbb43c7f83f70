#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "linalg/MatrixB.h"
#include "linalg/MatrixBF.h"
#include "linalg/MatrixF.h"
#include "linalg/MatrixL.h"
#include "linalg/MatrixU.h"
#include "support/DenseReference.h"
#include "support/Streams.h"

// Small matrices and vectors of every shape. Their entries are small integers, so that arithmetic
// is exact and ties and zeros are common.

namespace knotfit::test {

class Dice {
 public:
  int Roll(int low, int high) { return low + static_cast<int>(engine_() % (high - low + 1)); }

  /// Fills a random stretch of what `window` holds.
  void Fill(Window& window) {
    const int start = Roll(0, 1) ? window.GetPhysStart() : RollPosition(window);
    const int end = Roll(0, 1) ? window.GetPhysEnd() : RollPosition(window);
    for (double& value : window.Span({start, end})) value = Roll(-3, 3);
    window.MarkWritten({start, end});
  }

  template <class Matrix>
  Matrix Filled(Matrix matrix) {
    for (int i = 0; i < matrix.GetRows(); ++i) Fill(matrix[i]);
    return matrix;
  }

  /// A vector with any window, wrapped or not.
  template <class Vector = VectorND>
  Vector AnyVector(int size) {
    const int start = Roll(-size, size);
    Vector vector(size, start, Roll(0, size), ZERO);
    Fill(vector);
    return vector;
  }

 private:
  int RollPosition(const Window& window) {
    return Roll(window.GetPhysStart(), window.GetPhysEnd());
  }

  std::mt19937 engine_{1};
};

/// Every kind with every bandwidth, those that leave no storage included.
inline std::vector<MatrixAsymmetric> AllMatrices(int rows, int cols) {
  Dice dice;
  std::vector<MatrixAsymmetric> all;
  all.push_back(dice.Filled(MatrixF(rows, cols, ZERO)));
  for (int upper = -rows; upper < cols; ++upper) {
    all.push_back(dice.Filled(MatrixL(rows, cols, upper, ZERO)));
  }
  for (int lower = -cols; lower < rows; ++lower) {
    all.push_back(dice.Filled(MatrixU(rows, cols, lower, ZERO)));
    for (int upper = -lower - 1; upper < cols; ++upper) {
      all.push_back(dice.Filled(MatrixB(rows, cols, lower, upper, ZERO)));
      if (rows == cols && lower >= 0 && upper >= 0 && lower + upper < rows) {
        all.push_back(dice.Filled(MatrixBF(rows, lower, upper, ZERO)));
      }
    }
  }
  return all;
}

/// Calls `check` with every matrix of a few sizes.
template <class Check>
void ForAllMatrices(Check check) {
  for (const auto& [rows, cols] : {std::pair{1, 1}, {2, 4}, {4, 2}, {4, 4}}) {
    for (MatrixAsymmetric& matrix : AllMatrices(rows, cols)) {
      SCOPED_TRACE(Written(matrix));
      check(matrix);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

template <class Check>
void ForAllBlocks(const MatrixAsymmetric& matrix, Check check) {
  for (int row = 0; row < matrix.GetRows(); ++row) {
    for (int col = 0; col < matrix.GetCols(); ++col) {
      for (int height = 1; row + height <= matrix.GetRows(); ++height) {
        for (int width = 1; col + width <= matrix.GetCols(); ++width) {
          check(MatrixBlock{row, col, height, width});
        }
      }
    }
  }
}

/// Whether a place lies in the band, going by the bandwidths alone.
inline bool InBand(const MatrixAsymmetric& matrix, int row, int col) {
  const int period = matrix.IsCyclic() ? matrix.GetCols() : 0;
  for (const int diagonal : {col - row, col - row - period, col - row + period}) {
    if (-matrix.GetRowBandwidth() <= diagonal && diagonal <= matrix.GetColBandwidth()) {
      return matrix.HasStorage();
    }
  }
  return false;
}

/// The entries of a row or vector. Fails the test if its stored range leaves out a non-zero one.
inline DenseVector EntriesOf(const Window& window) {
  DenseVector entries(window.GetLength());
  for (int i = window.GetPhysStart(); i < window.GetPhysEnd(); ++i) {
    if (window.At(i) == 0.0) continue;
    if (!window.GetRange().Contains(i)) ADD_FAILURE() << i << " is outside the stored range";
    entries[(i + window.GetLength()) % window.GetLength()] = window.At(i);
  }
  return entries;
}

inline DenseMatrix EntriesOf(const MatrixAsymmetric& matrix) {
  DenseMatrix entries;
  for (int i = 0; i < matrix.GetRows(); ++i) entries.push_back(EntriesOf(matrix[i]));
  return entries;
}

inline DenseVector PartOf(const DenseVector& entries, int first, int length) {
  return {entries.begin() + first, entries.begin() + first + length};
}

inline DenseMatrix PartOf(const DenseMatrix& entries, const MatrixBlock& block) {
  DenseMatrix part;
  for (int i = 0; i < block.height; ++i) {
    part.push_back(PartOf(entries[block.row + i], block.col, block.width));
  }
  return part;
}

}  // namespace knotfit::test
