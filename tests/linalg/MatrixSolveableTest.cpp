#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MatrixSamples.h"
#include "linalg/MatrixSolveable.h"
#include "support/PivotedBand.h"

namespace knotfit::test {
namespace {

/// Which of the sixteen vector solvers.
struct Form {
  bool forward;
  bool unit;
  bool inPlace;
  bool exchanges;
};

std::string NameOf(const Form& form) {
  return std::string(form.forward ? "SolveForward" : "SolveBackward") + (form.unit ? "One" : "") +
         (form.inPlace ? "In" : "") + (form.exchanges ? "(p, b)" : "(b)");
}

/// All sixteen, or those that share some of the flags.
std::vector<Form> Forms(std::optional<bool> forward = {}, std::optional<bool> unit = {},
                        std::optional<bool> exchanges = {}) {
  std::vector<Form> forms;
  for (const bool f : {true, false}) {
    for (const bool u : {false, true}) {
      for (const bool in : {false, true}) {
        for (const bool x : {false, true}) {
          if (forward.value_or(f) == f && unit.value_or(u) == u && exchanges.value_or(x) == x) {
            forms.push_back({f, u, in, x});
          }
        }
      }
    }
  }
  return forms;
}

/// Runs the member that `form` names. The in-place ones overwrite `b` and return it.
VectorND SolveWith(const MatrixSolveable& m, const Form& form, const Permut& p, VectorND& b) {
  if (form.inPlace) {
    const VectorND* result = nullptr;
    if (form.exchanges) {
      if (form.forward) result = form.unit ? &m.SolveForwardOneIn(p, b) : &m.SolveForwardIn(p, b);
      if (!form.forward) {
        result = form.unit ? &m.SolveBackwardOneIn(p, b) : &m.SolveBackwardIn(p, b);
      }
    } else {
      if (form.forward) result = form.unit ? &m.SolveForwardOneIn(b) : &m.SolveForwardIn(b);
      if (!form.forward) result = form.unit ? &m.SolveBackwardOneIn(b) : &m.SolveBackwardIn(b);
    }
    EXPECT_EQ(result, &b);
    return VectorND(b, COPY);
  }
  if (form.exchanges) {
    if (form.forward) return form.unit ? m.SolveForwardOne(p, b) : m.SolveForward(p, b);
    return form.unit ? m.SolveBackwardOne(p, b) : m.SolveBackward(p, b);
  }
  if (form.forward) return form.unit ? m.SolveForwardOne(b) : m.SolveForward(b);
  return form.unit ? m.SolveBackwardOne(b) : m.SolveBackward(b);
}

/// A triangle of the kind that `form` solves with: a band of `reach` diagonals, or without a
/// limit. The entries of `dense` are put in; its diagonal only where the form has one.
std::unique_ptr<MatrixSolveable> Triangle(const Form& form, const DenseMatrix& dense,
                                          std::optional<int> reach, bool trim = true) {
  const int n = static_cast<int>(dense.size());
  const int diagonal = form.unit ? -1 : 0;
  const InitType init = trim ? ZERO : NO_INIT;
  std::unique_ptr<MatrixSolveable> m;
  if (form.forward) {
    m = reach ? std::unique_ptr<MatrixSolveable>(new MatrixB(n, n, *reach, diagonal, init))
              : std::unique_ptr<MatrixSolveable>(new MatrixL(n, n, diagonal, init));
  } else {
    m = reach ? std::unique_ptr<MatrixSolveable>(new MatrixB(n, n, diagonal, *reach, init))
              : std::unique_ptr<MatrixSolveable>(new MatrixU(n, n, diagonal, init));
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j && form.unit) continue;
      if (dense[i][j] != 0.0) {
        (*m)[i][j] = dense[i][j];
        EXPECT_EQ(std::as_const(*m)[i][j], dense[i][j]) << "outside the band: " << i << ", " << j;
      }
    }
  }
  if (trim) m->Trim();
  return m;
}

/// How far the entries of a triangle reach from the diagonal.
int ReachOf(const DenseMatrix& dense) {
  int reach = 0;
  for (size_t i = 0; i < dense.size(); ++i) {
    for (size_t j = 0; j < dense.size(); ++j) {
      if (dense[i][j] != 0.0) reach = std::max(reach, static_cast<int>(i > j ? i - j : j - i));
    }
  }
  return reach;
}

void AddUnitDiagonal(DenseMatrix& a) {
  for (size_t i = 0; i < a.size(); ++i) a[i][i] = 1.0;
}

double MaxNorm(const DenseMatrix& a) {
  double norm = 0.0;
  for (const DenseVector& row : a) norm = std::max(norm, DenseMaxNorm(row));
  return norm;
}

/// Fails unless a x = b up to rounding.
void ExpectSolves(const DenseMatrix& a, const DenseVector& x, const DenseVector& b) {
  const DenseVector product = DenseProduct(a, x);
  const double tolerance =
      1e-12 * (MaxNorm(a) * DenseMaxNorm(x) + DenseMaxNorm(b)) * (a.size() + 1);
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_NEAR(product[i], b[i], tolerance) << "row " << i;
  }
}

/// Fails unless the stored range of a vector begins and ends with non-zero entries.
void ExpectTrimmed(const Window& x) {
  if (x.GetRange().IsEmpty()) return;
  EXPECT_NE(x.At(x.GetStart()), 0.0) << "range " << x.GetStart() << ", " << x.GetEnd();
  EXPECT_NE(x.At(x.GetEnd() - 1), 0.0) << "range " << x.GetStart() << ", " << x.GetEnd();
}

class Random {
 public:
  double Uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(engine_);
  }
  int Roll(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

  /// A triangle whose diagonal outweighs each of the at most `reach` other entries of its row.
  DenseMatrix Triangle(int n, bool lower, int reach) {
    DenseMatrix t = DenseZero(n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int distance = lower ? i - j : j - i;
        if (distance > 0 && distance <= reach) t[i][j] = Uniform(-1.0, 1.0);
      }
      t[i][i] = Uniform(1.0, 2.0) * (Roll(0, 1) ? 1.0 : -1.0);
    }
    return t;
  }

  DenseMatrix Band(int n, int below, int above) {
    DenseMatrix a = DenseZero(n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = std::max(0, i - below); j <= std::min(n - 1, i + above); ++j) {
        a[i][j] = Uniform(-1.0, 1.0);
      }
    }
    return a;
  }

  /// Non-zero entries in one stretch of the held ones, which may run round the end. An in-place
  /// solve needs them all held: then the vector is a part of a longer one every other time, or
  /// holds a whole period from any entry on.
  VectorND RightHandSide(int n, bool inPlace, std::unique_ptr<VectorND>& whole) {
    whole.reset();
    if (!inPlace) return Filled(dice_.AnyVector(n));
    if (Roll(0, 1) && n > 0) {
      whole = std::make_unique<VectorND>(n + 2, ZERO);
      return Filled(VectorND(*whole, 1, n, REFERENCE));
    }
    return Filled(VectorND(n, Roll(-n, n), n, ZERO));
  }

 private:
  VectorND Filled(VectorND v) {
    dice_.Fill(v);
    return v;
  }

  std::mt19937 engine_{11};
  Dice dice_;
};

// Every form solves its triangle, band or not, for right-hand sides whose non-zero range lies
// anywhere, wraps round the end, or is empty. With the identity as permutation the permuted forms
// do the same.
TEST(MatrixSolveable, EveryVectorFormSolvesItsTriangle) {
  Random random;
  for (const Form& form : Forms()) {
    SCOPED_TRACE(NameOf(form));
    for (int n = 0; n <= 7; ++n) {
      for (const bool band : {false, true}) {
        for (int trial = 0; trial < 6; ++trial) {
          const int reach = band ? random.Roll(0, std::max(n - 2, 0)) : n;
          DenseMatrix dense = random.Triangle(n, form.forward, reach);
          const auto matrix = Triangle(form, dense, band ? std::optional(reach) : std::nullopt);
          if (form.unit) AddUnitDiagonal(dense);
          std::unique_ptr<VectorND> whole;
          VectorND b = random.RightHandSide(n, form.inPlace, whole);
          SCOPED_TRACE(Written(b));
          const DenseVector rhs = EntriesOf(b);

          const VectorND x = SolveWith(*matrix, form, Permut(n), b);
          ASSERT_EQ(x.GetSize(), n);
          ExpectSolves(dense, EntriesOf(x), rhs);
          ExpectTrimmed(x);
          if (whole) {
            // Whatever shares the storage sees the solution, inside its own range.
            DenseVector expected(n + 2);
            const DenseVector solution = EntriesOf(x);
            std::copy(solution.begin(), solution.end(), expected.begin() + 1);
            EXPECT_EQ(EntriesOf(*whole), expected);
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(MatrixSolveable, TheSolutionIsZeroWhereTheRightHandSideLetsItBe) {
  const int n = 6;
  const DenseMatrix full = Random().Triangle(n, true, n);
  for (const Form& form : Forms()) {
    SCOPED_TRACE(NameOf(form));
    DenseMatrix dense = full;
    if (!form.forward) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) dense[i][j] = full[j][i];
      }
    }
    const auto matrix = Triangle(form, dense, std::nullopt);
    VectorND b(n, ZERO);
    b[2] = 1.0;
    b[3] = -2.0;
    b.UpdateRange(2, 4);
    VectorND clean(b, COPY);
    // A value that memory holds outside the range is no entry of b, also where the solution goes.
    b[form.forward ? 5 : 0] = 9.0;
    const VectorND x = SolveWith(*matrix, form, Permut(n), b);
    // Forward nothing can fill the entries before the first non-zero one, backward none after
    // the last.
    if (form.forward) {
      EXPECT_GE(x.GetStart(), 2);
      EXPECT_EQ(x.GetEnd(), n);
    } else {
      EXPECT_EQ(x.GetStart(), 0);
      EXPECT_LE(x.GetEnd(), 4);
    }
    EXPECT_EQ(EntriesOf(x), EntriesOf(SolveWith(*matrix, form, Permut(n), clean)));

    // Nothing at all to solve for: the unit forms have no diagonal that could put 1.0 anywhere.
    VectorND zero(n, 2, n, ZERO);
    const VectorND none = SolveWith(*matrix, form, Permut(n), zero);
    EXPECT_EQ(EntriesOf(none), DenseVector(n));
    if (form.unit) {
      EXPECT_TRUE(none.GetRange().IsEmpty());
    }
  }
}

/// Builds the permutation of a factorisation from its interchanges.
Permut Recorded(const std::vector<int>& partners, bool rows) {
  Permut p(static_cast<int>(partners.size()));
  for (int k = 0; k < p.GetSize(); ++k) {
    if (rows) p.ExchangeImages(k, partners[k]);
    if (!rows) p.ExchangePreimages(k, partners[k]);
  }
  return p;
}

/// Moves the diagonal of the upper factor into the lower one: L D and D^-1 U.
void MoveDiagonalDown(PivotedFactors& f) {
  for (size_t k = 0; k < f.upper.size(); ++k) {
    const double d = f.upper[k][k];
    for (size_t j = k; j < f.upper.size(); ++j) f.upper[k][j] /= d;
    for (size_t i = k + 1; i < f.lower.size(); ++i) f.lower[i][k] *= d;
    f.lower[k][k] = d;
  }
}

// A band factorisation with partial pivoting leaves each step's entries where that step computed
// them, and its permutation records the interchanges. The permuted forms replay them: forward for
// row interchanges, whose permutation has already been applied to b, and backward for column
// interchanges, whose permutation is still to be applied to the solution. The two orders mirror
// each other. Either factor may hold the diagonal.
TEST(MatrixSolveable, PermutedFormsReplayTheInterchangesOfAFactorisation) {
  Random random;
  int exchanged = 0;
  for (const Form& form : Forms(std::nullopt, std::nullopt, true)) {
    SCOPED_TRACE(NameOf(form));
    for (int n = 1; n <= 9; ++n) {
      for (const bool band : {false, true}) {
        for (int trial = 0; trial < 4; ++trial) {
          const int below = random.Roll(0, n - 1);
          const int above = random.Roll(0, n - 1);
          const DenseMatrix a = random.Band(n, below, above);
          PivotedFactors f =
              form.forward ? FactorizeExchangingRows(a, below) : FactorizeExchangingCols(a, above);
          // The factor that holds no diagonal has a unit one.
          const bool moved = form.forward != form.unit;
          if (moved) MoveDiagonalDown(f);
          for (int k = 0; k < n; ++k) exchanged += f.partners[k] != k;
          const Permut p = Recorded(f.partners, form.forward);
          const DenseMatrix& own = form.forward ? f.lower : f.upper;
          const auto matrix =
              Triangle(form, own, band ? std::optional(ReachOf(own)) : std::nullopt);
          if (!moved) AddUnitDiagonal(f.lower);

          std::unique_ptr<VectorND> whole;
          VectorND input = random.RightHandSide(n, form.inPlace, whole);
          SCOPED_TRACE(Written(input));
          const DenseVector c = EntriesOf(input);
          const DenseVector out = EntriesOf(SolveWith(*matrix, form, p, input));
          if (form.forward) {
            // P A = L U with c = P b; the upper factor is solved densely.
            DenseVector b(n);
            for (int i = 0; i < n; ++i) b[p.Forward(i)] = c[i];
            ExpectSolves(a, DenseSolve(f.upper, out), b);
          } else {
            // A Q = L U: for any y, U z = y gives A (Q z) = L y.
            DenseVector x(n);
            for (int i = 0; i < n; ++i) x[i] = out[p.Forward(i)];
            ExpectSolves(a, x, DenseProduct(f.lower, c));
          }
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(exchanged, 100);
}

/// A lower triangle and a right-hand side whose solution the zero rule decides.
struct ZeroRuleCase {
  const char* name;
  DenseMatrix lower;
  DenseVector b;
  DenseVector x;
  bool trim = true;  ///< Otherwise zeros at the ends of the rows stay stored.
  /// Where the column-oriented forward solve with a permutation differs: its threshold is 1e-10,
  /// not relative to the rest of the row, which it does not sum.
  std::optional<DenseVector> columnwise = std::nullopt;
};

std::vector<ZeroRuleCase> ZeroRuleCases() {
  return {
      {"large entries of the identity",
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {1e10, -3e11, 5e15},
       {1e10, -3e11, 5e15}},
      {"a row without its diagonal", {{2, 0, 0}, {1, 0, 0}, {1, 1, 4}}, {2, 5, 6}, {1, 1, 1}},
      {"an empty row", {{2, 0, 0}, {0, 0, 0}, {1, 1, 4}}, {2, 5, 6}, {1, 1, 1}},
      {"a stored zero diagonal", {{2, 0, 0}, {1, 0, 0}, {1, 1, 4}}, {2, 1, 6}, {1, 1, 1}, false},
      {"a diagonal negligible beside its row", {{1, 0}, {1, 1e-12}}, {1, 3}, {1, 1}},
      {"a small diagonal alone in its row",
       {{1, 0}, {0, 1e-12}},
       {1, 2e-12},
       {1, 2},
       true,
       DenseVector{1, 1}},
  };
}

/// The same system upside down: an upper triangle.
ZeroRuleCase Mirrored(ZeroRuleCase c) {
  const size_t n = c.b.size();
  DenseMatrix upper = DenseZero(static_cast<int>(n), static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) upper[n - 1 - i][n - 1 - j] = c.lower[i][j];
  }
  c.lower = upper;
  std::reverse(c.b.begin(), c.b.end());
  std::reverse(c.x.begin(), c.x.end());
  return c;
}

// A diagonal entry that is missing, zero, or negligible beside the rest of its row gives the
// solution entry 1.0 in every form that divides, and the later rows go on with their own
// right-hand sides. Large solution entries are no reason for it.
TEST(MatrixSolveable, ADiagonalThatCountsAsZeroGivesTheEntryOne) {
  for (const ZeroRuleCase& original : ZeroRuleCases()) {
    for (const Form& form : Forms(std::nullopt, false)) {
      SCOPED_TRACE(std::string(original.name) + ", " + NameOf(form));
      const ZeroRuleCase c = form.forward ? original : Mirrored(original);
      const int n = static_cast<int>(c.b.size());
      const auto matrix = Triangle(form, c.lower, std::nullopt, c.trim);
      VectorND b(n, NO_INIT);
      for (int i = 0; i < n; ++i) b[i] = c.b[i];
      b.Trim();
      const bool columnwise = form.forward && form.exchanges && c.columnwise;
      EXPECT_EQ(EntriesOf(SolveWith(*matrix, form, Permut(n), b)),
                columnwise ? *c.columnwise : c.x);
    }
  }
}

TEST(MatrixSolveable, MatrixFormsSolveEachColumnAndLeaveUnknownsWithoutPivotZero) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<MatrixSolveable>()> make;
    bool unit;
  };
  const std::vector<Case> cases = {
      {"lower", [] { return std::make_unique<MatrixL>(4, 4, 0, ZERO); }, false},
      {"upper", [] { return std::make_unique<MatrixU>(4, 4, 0, ZERO); }, false},
      {"band lower", [] { return std::make_unique<MatrixB>(4, 4, 2, 0, ZERO); }, false},
      {"strict lower", [] { return std::make_unique<MatrixL>(4, 4, -1, ZERO); }, true},
      {"strict upper", [] { return std::make_unique<MatrixU>(4, 4, -1, ZERO); }, true},
      {"wide lower", [] { return std::make_unique<MatrixB>(3, 5, 1, 2, ZERO); }, false},
      {"wide upper", [] { return std::make_unique<MatrixB>(3, 5, -1, 3, ZERO); }, false},
      {"wide unit lower", [] { return std::make_unique<MatrixB>(3, 5, 1, 0, ZERO); }, true},
      {"pivots from row 1", [] { return std::make_unique<MatrixL>(4, 4, -1, ZERO); }, false},
  };
  Random random;
  for (const Case& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ""));
      std::unique_ptr<MatrixSolveable> matrix = c.make();
      const int rows = matrix->GetRows();
      const int cols = matrix->GetCols();
      // The pivot of each row lies on the outermost stored diagonal, or just beyond it.
      const bool lower = c.unit ? matrix->GetRowBandwidth() >= 0 : matrix->GetRowBandwidth() > 0;
      const int shift =
          lower ? matrix->GetColBandwidth() + c.unit : -matrix->GetRowBandwidth() - c.unit;
      DenseMatrix dense = DenseZero(rows, cols);
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          if (!InBand(*matrix, i, j)) continue;
          (*matrix)[i][j] = dense[i][j] =
              j == i + shift ? random.Uniform(2.0, 3.0) : random.Uniform(-1.0, 1.0);
        }
        if (c.unit && i + shift >= 0 && i + shift < cols) dense[i][i + shift] = 1.0;
      }
      matrix->Trim();

      MatrixF b = Dice().Filled(MatrixF(rows, 3, ZERO));
      // A row of b without a pivot must be zero.
      for (int i = 0; i < rows; ++i) {
        if (i + shift < 0 || i + shift >= cols) b[i].Assign(VectorNDT(3, ZERO));
      }
      const DenseMatrix rhs = EntriesOf(b);
      MatrixF x;
      if (inPlace) {
        MatrixF& result = c.unit ? matrix->SolveOneIn(b) : matrix->SolveIn(b);
        EXPECT_EQ(&result, &b);
        x = b;
      } else {
        x = c.unit ? matrix->SolveOne(b) : matrix->Solve(b);
      }
      ASSERT_EQ(x.GetRows(), cols);
      ASSERT_EQ(x.GetCols(), 3);
      const DenseMatrix solution = EntriesOf(x);
      const DenseMatrix product = DenseProduct(dense, solution);
      for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(product[i][k], rhs[i][k], 1e-12) << i << ", " << k;
      }
      for (int j = 0; j < cols; ++j) {
        if (j - shift < 0 || j - shift >= rows) {
          EXPECT_EQ(solution[j], DenseVector(3)) << "unknown " << j;
        }
      }
    }
  }
}

// The solvers read the rows of their triangles only inside the band; whatever lies outside reads
// as 0.0, and a write there reaches no other matrix.
TEST(MatrixSolveable, RowsOfTrianglesReadZeroOutsideTheirBand) {
  MatrixL lower(3, 3, 0, NO_INIT);
  MatrixU upper(3, 3, -1, NO_INIT);
  MatrixB band(3, 3, 1, 0, NO_INIT);
  const std::vector<MatrixSolveable*> all = {&lower, &upper, &band};
  for (MatrixSolveable* m : all) {
    for (int i = 0; i < 3; ++i) {
      for (const int col : {-5, -1, 0, 1, 2, 3, 7}) {
        if (col >= 0 && col < 3 && InBand(*m, i, col)) continue;
        (*m)[i][col] = 4.0;
      }
    }
  }
  for (const MatrixSolveable* m : all) {
    for (int i = 0; i < 3; ++i) {
      for (const int col : {-5, -1, 0, 1, 2, 3, 7})
        EXPECT_EQ((*m)[i][col], 0.0) << i << ", " << col;
    }
  }
}

TEST(MatrixSolveable, AnEmptySystemHasAnEmptySolution) {
  for (const Form& form : Forms()) {
    const auto matrix = Triangle(form, {}, std::nullopt);
    VectorND b;
    EXPECT_EQ(SolveWith(*matrix, form, Permut(0), b).GetSize(), 0) << NameOf(form);
  }
  EXPECT_EQ(MatrixL(0, 0, 0, ZERO).Solve(MatrixF(0, 2, ZERO)).GetCols(), 2);
}

TEST(MatrixSolveableDeathTest, RefusesWhatItCannotSolve) {
  const MatrixL lower(3, 3, 0, ZERO);
  const MatrixU upper(3, 3, 0, ZERO);
  VectorND b(3, ONE);
  VectorND four(4, ONE);
  VectorND shortEnd(3, 0, 2, ONE);
  VectorND shortStart(3, 1, 2, ONE);
  EXPECT_DEATH(MatrixB(3, 4, 1, 0, ZERO).SolveForward(b), "SolveForward: matrix not quadratic");
  EXPECT_DEATH(lower.SolveForwardIn(four), "SolveForwardIn: incompatible format");
  EXPECT_DEATH(MatrixB(3, 3, 1, 1, ZERO).SolveForward(b),
               "SolveForward: matrix has column bandwidth != 0");
  EXPECT_DEATH(lower.SolveForwardOne(b), "SolveForwardOne: matrix has column bandwidth != -1");
  EXPECT_DEATH(lower.SolveBackward(b), "SolveBackward: matrix has row bandwidth != 0");
  EXPECT_DEATH(upper.SolveBackwardOneIn(Permut(3), b),
               "SolveBackwardOneIn: matrix has row bandwidth != -1");
  EXPECT_DEATH(lower.SolveForwardIn(shortEnd), "SolveForwardIn: 'b' is too small");
  EXPECT_DEATH(upper.SolveBackwardIn(shortStart), "SolveBackwardIn: 'b' is too small");
  EXPECT_DEATH(lower.SolveForward(Permut(2), b), "SolveForward: incompatible format");

  const MatrixF rhs(3, 2, ONE);
  EXPECT_DEATH(lower.Solve(MatrixF(2, 2, ONE)), "Solve: incompatible format");
  EXPECT_DEATH(MatrixB(3, 3, 1, 1, ZERO).Solve(rhs), "Solve: not strict lower/upper-triagular");
  EXPECT_DEATH(lower.SolveOne(rhs), "SolveOne: not strict lower/upper-triangular");
  EXPECT_DEATH(lower.Solve(rhs), "Solve: diagonal entry is zero");
  EXPECT_DEATH(MatrixL(3, 3, -1, ZERO).Solve(rhs), "Solve: 'b' is out of range");
}

}  // namespace
}  // namespace knotfit::test
