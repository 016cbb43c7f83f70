#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "MatrixSamples.h"
#include "linalg/LU.h"
#include "support/PivotedBand.h"

namespace knotfit::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Random entries in [-1, 1] wherever the band reaches.
class SystemMaker {
 public:
  template <class Matrix>
  Matrix Rough(Matrix matrix) {
    for (int i = 0; i < matrix.GetRows(); ++i) {
      for (int j = 0; j < matrix.GetCols(); ++j) {
        if (InBand(matrix, i, j)) matrix[i][j] = Roll();
      }
    }
    matrix.Trim();
    return matrix;
  }

  /// The same, but on the diagonal more than the rest of the row together.
  template <class Matrix>
  Matrix Dominant(Matrix matrix) {
    matrix = Rough(std::move(matrix));
    for (int i = 0; i < std::min(matrix.GetRows(), matrix.GetCols()); ++i) {
      if (InBand(matrix, i, i)) matrix[i][i] = matrix.GetCols() + 1.0;
    }
    matrix.Trim();
    return matrix;
  }

  double Roll() { return uniform_(engine_); }

 private:
  std::mt19937 engine_{7};
  std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

/// Puts on each diagonal of `a` one more than the sum of magnitudes in its row and column.
void MakeDominant(DenseMatrix& a) {
  for (size_t i = 0; i < a.size(); ++i) {
    double sum = 1.0;
    for (size_t j = 0; j < a.size(); ++j) {
      if (j != i) sum += std::abs(a[i][j]) + std::abs(a[j][i]);
    }
    a[i][i] = sum;
  }
}

/// A bordered system (band, lower border, upper border) with random entries.
struct Bordered {
  MatrixB band;
  MatrixL lower;
  MatrixU upper;
  DenseMatrix dense;
};

Bordered MakeBordered(int d, int e, int p, int q, SystemMaker& maker) {
  const int c = d + e;
  Bordered system{MatrixB(d, d, p, q, ZERO), MatrixL(e, c, d - 1, ZERO), MatrixU(c, e, d, ZERO),
                  DenseZero(c, c)};
  DenseMatrix& a = system.dense;
  for (int i = 0; i < c; ++i) {
    for (int j = 0; j < c; ++j) {
      const bool inBand = i < d && j < d && j - i >= -p && j - i <= q;
      if (inBand || i >= d || j >= d) a[i][j] = maker.Roll();
    }
  }
  MakeDominant(a);
  for (int i = 0; i < c; ++i) {
    for (int j = 0; j < c; ++j) {
      if (i < d && j < d) {
        system.band[i][j] = a[i][j];
      } else if (j >= i) {
        system.upper[i][j - d] = a[i][j];
      } else {
        system.lower[i - d][j] = a[i][j];
      }
    }
  }
  system.band.Trim();
  system.lower.Trim();
  system.upper.Trim();
  return system;
}

void Place(DenseMatrix& target, const MatrixAsymmetric* block, int row, int col) {
  if (!block) return;
  const DenseMatrix entries = EntriesOf(*block);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < entries[i].size(); ++j) target[row + i][col + j] = entries[i][j];
  }
}

/// L and U, whichever layout the factors have, with the unit diagonal added.
std::pair<DenseMatrix, DenseMatrix> DenseFactors(const LU& lu, int n) {
  const auto factor = [&lu](LU::Factor f) { return lu.GetFactor(f); };
  const int leadingL = factor(LU::L21) ? factor(LU::L21)->GetCols() : n;
  const int leadingU = factor(LU::U12) ? factor(LU::U12)->GetRows() : n;
  const bool unitUpper = (factor(LU::U11) && factor(LU::U11)->GetRowBandwidth() == -1) ||
                         (factor(LU::U22) && factor(LU::U22)->GetRowBandwidth() == -1) ||
                         (!factor(LU::U11) && !factor(LU::U22));
  DenseMatrix lower = DenseZero(n, n);
  DenseMatrix upper = DenseZero(n, n);
  Place(lower, factor(LU::L11), 0, 0);
  Place(lower, factor(LU::L21), leadingL, 0);
  Place(lower, factor(LU::L22), leadingL, leadingL);
  Place(upper, factor(LU::U11), 0, 0);
  Place(upper, factor(LU::U12), 0, leadingU);
  Place(upper, factor(LU::U22), leadingU, leadingU);
  // The unit diagonal, which also stands for a missing leading block.
  for (int i = 0; i < n; ++i) (unitUpper ? upper : lower)[i][i] += 1.0;
  return {lower, upper};
}

DenseMatrix ProductOfFactors(const LU& lu, int n) {
  const auto [lower, upper] = DenseFactors(lu, n);
  return DenseProduct(lower, upper);
}

/// Rows and columns of `a` in the order of the permutations.
DenseMatrix Permuted(const DenseMatrix& a, const Permut& rows, const Permut& cols) {
  DenseMatrix permuted = a;
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a[i].size(); ++j) {
      permuted[i][j] =
          a[rows.GetSize() ? rows.Forward(i) : i][cols.GetSize() ? cols.Inverse(j) : j];
    }
  }
  return permuted;
}

double MaxDifference(const DenseMatrix& a, const DenseMatrix& b) {
  double most = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a[i].size(); ++j) most = std::max(most, std::abs(a[i][j] - b[i][j]));
  }
  return most;
}

TEST(LUFactorize, FullMatricesGiveThePermutedMatrixForEveryStrategy) {
  SystemMaker maker;
  for (const LU::Pivoting pivoting : {LU::NONE, LU::COL, LU::ROW, LU::TOTAL}) {
    for (int n = 1; n <= 7; ++n) {
      SCOPED_TRACE(::testing::Message() << "pivoting " << pivoting << ", order " << n);
      const MatrixF matrix = pivoting == LU::NONE ? maker.Dominant(MatrixF(n, n, ZERO))
                                                  : maker.Rough(MatrixF(n, n, ZERO));
      LU lu;
      EXPECT_TRUE(lu.Factorize(matrix, pivoting));
      EXPECT_EQ(lu.GetPivoting(), pivoting);
      const DenseMatrix expected =
          Permuted(EntriesOf(matrix), lu.GetRowPermut(), lu.GetColPermut());
      EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), expected), 1e-13);
      if (pivoting == LU::COL) {
        for (const DenseVector& row : EntriesOf(*lu.GetFactor(LU::L11))) {
          for (const double multiplier : row) EXPECT_LE(std::abs(multiplier), 1.0);
        }
      }
    }
  }
}

TEST(LUFactorize, BandsWithoutExchangesGiveTheMatrix) {
  SystemMaker maker;
  for (int n = 1; n <= 9; ++n) {
    for (int p = 0; p < n; ++p) {
      for (int q = 0; q < n; ++q) {
        SCOPED_TRACE(::testing::Message() << n << " " << p << " " << q);
        MatrixB band = maker.Dominant(MatrixB(n, n, p, q, ZERO));
        band.Trim();
        LU lu;
        ASSERT_TRUE(lu.Factorize(band, LU::NONE));
        EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), EntriesOf(band)), 1e-13);
      }
    }
  }
}

TEST(LUFactorize, CyclicBandsGiveTheMatrix) {
  SystemMaker maker;
  for (int n = 1; n <= 9; ++n) {
    for (int p = 0; p < n; ++p) {
      for (int q = 0; p + q < n; ++q) {
        SCOPED_TRACE(::testing::Message() << n << " " << p << " " << q);
        MatrixBF cyclic = maker.Dominant(MatrixBF(n, p, q, ZERO));
        cyclic.Trim();
        LU lu;
        ASSERT_TRUE(lu.Factorize(cyclic));
        EXPECT_EQ(lu.GetRowPermut().GetSize(), 0);
        EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), EntriesOf(cyclic)), 1e-13);
        // The closed-curve layout has every block, the others only what they need.
        const int blocks = p == 0 || q == 0 ? 3 : 6;
        int present = 0;
        for (int f = 0; f < LU::kFactorCount; ++f)
          present += lu.GetFactor(LU::Factor(f)) != nullptr;
        EXPECT_EQ(present, blocks);
      }
    }
  }
}

TEST(LUFactorize, BorderedSystemsGiveTheMatrix) {
  SystemMaker maker;
  for (int d = 0; d <= 6; ++d) {
    for (int e = 0; e <= 3; ++e) {
      for (int p = 0; p <= std::min(d - 1, 3); ++p) {
        for (int q = 0; q <= std::min(d - 1, 3); ++q) {
          SCOPED_TRACE(::testing::Message() << d << " " << e << " " << p << " " << q);
          const Bordered system = MakeBordered(d, e, p, q, maker);
          LU lu;
          ASSERT_TRUE(lu.Factorize(system.band, system.lower, system.upper));
          EXPECT_LT(MaxDifference(ProductOfFactors(lu, d + e), system.dense), 1e-13);
        }
      }
      if (d == 0) {
        const Bordered system = MakeBordered(0, e, 0, 0, maker);
        LU lu;
        ASSERT_TRUE(lu.Factorize(system.band, system.lower, system.upper));
        EXPECT_LT(MaxDifference(ProductOfFactors(lu, e), system.dense), 1e-13);
      }
    }
  }
}

TEST(LUFactorize, WideBandsGiveTheMatrix) {
  // Rows this long are eliminated several steps at a time.
  SystemMaker maker;
  for (const auto& [n, p, q] : {std::tuple{40, 15, 15}, {33, 3, 20}, {30, 29, 12}}) {
    SCOPED_TRACE(::testing::Message() << n << " " << p << " " << q);
    const MatrixB band = maker.Dominant(MatrixB(n, n, p, q, ZERO));
    LU lu;
    ASSERT_TRUE(lu.Factorize(band, LU::NONE));
    EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), EntriesOf(band)), 1e-12);
    const MatrixBF cyclic = maker.Dominant(MatrixBF(n, p / 2, q / 2, ZERO));
    ASSERT_TRUE(lu.Factorize(cyclic));
    EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), EntriesOf(cyclic)), 1e-12);
    const Bordered system = MakeBordered(n - 3, 3, p / 2, q / 2, maker);
    ASSERT_TRUE(lu.Factorize(system.band, system.lower, system.upper));
    EXPECT_LT(MaxDifference(ProductOfFactors(lu, n), system.dense), 1e-12);
  }
}

TEST(LUFactorize, TridiagonalPivotsFollowTheirClosedForm) {
  const int n = 12;
  MatrixB band(n, n, 1, 1, ZERO);
  for (int i = 0; i < n; ++i) {
    band[i][i] = 2.0;
    if (i > 0) band[i][i - 1] = -1.0;
    if (i + 1 < n) band[i][i + 1] = -1.0;
  }
  band.Trim();
  LU lu;
  ASSERT_TRUE(lu.Factorize(band, LU::NONE));
  const MatrixAsymmetric& upper = *lu.GetFactor(LU::U11);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(upper[k][k], (k + 2.0) / (k + 1.0), 1e-14) << k;
}

TEST(LUFactorize, ZeroPivotsAreListedAndSkipped) {
  struct Case {
    std::string name;
    DenseMatrix entries;
    bool band;
    std::vector<int> zeroPivots;
  };
  const std::vector<Case> cases = {
      {"1x1 zero", {{0.0}}, false, {0}},
      {"1x1 tiny", {{1e-11}}, false, {0}},
      {"1x1 NaN", {{kNaN}}, false, {0}},
      {"inner zero", {{0.0, 1.0}, {1.0, 1.0}}, false, {0}},
      {"inner tiny passes", {{1e-11, 1.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}, false, {}},
      {"last tiny", {{1.0, 0.0}, {0.0, 1e-11}}, false, {1}},
      {"NaN inside", {{1.0, 2.0}, {kNaN, 1.0}}, false, {1}},
      {"band upper triangle", {{1.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 1e-11}}, true, {1, 2}},
      {"band lower triangle", {{kNaN, 0.0}, {1.0, 2.0}}, true, {0}},
      {"band diagonal", {{3.0, 0.0}, {0.0, 0.0}}, true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.entries.size());
    int lower = 0;
    int upper = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (c.entries[i][j] == 0.0) continue;
        lower = std::max(lower, i - j);
        upper = std::max(upper, j - i);
      }
    }
    MatrixF full(n, n, ZERO);
    MatrixB band(n, n, lower, upper, ZERO);
    MatrixAsymmetric& matrix = c.band ? static_cast<MatrixAsymmetric&>(band) : full;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) matrix[i][j] = c.entries[i][j];
    }
    matrix.Trim();
    LU lu;
    const bool regular = c.band ? lu.Factorize(band, LU::NONE) : lu.Factorize(full, LU::NONE);
    EXPECT_EQ(regular, c.zeroPivots.empty());
    EXPECT_EQ(lu.GetZeroPivots(), c.zeroPivots);
    for (int f = 0; f < LU::kFactorCount; ++f) {
      const MatrixAsymmetric* factor = lu.GetFactor(LU::Factor(f));
      if (!factor) continue;
      for (const int k : c.zeroPivots) {
        if (factor->GetRowBandwidth() >= 0 && factor->GetColBandwidth() >= 0) {
          EXPECT_EQ((*factor)[k][k], 0.0);
        }
      }
    }
  }
}

TEST(LUFactorize, BorderedAndCyclicTestEveryPivot) {
  // (-1, 2, -1) around a cycle is singular in its last pivot alone.
  for (int n = 3; n <= 8; ++n) {
    MatrixBF cyclic(n, 1, 1, ZERO);
    for (int i = 0; i < n; ++i) {
      cyclic[i][i] = 2.0;
      cyclic[i][(i + 1) % n] = -1.0;
      cyclic[i][(i + n - 1) % n] = -1.0;
    }
    cyclic.Trim();
    LU lu;
    EXPECT_FALSE(lu.Factorize(cyclic));
    EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{n - 1});
  }

  SystemMaker maker;
  // A NaN pivot is left out like a zero one, so that it spoils nothing after it.
  for (const auto& [p, q] : {std::pair{2, 2}, {1, 3}, {3, 0}, {0, 2}}) {
    SCOPED_TRACE(::testing::Message() << p << " " << q);
    MatrixBF cyclic = maker.Dominant(MatrixBF(9, p, q, ZERO));
    cyclic[3][3] = kNaN;
    LU lu;
    EXPECT_FALSE(lu.Factorize(cyclic));
    EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{3});
  }

  Bordered system = MakeBordered(4, 2, 0, 0, maker);
  system.band[1][1] = 1e-10;
  system.band[2][2] = 1.0000001e-10;
  system.upper[5][1] = kNaN;
  LU lu;
  EXPECT_FALSE(lu.Factorize(system.band, system.lower, system.upper));
  EXPECT_EQ(lu.GetZeroPivots(), (std::vector<int>{1, 5}));

  // Without a border the band's own pivots are all there is to test.
  Bordered plain = MakeBordered(3, 0, 0, 2, maker);
  plain.band[2][2] = 0.0;
  plain.band.Trim();
  EXPECT_FALSE(lu.Factorize(plain.band, plain.lower, plain.upper));
  EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{2});
}

// The Laplacian of a path or a cycle with uneven weights is singular, and its elimination leaves
// rounding in place of its last zero pivot. A system judged by its own size finds that pivot at
// every scale: a power of two changes no digit of the elimination, so the remainder goes with it.
TEST(LUFactorize, ASystemJudgedByItsOwnSizeHasTheSameZeroPivotsAtEveryScale) {
  const std::vector<double> weights = {0.3, 0.7, 0.11, 0.53, 0.29, 0.61};
  const int n = static_cast<int>(weights.size());
  const auto factorize = [&](const std::string& layout, double scale) {
    const auto fill = [&](MatrixAsymmetric& matrix, bool cyclic) {
      for (int i = 0; i < n; ++i) {
        for (int k = i - 1; k <= i; ++k) {
          // Edge k joins unknowns k and k + 1, around the cycle or along the path.
          if (!cyclic && (k < 0 || k == n - 1)) continue;
          const int j = k == i ? (i + 1) % n : (i + n - 1) % n;
          const double w = scale * weights[(k + n) % n];
          matrix[i][i] += w;
          matrix[i][j] -= w;
        }
      }
      matrix.Trim();
    };
    LU lu;
    lu.SetJudgedByOwnSize(true);
    if (layout == "full") {
      MatrixF full(n, n, ZERO);
      fill(full, false);
      lu.Factorize(full, LU::COL);
    } else if (layout == "band") {
      MatrixB band(n, n, 1, 1, ZERO);
      fill(band, false);
      lu.Factorize(band, LU::NONE);
    } else {
      MatrixBF cycle(n, 1, 1, ZERO);
      fill(cycle, true);
      lu.Factorize(cycle);
    }
    return lu.GetZeroPivots();
  };
  for (const std::string layout : {"full", "band", "cyclic"}) {
    SCOPED_TRACE(layout);
    const std::vector<int> plain = factorize(layout, 1.0);
    EXPECT_EQ(plain, std::vector<int>{n - 1});
    for (const double scale : {0x1p-60, 0x1p-20, 0x1p20, 0x1p60}) {
      EXPECT_EQ(factorize(layout, scale), plain) << "scale " << scale;
    }
  }
}

TEST(LUFactorize, BandPivotingGrowsTheUpperBand) {
  MatrixB band = SystemMaker().Dominant(MatrixB(10, 10, 2, 2, ZERO));
  LU lu;
  lu.Factorize(band, LU::ROW);
  EXPECT_EQ(lu.GetPivoting(), LU::COL);
  const MatrixAsymmetric& lower = *lu.GetFactor(LU::L11);
  const MatrixAsymmetric& upper = *lu.GetFactor(LU::U11);
  EXPECT_STREQ(lower.GetClassName(), "MatrixB");
  EXPECT_EQ(lower.GetRowBandwidth(), 2);
  EXPECT_EQ(lower.GetColBandwidth(), -1);
  EXPECT_STREQ(upper.GetClassName(), "MatrixB");
  EXPECT_EQ(upper.GetRowBandwidth(), 0);
  EXPECT_EQ(upper.GetColBandwidth(), 4);

  lu.Factorize(MatrixB(10, 10, 9, 9, ONE), LU::COL);
  EXPECT_STREQ(lu.GetFactor(LU::L11)->GetClassName(), "MatrixL");
  EXPECT_STREQ(lu.GetFactor(LU::U11)->GetClassName(), "MatrixU");

  lu.Factorize(MatrixB(4, 4, 1, 0, ONE), LU::TOTAL);
  EXPECT_EQ(lu.GetPivoting(), LU::NONE);
  EXPECT_EQ(lu.GetFactor(LU::U11), nullptr);
  EXPECT_DEATH(lu.Factorize(band, LU::TOTAL), "piv = TOTAL not supported for MatrixB");
}

TEST(LUFactorize, ColumnPivotsTakeTheLaterOfEqualEntries) {
  const DenseMatrix entries = {{-2.0, 1.0, 0.0}, {1.0, 2.0, 1.0}, {2.0, 0.0, 5.0}};
  MatrixF full(3, 3, ZERO);
  MatrixB band(3, 3, 2, 2, ZERO);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) full[i][j] = band[i][j] = entries[i][j];
  }
  full.Trim();
  band.Trim();
  LU lu;
  ASSERT_TRUE(lu.Factorize(full, LU::COL));
  EXPECT_EQ(lu.GetRowPermut().Forward(0), 2);
  ASSERT_TRUE(lu.Factorize(band, LU::COL));
  EXPECT_EQ(lu.GetRowPermut().Forward(0), 2);
}

TEST(LUFactorize, BorderedShapesMustFit) {
  EXPECT_DEATH(
      LU().Factorize(MatrixB(3, 3, 1, 1, ZERO), MatrixL(1, 4, 2, ZERO), MatrixU(5, 1, 3, ZERO)),
      "_Factorize: format error");
}

/// A vector with random entries, every one of them held.
VectorND RandomVector(int n, SystemMaker& maker) {
  VectorND b(n, NO_INIT);
  for (int i = 0; i < n; ++i) b[i] = maker.Roll();
  return b;
}

/// The row-sum norm.
double NormOf(const DenseMatrix& a) {
  double most = 0.0;
  for (const DenseVector& row : a) {
    double sum = 0.0;
    for (const double value : row) sum += std::abs(value);
    most = std::max(most, sum);
  }
  return most;
}

/// A system, and how to factorise it.
struct SystemCase {
  std::string name;
  DenseMatrix dense;
  std::function<bool(LU&)> factorize;
};

/// Regular systems of every layout and strategy. Those factorised with exchanges need not be
/// dominant.
std::vector<SystemCase> SolvableSystems() {
  SystemMaker maker;
  std::vector<SystemCase> cases;
  const auto name = [](auto... parts) {
    return (::testing::Message() << ... << parts).GetString();
  };
  for (const LU::Pivoting pivoting : {LU::NONE, LU::COL, LU::ROW, LU::TOTAL}) {
    for (int n = 1; n <= 6; ++n) {
      const MatrixF full = pivoting == LU::NONE ? maker.Dominant(MatrixF(n, n, ZERO))
                                                : maker.Rough(MatrixF(n, n, ZERO));
      cases.push_back({name("full ", n, " pivoting ", pivoting), EntriesOf(full),
                       [full, pivoting](LU& lu) { return lu.Factorize(full, pivoting); }});
    }
  }
  for (int n = 1; n <= 9; ++n) {
    for (int p = 0; p < n; ++p) {
      for (int q = 0; q < n; ++q) {
        const MatrixB band = maker.Dominant(MatrixB(n, n, p, q, ZERO));
        cases.push_back({name("band ", n, " ", p, " ", q), EntriesOf(band),
                         [band](LU& lu) { return lu.Factorize(band, LU::NONE); }});
        const MatrixB rough = maker.Rough(MatrixB(n, n, p, q, ZERO));
        cases.push_back({name("band ", n, " ", p, " ", q, " exchanging rows"), EntriesOf(rough),
                         [rough](LU& lu) { return lu.Factorize(rough, LU::COL); }});
        // Only exchanges get past a zero diagonal. A tridiagonal one of odd order is singular.
        if (p == 0 || q == 0 || (p == 1 && q == 1 && n % 2 == 1)) continue;
        MatrixB hollow = maker.Rough(MatrixB(n, n, p, q, ZERO));
        for (int i = 0; i < n; ++i) hollow[i][i] = 0.0;
        hollow.Trim();
        cases.push_back({name("band ", n, " ", p, " ", q, " with a zero diagonal"),
                         EntriesOf(hollow),
                         [hollow](LU& lu) { return lu.Factorize(hollow, LU::COL); }});
      }
      for (int q = 0; p + q < n; ++q) {
        const MatrixBF cyclic = maker.Dominant(MatrixBF(n, p, q, ZERO));
        cases.push_back({name("cyclic ", n, " ", p, " ", q), EntriesOf(cyclic),
                         [cyclic](LU& lu) { return lu.Factorize(cyclic); }});
      }
    }
  }
  for (int d = 0; d <= 6; ++d) {
    for (int e = 0; e <= 3; ++e) {
      for (int p = 0; p <= std::max(std::min(d - 1, 3), 0); ++p) {
        for (int q = 0; q <= std::max(std::min(d - 1, 3), 0); ++q) {
          const Bordered s = MakeBordered(d, e, p, q, maker);
          if (d + e == 0) continue;
          cases.push_back({name("bordered ", d, " ", e, " ", p, " ", q), s.dense,
                           [s](LU& lu) { return lu.Factorize(s.band, s.lower, s.upper); }});
        }
      }
    }
  }
  return cases;
}

/// Fails unless `x` solves the system `a` for `b` up to rounding.
void ExpectSolution(const DenseMatrix& a, const DenseVector& b, const DenseVector& x) {
  const DenseVector product = DenseProduct(a, x);
  double residual = 0.0;
  for (size_t i = 0; i < b.size(); ++i) residual = std::max(residual, std::abs(product[i] - b[i]));
  EXPECT_LE(residual, 1e-12 * NormOf(a) * DenseMaxNorm(x));
}

/// Doolittle's elimination on a plain array that leaves out the steps whose pivot is exactly 0.0:
/// the multipliers below such a pivot stay as they were, and nothing right of it changes.
std::pair<DenseMatrix, DenseMatrix> SkippingElimination(DenseMatrix a) {
  const int n = static_cast<int>(a.size());
  for (int k = 0; k < n; ++k) {
    if (a[k][k] == 0.0) continue;
    for (int i = k + 1; i < n; ++i) {
      a[i][k] /= a[k][k];
      for (int j = k + 1; j < n; ++j) a[i][j] -= a[i][k] * a[k][j];
    }
  }
  DenseMatrix lower = DenseZero(n, n);
  DenseMatrix upper = DenseZero(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) (j < i ? lower : upper)[i][j] = a[i][j];
    lower[i][i] = 1.0;
  }
  return {lower, upper};
}

TEST(LUFactorize, AZeroPivotChangesNothingBelowOrRightOfIt) {
  // Small systems, and wide ones, which are eliminated a few steps at a time.
  SystemMaker maker;
  for (const auto& [n, p, e] : {std::tuple{2, 1, 1}, {6, 2, 2}, {40, 12, 3}}) {
    const int k = n / 2 - 1;
    MatrixF full = maker.Dominant(MatrixF(n, n, ZERO));
    MatrixB band = maker.Dominant(MatrixB(n, n, p, p, ZERO));
    MatrixBF cyclic = maker.Dominant(MatrixBF(n, p / 2, p / 2, ZERO));
    Bordered bordered = MakeBordered(n - e, e, p, p, maker);
    // Row k is 0.0 up to its diagonal, so that no step before k reaches its pivot.
    for (MatrixAsymmetric* matrix :
         std::initializer_list<MatrixAsymmetric*>{&full, &band, &cyclic, &bordered.band}) {
      for (int j = std::max(k - matrix->GetRowBandwidth(), 0); j <= k; ++j) (*matrix)[k][j] = 0.0;
    }
    for (int j = 0; j <= k; ++j) bordered.dense[k][j] = 0.0;
    const std::vector<SystemCase> cases = {
        {"full", EntriesOf(full), [&](LU& lu) { return lu.Factorize(full, LU::NONE); }},
        {"band", EntriesOf(band), [&](LU& lu) { return lu.Factorize(band, LU::NONE); }},
        {"cyclic", EntriesOf(cyclic), [&](LU& lu) { return lu.Factorize(cyclic); }},
        {"bordered", bordered.dense,
         [&](LU& lu) { return lu.Factorize(bordered.band, bordered.lower, bordered.upper); }},
    };
    for (const SystemCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << n);
      LU lu;
      EXPECT_FALSE(c.factorize(lu));
      EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{k});
      const auto [lower, upper] = DenseFactors(lu, n);
      const auto [expectedLower, expectedUpper] = SkippingElimination(c.dense);
      EXPECT_LT(MaxDifference(lower, expectedLower), 1e-13);
      EXPECT_LT(MaxDifference(upper, expectedUpper), 1e-13);
    }
  }
}

TEST(LUSolve, EveryLayoutSolvesItsSystem) {
  SystemMaker maker;
  Dice dice;
  for (const SystemCase& c : SolvableSystems()) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.dense.size());
    LU lu;
    ASSERT_TRUE(c.factorize(lu));
    const VectorND b = RandomVector(n, maker);
    const DenseVector before = EntriesOf(b);
    const VectorND x = lu.Solve(b);
    ASSERT_EQ(x.GetSize(), n);
    const DenseVector solution = EntriesOf(x);
    ExpectSolution(c.dense, before, solution);
    EXPECT_EQ(EntriesOf(b), before);

    // Copies solve to the last bit as their source does, and so does the source again.
    const LU copy(lu);
    const std::unique_ptr<BaseObject> clone = lu.Clone();
    EXPECT_EQ(EntriesOf(copy.Solve(b)), solution);
    EXPECT_EQ(EntriesOf(static_cast<const LU&>(*clone).Solve(b)), solution);
    EXPECT_EQ(EntriesOf(lu.Solve(b)), solution);

    // A right-hand side that holds only some of its entries, maybe round its end.
    const VectorND sparse = dice.AnyVector(n);
    ExpectSolution(c.dense, EntriesOf(sparse), EntriesOf(lu.Solve(sparse)));
  }
}

TEST(LUSolve, AStrategyOfNoKnownValueSolvesWithoutExchanges) {
  SystemMaker maker;
  const MatrixF matrix = maker.Dominant(MatrixF(5, 5, ZERO));
  const auto unknown = static_cast<LU::Pivoting>(7);
  LU lu;
  ASSERT_TRUE(lu.Factorize(matrix, unknown));
  EXPECT_EQ(lu.GetPivoting(), unknown);
  const VectorND b = RandomVector(5, maker);
  const DenseVector x = EntriesOf(lu.Solve(b));
  ExpectSolution(EntriesOf(matrix), EntriesOf(b), x);
  LU plain;
  ASSERT_TRUE(plain.Factorize(matrix, LU::NONE));
  EXPECT_EQ(x, EntriesOf(plain.Solve(b)));
}

TEST(LUFactorize, BandExchangesMatchAPlainPivotedElimination) {
  SystemMaker maker;
  for (const auto& [n, p, q] : {std::tuple{6, 1, 1}, {8, 2, 1}, {9, 3, 2}, {7, 2, 4}, {7, 3, 3}}) {
    SCOPED_TRACE(::testing::Message() << n << " " << p << " " << q);
    const MatrixB band = maker.Rough(MatrixB(n, n, p, q, ZERO));
    const PivotedFactors expected = FactorizeExchangingRows(EntriesOf(band), p);
    LU lu;
    ASSERT_TRUE(lu.Factorize(band, LU::COL));
    Permut exchanges(n);
    for (int k = 0; k < n; ++k) {
      if (expected.partners[k] != k) exchanges.ExchangeImages(k, expected.partners[k]);
    }
    EXPECT_EQ(Written(lu.GetRowPermut()), Written(exchanges));
    EXPECT_LT(MaxDifference(EntriesOf(*lu.GetFactor(LU::L11)), expected.lower), 1e-14);
    EXPECT_LT(MaxDifference(EntriesOf(*lu.GetFactor(LU::U11)), expected.upper), 1e-14);
  }
}

TEST(LUSolve, ClosedFormsOfTheSecondDifference) {
  // (-1, 2, -1) with a right-hand side of ones.
  const int n = 11;
  MatrixB band(n, n, 1, 1, ZERO);
  for (int i = 0; i < n; ++i) {
    band[i][i] = 2.0;
    band[i][i - 1] = -1.0;
    band[i][i + 1] = -1.0;
  }
  band.Trim();
  LU lu;
  ASSERT_TRUE(lu.Factorize(band, LU::NONE));
  const VectorND x = lu.Solve(VectorND(n, ONE));
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], (i + 1.0) * (n - i) / 2.0, 1e-12) << i;

  // (1, 4, 1) around a cycle has the eigenvectors cos(2 pi m i / n).
  for (const int order : {5, 8, 13}) {
    MatrixBF cyclic(order, 1, 1, ZERO);
    for (int i = 0; i < order; ++i) {
      cyclic[i][i] = 4.0;
      cyclic[i][(i + 1) % order] = 1.0;
      cyclic[i][(i + order - 1) % order] = 1.0;
    }
    cyclic.Trim();
    ASSERT_TRUE(lu.Factorize(cyclic));
    for (int m = 0; m < order; ++m) {
      SCOPED_TRACE(::testing::Message() << "order " << order << ", m " << m);
      const double angle = 2.0 * std::numbers::pi * m / order;
      VectorND b(order, NO_INIT);
      for (int i = 0; i < order; ++i) b[i] = std::cos(angle * i);
      const VectorND y = lu.Solve(b);
      for (int i = 0; i < order; ++i)
        EXPECT_NEAR(y[i], b[i] / (4.0 + 2.0 * std::cos(angle)), 1e-14);
    }
  }
}

TEST(LUSolve, AZeroPivotLeavesItsUnknownAtOne) {
  // diag(2, 0, 4) in three layouts: the middle unknown is not determined.
  MatrixF full(3, 3, ZERO);
  MatrixB band(3, 3, 1, 1, ZERO);
  MatrixBF cyclic(3, 1, 1, ZERO);
  for (MatrixAsymmetric* matrix : std::initializer_list<MatrixAsymmetric*>{&full, &band, &cyclic}) {
    (*matrix)[0][0] = 2.0;
    (*matrix)[2][2] = 4.0;
    matrix->Trim();
  }
  VectorND b(3, NO_INIT);
  b[0] = 6.0;
  b[1] = 5.0;
  b[2] = 8.0;
  const std::vector<std::pair<std::string, std::function<bool(LU&)>>> cases = {
      {"full", [&](LU& lu) { return lu.Factorize(full, LU::NONE); }},
      {"band", [&](LU& lu) { return lu.Factorize(band, LU::NONE); }},
      {"cyclic", [&](LU& lu) { return lu.Factorize(cyclic); }},
  };
  for (const auto& [name, factorize] : cases) {
    SCOPED_TRACE(name);
    LU lu;
    EXPECT_FALSE(factorize(lu));
    EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{1});
    EXPECT_EQ(EntriesOf(lu.Solve(b)), (DenseVector{3.0, 1.0, 2.0}));
  }

  // A band beside the diagonal has no pivot at all.
  MatrixB strict(3, 3, -1, 1, ZERO);
  strict[0][1] = 2.0;
  strict[1][2] = 3.0;
  strict.Trim();
  LU lu;
  EXPECT_FALSE(lu.Factorize(strict, LU::NONE));
  EXPECT_EQ(lu.GetZeroPivots(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(EntriesOf(lu.Solve(b)), (DenseVector{1.0, 1.0, 1.0}));
}

TEST(LUSolve, TheCornerDiagonalComesFromTheFactorThatCarriesThePivots) {
  // A lower border that holds a diagonal of its own: 5 there, 7 in the upper border.
  for (const int q : {0, 2}) {
    SCOPED_TRACE(::testing::Message() << "upper bands " << q);
    MatrixB band(3, 3, 1, q, ONE);
    MatrixL lower(1, 4, 3, ZERO);
    MatrixU upper(4, 1, 3, ZERO);
    lower[0][3] = 5.0;
    upper[3][0] = 7.0;
    lower.Trim();
    upper.Trim();
    LU lu;
    ASSERT_TRUE(lu.Factorize(band, lower, upper));
    VectorND b(4, ZERO);
    b[3] = 35.0;
    b.UpdateRange(3, 4);
    const double diagonal = q > 1 ? 5.0 : 7.0;
    EXPECT_DOUBLE_EQ(lu.Solve(b)[3], 35.0 / diagonal);
  }
}

TEST(LUSolve, NothingToSolveWithIsFatal) {
  EXPECT_DEATH(LU().Solve(VectorND(2, ONE)), "Solve: no factorization!");
  LU lu;
  lu.Factorize(MatrixF(2, 2, ONE), LU::COL);
  lu.Clear();
  EXPECT_DEATH(lu.Solve(VectorND(2, ONE)), "Solve: no factorization!");
}

TEST(LUObject, ClearKeepsAllButTheFactors) {
  LU lu;
  // Singular in its first column, whose equal zeros exchange the rows.
  MatrixF matrix(2, 2, ZERO);
  matrix[0][1] = 1.0;
  matrix[1][1] = 1.0;
  matrix.Trim();
  EXPECT_FALSE(lu.Factorize(matrix, LU::COL));
  const std::string before = Written(lu.GetRowPermut());
  lu.Clear();
  EXPECT_EQ(Written(lu.GetRowPermut()), before);
  EXPECT_EQ(lu.GetRowPermut().Forward(0), 1);
  EXPECT_EQ(lu.GetPivoting(), LU::COL);
  EXPECT_EQ(lu.GetZeroPivots(), std::vector<int>{0});
  for (int f = 0; f < LU::kFactorCount; ++f) EXPECT_EQ(lu.GetFactor(LU::Factor(f)), nullptr);
}

TEST(LUObject, AnEmptyObjectWritesNoFactors) {
  EXPECT_EQ(Written(LU()),
            "0\n0\n0\n0\n0\n0\n" + Written(Permut()) + "\n" + Written(Permut()) + "\n0\n0\n\n");
}

/// Factorisations of every layout, of systems of the given order.
struct Layout {
  std::string name;
  int order;
  LU lu;
};

std::vector<Layout> Layouts() {
  SystemMaker maker;
  std::vector<Layout> layouts;
  const auto add = [&layouts](std::string name, int order, const auto& factorize) {
    LU lu;
    factorize(lu);
    layouts.push_back({std::move(name), order, std::move(lu)});
  };
  add("full", 4, [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixF(4, 4, ZERO)), LU::TOTAL); });
  add("band", 6, [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixB(6, 6, 2, 1, ZERO)), LU::COL); });
  add("upper band", 3, [&](LU& lu) { lu.Factorize(MatrixB(3, 3, 0, 1, ONE), LU::NONE); });
  add("cyclic", 7, [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixBF(7, 2, 1, ZERO))); });
  add("cyclic 1, 1", 5, [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixBF(5, 1, 1, ZERO))); });
  add("cyclic without lower", 6,
      [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixBF(6, 0, 2, ZERO))); });
  add("cyclic without upper", 6,
      [&](LU& lu) { lu.Factorize(maker.Dominant(MatrixBF(6, 2, 0, ZERO))); });
  add("bordered", 6, [&](LU& lu) {
    const Bordered system = MakeBordered(5, 1, 1, 2, maker);
    lu.Factorize(system.band, system.lower, system.upper);
  });
  add("bordered, diagonal band", 5, [&](LU& lu) {
    const Bordered system = MakeBordered(4, 1, 0, 0, maker);
    lu.Factorize(system.band, system.lower, system.upper);
  });
  add("singular", 3, [&](LU& lu) { lu.Factorize(MatrixF(3, 3, ZERO), LU::COL); });
  return layouts;
}

TEST(LUObject, StreamFormReadsBack) {
  SystemMaker maker;
  for (const auto& [name, order, lu] : Layouts()) {
    const VectorND b = RandomVector(order, maker);
    const DenseVector solution = EntriesOf(lu.Solve(b));
    for (const int format : kAllFormats) {
      SCOPED_TRACE(::testing::Message() << name << ", format " << format);
      const std::string written = Written(lu, format);
      LU read;
      ASSERT_TRUE(ReadInto(read, written, format));
      EXPECT_EQ(Written(read, format), written);
      EXPECT_EQ(read.GetZeroPivots(), lu.GetZeroPivots());
      EXPECT_EQ(EntriesOf(read.Solve(b)), solution);

      LU truncated;
      EXPECT_FALSE(ReadInto(truncated, written.substr(0, written.size() / 2), format));
      for (int f = 0; f < LU::kFactorCount; ++f) {
        EXPECT_EQ(truncated.GetFactor(LU::Factor(f)), nullptr);
      }
    }
  }
}

TEST(LUObject, StreamInputRefusesWhatOutputCannotWrite) {
  const std::string empty = Written(LU());
  const std::string tail = Written(Permut()) + "\n" + Written(Permut()) + "\n";
  LU lu;
  EXPECT_TRUE(ReadInto(lu, empty));
  EXPECT_TRUE(ReadInto(lu, "0 0 0 0 0 0 " + tail + "3 2\n4 7 \n"));
  EXPECT_EQ(lu.GetZeroPivots(), (std::vector<int>{4, 7}));
  EXPECT_FALSE(ReadInto(lu, "0 0 0 0 0 0 " + tail + "4 0\n\n"));
  EXPECT_FALSE(ReadInto(lu, "0 0 0 0 0 0 " + tail + "0 -1\n\n"));
  EXPECT_FALSE(ReadInto(lu, "0 0 0 0 0 0 " + tail + "0 2000000000\n1 \n"));
  // A full matrix cannot stand as a triangle, nor a triangle as a border.
  EXPECT_FALSE(ReadInto(lu, "0\n0\n0\n0\n1\n" + Written(MatrixF(1, 1, ONE))));
  EXPECT_FALSE(ReadInto(lu, "1\n" + Written(MatrixU(1, 1, 0, ONE))));
}

}  // namespace
}  // namespace knotfit::test
