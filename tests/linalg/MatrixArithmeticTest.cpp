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
  // Scaling keeps the ranges, also by 0.0.
  const IndexRange kept = system[0].GetRange();
  EXPECT_EQ((system *= 0.0)[0].GetRange(), kept);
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

/// Whether a view with the shape of `view` onto block `b` of `source` sees only places that the
/// source holds, each row of them side by side in memory.
bool CanView(const MatrixAsymmetric& source, const MatrixAsymmetric& view, const MatrixBlock& b) {
  const int n = source.GetCols();
  for (int i = 0; i < b.height; ++i) {
    const int row = b.row + i;
    int previous = 0;
    bool first = true;
    for (int j = 0; j < b.width; ++j) {
      if (!InBand(view, i, j)) continue;
      const int col = b.col + j;
      if (!InBand(source, row, col)) return false;
      // Where a cyclic row keeps the column: at most one of these lies in its band.
      int position = col;
      if (source.IsCyclic() &&
          !(row - source.GetRowBandwidth() <= col && col <= row + source.GetColBandwidth())) {
        position = col - n >= row - source.GetRowBandwidth() ? col - n : col + n;
      }
      if (!first && position != previous + 1) return false;
      previous = position;
      first = false;
    }
  }
  return true;
}

/// A reference to a block of some matrix, and where it lies there.
struct View {
  std::unique_ptr<MatrixAsymmetric> matrix;
  MatrixBlock block;

  /// What the view should read, given the entries of the whole.
  DenseMatrix Expected(const DenseMatrix& whole) const {
    DenseMatrix part = PartOf(whole, block);
    for (int i = 0; i < block.height; ++i) {
      for (int j = 0; j < block.width; ++j) {
        if (!InBand(*matrix, i, j)) part[i][j] = 0.0;
      }
    }
    return part;
  }

  /// Writes into the whole what the view now holds in its band.
  void Store(const DenseMatrix& values, DenseMatrix& whole) const {
    for (int i = 0; i < block.height; ++i) {
      for (int j = 0; j < block.width; ++j) {
        if (InBand(*matrix, i, j)) whole[block.row + i][block.col + j] = values[i][j];
      }
    }
  }
};

/// A reference of a random kind and band to a random block of `source`, unless that would see a
/// place that the source does not hold, or not side by side.
View AnyView(Dice& dice, const MatrixAsymmetric& source) {
  const int order = source.GetRows();
  const int row = dice.Roll(0, order - 1);
  const int col = dice.Roll(0, order - 1);
  const MatrixBlock b{row, col, dice.Roll(1, order - row), dice.Roll(1, order - col)};
  const int h = b.height;
  const int w = b.width;
  const int lower = dice.Roll(-2, 3);
  const int upper = dice.Roll(-lower - 1, 3);
  const int kind = dice.Roll(0, 3);
  const MatrixAsymmetric shape = [&]() -> MatrixAsymmetric {
    switch (kind) {
      case 0: return MatrixF(h, w, ZERO);
      case 1: return MatrixB(h, w, lower, upper, ZERO);
      case 2: return MatrixU(h, w, lower, ZERO);
      default: return MatrixL(h, w, upper, ZERO);
    }
  }();
  if (!shape.HasStorage() || !CanView(source, shape, b)) return {nullptr, b};
  // A requested band is checked against the source before it is cut to the view.
  const int p = shape.GetRowBandwidth();
  const int q = shape.GetColBandwidth();
  switch (kind) {
    case 0: return {std::make_unique<MatrixF>(source, row, col, h, w, REFERENCE), b};
    case 1: return {std::make_unique<MatrixB>(source, row, col, h, w, REFERENCE, p, q), b};
    case 2: return {std::make_unique<MatrixU>(source, row, col, h, w, REFERENCE, p), b};
    default: return {std::make_unique<MatrixL>(source, row, col, h, w, REFERENCE, q), b};
  }
}

TEST(MatrixArithmetic, ViewsOfEveryKindBehaveLikeOnePlainArray) {
  Dice dice;
  for (int trial = 0; trial < 4000 && !HasFailure(); ++trial) {
    const int sourceKind = trial % 3;
    MatrixAsymmetric whole = sourceKind == 0   ? MatrixF(6, 6, ZERO)
                             : sourceKind == 1 ? MatrixAsymmetric(MatrixB(6, 6, 2, 3, ZERO))
                                               : MatrixAsymmetric(MatrixBF(6, 2, 1, ZERO));
    whole = dice.Filled(std::move(whole));
    const View target = AnyView(dice, whole);
    if (!target.matrix) continue;
    MatrixAsymmetric& view = *target.matrix;
    SCOPED_TRACE(Written(whole) + Written(view));
    DenseMatrix expected = EntriesOf(whole);
    ASSERT_EQ(EntriesOf(view), target.Expected(expected));

    // A second view of the same block that fits into the first, if one turns up.
    const auto fits = [&view](const View& candidate) {
      const MatrixAsymmetric* m = candidate.matrix.get();
      return m && m->GetRows() == view.GetRows() && m->GetCols() == view.GetCols() &&
             m->GetRowBandwidth() <= view.GetRowBandwidth() &&
             m->GetColBandwidth() <= view.GetColBandwidth();
    };
    View other = AnyView(dice, whole);
    for (int attempt = 0; attempt < 20 && !fits(other); ++attempt) other = AnyView(dice, whole);
    const bool sameBlock = fits(other);
    const MatrixAsymmetric independent = dice.Filled(MatrixAsymmetric(view));
    const MatrixAsymmetric& source = sameBlock ? *other.matrix : independent;
    const DenseMatrix sourceEntries = EntriesOf(source);
    DenseMatrix result = EntriesOf(view);

    switch (dice.Roll(0, 3)) {
      case 0:
        view = source;
        result = sourceEntries;
        break;
      case 1:
        view -= source;
        for (size_t i = 0; i < result.size(); ++i) {
          for (size_t j = 0; j < result[i].size(); ++j) result[i][j] -= sourceEntries[i][j];
        }
        break;
      case 2: {
        const int i = dice.Roll(0, view.GetRows() - 1);
        const int first = dice.Roll(0, view.GetCols());
        VectorND row(view.GetCols() - first, ZERO);
        for (int k = 0; k < row.GetSize(); ++k) {
          result[i][first + k] = InBand(view, i, first + k) ? row[k] = dice.Roll(-3, 3) : 0.0;
        }
        row.UpdateRange(0, row.GetSize());
        view.PutRow(row, i, first);
        break;
      }
      default: {
        const int j = dice.Roll(0, view.GetCols() - 1);
        const int first = dice.Roll(0, view.GetRows());
        VectorND col(view.GetRows() - first, ZERO);
        for (int k = 0; k < col.GetSize(); ++k) {
          result[first + k][j] = InBand(view, first + k, j) ? col[k] = dice.Roll(-3, 3) : 0.0;
        }
        col.UpdateRange(0, col.GetSize());
        view.PutCol(col, first, j);
        break;
      }
    }
    target.Store(result, expected);
    EXPECT_EQ(EntriesOf(view), target.Expected(expected));
    EXPECT_EQ(EntriesOf(whole), expected);
    if (sameBlock) {
      EXPECT_EQ(EntriesOf(*other.matrix), other.Expected(expected));
    }
  }
}

TEST(MatrixArithmetic, PermRowsMovesOnlyWhatTheRowsStore) {
  MatrixF matrix(2, 3, ZERO);
  matrix[0][0] = 1.0;
  matrix[1][1] = 2.0;
  matrix.Trim();
  matrix[1][0] = 9.0;  // outside the stored range of its row, so it counts as zero
  EXPECT_EQ(EntriesOf(matrix.PermRows(0, 1)), (DenseMatrix{{0, 2, 0}, {1, 0, 0}}));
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
  // Only full and band matrices survive a division by zero.
  EXPECT_DEATH(view /= -0.0, "operator/=:  division by zero");
  EXPECT_DEATH(MatrixBF(3, 1, 1, ONE) /= 0.0, "operator/=:  division by zero");
  EXPECT_TRUE(std::isinf((full /= 0.0)[0][0]));
  EXPECT_TRUE(std::isinf((MatrixB(3, 3, 1, 1, ONE) /= 0.0)[1][1]));
}

}  // namespace
}  // namespace knotfit::test
